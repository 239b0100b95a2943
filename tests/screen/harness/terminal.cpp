// The child in a pseudo-terminal, and libvterm reading what it writes.
#include "harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

// Starts a child, normally on its own pseudo-terminal, and keeps a libvterm model of what it
// prints. One SessionState holds everything: pump reads the master, feeds libvterm and the
// transcript and notices the exit, and make_screen copies the model into a Screen. The blocking
// calls go through wait_until, which alternates a condition with short pumps until the condition
// holds, the program has ended or a deadline passes. run_in_terminal is built from
// start_in_terminal, send_keys and wait_exit. Output is taken in only while one of these calls is
// pumping.
extern char** environ;

namespace harness {

using Clock = std::chrono::steady_clock;

// Owns the child, the master descriptor, the libvterm instance and the temporary files. libvterm's
// callbacks hold a pointer to this object, so it must keep its address: Session keeps it on the
// heap, and moving a Session moves only the pointer.
struct SessionState {
    std::string command;             // argv joined, for messages
    bool terminal = true;
    int rows = 25, cols = 80;
    pid_t pid = -1;
    bool exited = false;             // reaped; status is valid
    int status = 0;
    int master = -1;
    bool pty_eof = false;            // every slave descriptor is closed and all output read
    VTerm* vt = nullptr;
    VTermScreen* vs = nullptr;
    bool cursor_visible = true;
    std::vector<std::string> scrolled_off;
    std::string transcript;           // every byte the program wrote to the terminal
    Clock::time_point deadline;
    Clock::time_point last_activity;  // last output read or key sent
    std::string out_path, err_path;   // empty when not redirected
    std::string slave_name;           // the terminal's device, as the child sees it

    // The child is killed and reaped first, while the terminal and the files it uses still exist;
    // after that nothing else needs them.
    ~SessionState() {
        kill_and_reap();
        if (master >= 0) close(master);
        if (vt) vterm_free(vt);
        if (!out_path.empty()) unlink(out_path.c_str());
        if (!err_path.empty()) unlink(err_path.c_str());
    }

    void kill_and_reap() {
        // Once the child is reaped its process id may belong to another process, so no signal may
        // be sent after exited is set.
        if (pid <= 0 || exited) return;
        kill(-pid, SIGKILL);
        // Straight after the fork the child may not lead a group of its own yet, and the group
        // kill then finds nothing; this one reaches the child itself.
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        exited = true;
    }
};

namespace {

int ms_left(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Clamped at 0 because poll takes a negative timeout as "wait for ever".
    return left < 0 ? 0 : int(left);
}

int colour_of(const VTermColor& c, bool fg) {
    // The default flag sits beside the colour's type, so it is tested first; otherwise a default
    // colour would be reported as an index or as RGB.
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -2;
}

Cell cell_of(const VTermScreenCell& vc) {
    Cell c;
    // libvterm marks the right half of a wide character with -1 in chars[0]; that becomes ch 0 and
    // width 0, which row_text skips.
    c.ch = vc.chars[0] == uint32_t(-1) ? 0 : vc.chars[0];
    c.width = vc.chars[0] == uint32_t(-1) ? 0 : vc.width;
    // The list of characters ends at a zero unless the array is full, so both limits are needed.
    // An empty cell gets no marks.
    for (int i = 1; c.ch && i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i) c.marks += char32_t(vc.chars[i]);
    c.fg = colour_of(vc.fg, true);
    c.bg = colour_of(vc.bg, false);
    c.bold = vc.attrs.bold;
    c.reverse = vc.attrs.reverse;
    return c;
}

int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* st = static_cast<SessionState*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) st->cursor_visible = val->boolean;
    return 1;
}

int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    auto* st = static_cast<SessionState*>(user);
    // A one-row Screen lets row_text format the line, so scrolled-off rows follow the same rules
    // for blanks and wide characters as visible ones.
    Screen one;
    one.rows = 1;
    one.cols = cols;
    for (int c = 0; c < cols; ++c) one.cells.push_back(cell_of(cells[c]));
    st->scrolled_off.push_back(one.row_text(0));
    return 1;
}

// libvterm keeps the pointer to this table, not a copy, so the table has to outlive every session.
// Callbacks left null are not called.
const VTermScreenCallbacks screen_callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = on_settermprop;
    cb.sb_pushline = on_pushline;
    return cb;
}();

void write_all(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
        } else if (w < 0 && errno == EAGAIN) {
            // The master is non-blocking, so a full input queue shows up as EAGAIN. Waiting for
            // room in slices of 100 ms avoids a busy loop, and the write is then tried again with
            // what is left.
            struct pollfd pfd = {fd, POLLOUT, 0};
            poll(&pfd, 1, 100);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            return;   // the terminal is closed: the program is gone
        }
    }
}

// Hands libvterm's answers to queries (cursor position, device attributes)
// back to the program.
void forward_replies(SessionState& st) {
    char buf[256];
    size_t n;
    while ((n = vterm_output_read(st.vt, buf, sizeof buf)) > 0) write_all(st.master, buf, n);
}

// Notices the child's exit. Before reaping it, whatever the child left in
// its process group is killed, so that nothing keeps the terminal open (the
// group id cannot be reused while the zombie exists).
void check_exit(SessionState& st) {
    if (st.exited) return;
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, which keeps its id reserved for the group kill below.
    // With WNOHANG a child that is still running also returns 0, but leaves si_pid at the zero set
    // above, hence the comparison.
    if (waitid(P_PID, id_t(st.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != st.pid) return;
    kill(-st.pid, SIGKILL);
    while (waitpid(st.pid, &st.status, 0) < 0 && errno == EINTR) {
    }
    st.exited = true;
}

// Reads what the program wrote, waiting at most wait_ms for the first byte;
// returns whether anything arrived.
bool pump(SessionState& st, int wait_ms) {
    check_exit(st);
    if (st.pty_eof) {
        // With no terminal left to poll, a short sleep keeps wait_until from spinning while the
        // child is still running. A run without a terminal always takes this path.
        if (!st.exited && wait_ms > 0) usleep(useconds_t(std::min(wait_ms, 5)) * 1000);
        check_exit(st);
        return false;
    }
    bool got = false;
    for (;;) {
        struct pollfd pfd = {st.master, POLLIN, 0};
        // Only the first poll waits; once something has arrived, the timeout drops to 0 and the
        // loop just drains what is ready.
        int pr = poll(&pfd, 1, got ? 0 : wait_ms);
        if (pr < 0 && errno == EINTR) continue;
        if (pr <= 0) break;
        char buf[65536];
        ssize_t n = read(st.master, buf, sizeof buf);
        if (n > 0) {
            vterm_input_write(st.vt, buf, size_t(n));
            st.transcript.append(buf, size_t(n));
            // The replies are produced by the parsing above, so they are sent straight after it; a
            // program that blocks on its query would otherwise hang.
            forward_replies(st);
            st.last_activity = Clock::now();
            got = true;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        st.pty_eof = true;   // EIO: the last slave descriptor is closed and the buffer is empty
        break;
    }
    // The child may have ended during the poll, so the caller sees the exit in this round and not
    // in the next.
    check_exit(st);
    return got;
}

Screen make_screen(const SessionState& st) {
    Screen s;
    s.rows = st.rows;
    s.cols = st.cols;
    s.cells.reserve(size_t(st.rows) * size_t(st.cols));
    for (int r = 0; r < st.rows; ++r)
        for (int c = 0; c < st.cols; ++c) {
            VTermScreenCell vc{};
            // Without a terminal there is no model to ask, and the screen is filled with default
            // cells so that it still has rows * cols of them.
            if (st.vt) vterm_screen_get_cell(st.vs, VTermPos{r, c}, &vc);
            s.cells.push_back(st.vt ? cell_of(vc) : Cell{});
        }
    if (st.vt) {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(st.vt), &pos);
        s.cur_row = pos.row;
        s.cur_col = pos.col;
    }
    s.cursor_visible = st.cursor_visible;
    s.scrolled_off = st.scrolled_off;
    return s;
}

// Valid only after the child has been reaped, since status is not set before.
std::string exit_text(const SessionState& st) {
    if (WIFSIGNALED(st.status)) return "killed by signal " + std::to_string(WTERMSIG(st.status));
    return "exit code " + std::to_string(WEXITSTATUS(st.status));
}

[[noreturn]] void timed_out(SessionState& st, const std::string& what) {
    // Noted before the kill, which sets exited in either case. The pump after the kill collects
    // output still in the terminal, so the screen in the message is the last one.
    bool was_running = !st.exited;
    st.kill_and_reap();
    pump(st, 0);
    throw TimeoutError("timeout " + what + " (" + st.command + (was_running ? ", killed" : ", had ended") +
                       ")\n" + make_screen(st).dump());
}

// Pumps until done() holds. Fails at the session's deadline or after
// timeout_ms (when >= 0), and as soon as the program has ended and the
// terminal is drained without done() holding.
void wait_until(SessionState& st, const std::function<bool()>& done, int timeout_ms, const std::string& what) {
    Clock::time_point until = st.deadline;
    // The earlier limit wins: with a 10000 ms deadline, a 500 ms wait begun at 9800 ms ends after
    // 200 ms.
    if (timeout_ms >= 0) until = std::min(until, Clock::now() + std::chrono::milliseconds(timeout_ms));
    for (;;) {
        // The condition is tested before the end of the program and the deadline, so a result that
        // is already there counts even when time has run out. Both exited and pty_eof are needed
        // for the end, because output can remain unread after the exit.
        if (done()) return;
        if (st.exited && st.pty_eof)
            throw std::runtime_error("the program ended (" + exit_text(st) + ") while " + what + " (" + st.command +
                                     ")\n" + make_screen(st).dump());
        if (Clock::now() >= until) timed_out(st, what);
        // Slices of at most 10 ms, because conditions such as quiet_for become true by time alone,
        // with no output to wake the poll.
        pump(st, std::min(10, ms_left(until)));
    }
}

// Bytes sent to the program that it has not read yet. The slave side is
// opened only for the question, so that the harness never holds the terminal
// open (its closing is how the end of the output is recognised).
int unread_input(const SessionState& st) {
    if (st.slave_name.empty() || st.exited) return 0;
    // O_NOCTTY keeps the harness from acquiring this terminal as its controlling one.
    int fd = open(st.slave_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) n = 0;
    close(fd);
    return n;
}

// The program waits for a key: no echo, no line editing, and everything sent
// before has been read. Unread input counts as activity, so that the quiet
// period before the next key starts when the program took the last one.
bool waits_for_key(SessionState& st) {
    struct termios t;
    if (st.master < 0 || tcgetattr(st.master, &t) != 0) return false;   // the master reports the slave's modes
    if (unread_input(st) > 0) {
        st.last_activity = Clock::now();
        return false;
    }
    // Both flags must be off; raw input with echo still on does not count as waiting for a key.
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}

bool quiet_for(const SessionState& st, int quiet_ms) {
    return Clock::now() - st.last_activity >= std::chrono::milliseconds(quiet_ms);
}

std::string temp_path() {
    const char* dir = getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/screen-harness-XXXXXX";
    // mkstemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    // The file it creates stays in place to hold the name until the child opens it again.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file: " + std::string(strerror(errno)));
    close(fd);
    return buf.data();
}

std::string read_file(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, size_t(n));
    close(fd);
    return out;
}

std::vector<std::string> child_environment(const RunOptions& o) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        // An entry without '=' makes find return npos, and the whole entry is then the name.
        std::string_view name = v.substr(0, v.find('='));
        if (name == "LANG" || name.substr(0, 3) == "LC_" || name == "TERM" || name == "COLUMNS" || name == "LINES")
            continue;
        env.emplace_back(v);
    }
    auto set = [&env](const std::string& entry) {
        std::string name = entry.substr(0, entry.find('='));
        // The '=' is part of the comparison, so setting TERM matches "TERM=" and leaves
        // "TERMINFO=" alone.
        std::erase_if(env, [&name](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        // A bare NAME stops here, with the variable removed and nothing added.
        if (entry.find('=') != std::string::npos) env.push_back(entry);
    };
    if (!o.locale.empty()) set("LANG=" + o.locale);
    if (!o.term.empty()) set("TERM=" + o.term);
    // Applied last, so the caller's entries can replace or remove the LANG and TERM set just
    // above, and a later entry overrides an earlier one of the same name.
    for (const std::string& e : o.env) set(e);
    return env;
}

// In the child, after fork: only calls that are safe there.
[[noreturn]] void exec_child(const RunOptions& o, char* const* argv, char* const* envp, const char* out_path,
                             const char* err_path) {
    if (!o.terminal) {
        // Starts a new session, which has no controlling terminal, and makes the child the leader
        // of a group with its own pid, the group that the kills aim at. With a terminal, forkpty
        // has already done this.
        setsid();
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
    }
    // The files are opened before the chdir, so a relative temporary path still resolves and the
    // messages below reach the redirected standard error.
    if (out_path) {
        int fd = open(out_path, O_WRONLY | O_TRUNC);
        if (fd >= 0) dup2(fd, 1);
    }
    if (err_path) {
        int fd = open(err_path, O_WRONLY | O_TRUNC);
        if (fd >= 0) dup2(fd, 2);
    }
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) {
        static const char msg[] = "screen harness: cannot enter the working directory\n";
        if (write(2, msg, sizeof msg - 1) < 0) {
        }
        _exit(127);
    }
    // Returns only on failure, so what follows is the error path.
    execvpe(argv[0], argv, envp);
    static const char msg[] = "screen harness: cannot execute the program\n";
    if (write(2, msg, sizeof msg - 1) < 0) {
    }
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed a second time.
    _exit(127);
}

}  // namespace

Session::Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Session start_in_terminal(const std::vector<std::string>& argv, const RunOptions& o) {
    if (argv.empty()) throw std::invalid_argument("start_in_terminal: no program given");
    if (o.rows < 2 || o.cols < 2) throw std::invalid_argument("start_in_terminal: the window is too small");
    Session session;
    session.s = std::make_unique<SessionState>();
    SessionState& st = *session.s;
    for (const std::string& a : argv) st.command += (st.command.empty() ? "" : " ") + a;
    st.terminal = o.terminal;
    st.rows = o.rows;
    st.cols = o.cols;
    if (o.stdout_to_file || !o.terminal) st.out_path = temp_path();
    if (o.stderr_to_file || !o.terminal) st.err_path = temp_path();

    // The argument and environment arrays are built before the fork, since the child must not
    // allocate memory. They point into argv and env, which therefore have to stay unchanged until
    // the fork.
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<std::string> env = child_environment(o);
    std::vector<char*> cenv;
    for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    const char* out_path = st.out_path.empty() ? nullptr : st.out_path.c_str();
    const char* err_path = st.err_path.empty() ? nullptr : st.err_path.c_str();

    if (o.terminal) {
        st.vt = vterm_new(o.rows, o.cols);
        if (!st.vt) throw std::runtime_error("vterm_new failed");
        vterm_set_utf8(st.vt, 1);
        st.vs = vterm_obtain_screen(st.vt);
        vterm_screen_set_callbacks(st.vs, &screen_callbacks, &st);
        // libvterm needs this reset before its first input; it comes after the callbacks are set,
        // so they also see the properties that it sets.
        vterm_screen_reset(st.vs, 1);

        struct winsize ws{};
        ws.ws_row = uint16_t(o.rows);
        ws.ws_col = uint16_t(o.cols);
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid < 0) throw std::runtime_error("forkpty failed: " + std::string(strerror(errno)));
        if (pid == 0) exec_child(o, cargv.data(), cenv.data(), out_path, err_path);
        st.pid = pid;
        st.master = master;
        // Keeps the children of other sessions from inheriting this master across their exec and
        // so holding the terminal open.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        char name[128];
        if (ptsname_r(master, name, sizeof name) == 0) st.slave_name = name;
        // write_all and pump rely on EAGAIN in place of a blocking call, which could outlast the
        // deadline.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    } else {
        // There is no terminal output to wait for, so the tests for exited and pty_eof depend on
        // the exit alone.
        st.pty_eof = true;
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed: " + std::string(strerror(errno)));
        if (pid == 0) exec_child(o, cargv.data(), cenv.data(), out_path, err_path);
        st.pid = pid;
    }
    st.last_activity = Clock::now();
    st.deadline = st.last_activity + std::chrono::milliseconds(o.timeout_ms);
    return session;
}

void send_keys(Session& s, std::string_view bytes) {
    SessionState& st = *s.s;
    if (st.master < 0) throw std::logic_error("send_keys: the program runs without a terminal");
    write_all(st.master, bytes.data(), bytes.size());
    // Restarts the quiet period, giving the program time to react before it counts as quiet.
    st.last_activity = Clock::now();
}

Screen wait_for_text(Session& s, std::string_view utf8, int timeout_ms) {
    SessionState& st = *s.s;
    Screen screen;
    wait_until(
        st,
        [&] {
            // The screen is kept outside the lambda so that the caller gets the very one in which
            // the text was found.
            screen = make_screen(st);
            return screen.contains(utf8);
        },
        timeout_ms, "waiting for the text \"" + std::string(utf8) + "\"");
    return screen;
}

Screen wait_for_quiet(Session& s, int quiet_ms, int timeout_ms) {
    SessionState& st = *s.s;
    // A program that has ended counts as quiet, so this wait returns its last screen where the
    // others would throw.
    wait_until(
        st, [&] { return (st.exited && st.pty_eof) || quiet_for(st, quiet_ms); }, timeout_ms,
        "waiting for " + std::to_string(quiet_ms) + " ms of quiet");
    return make_screen(st);
}

Screen wait_for_key_read(Session& s, int quiet_ms, int timeout_ms) {
    SessionState& st = *s.s;
    // waits_for_key has to come first: it renews last_activity while input is unread, and
    // quiet_for must see the renewed time.
    wait_until(
        st, [&] { return waits_for_key(st) && quiet_for(st, quiet_ms); }, timeout_ms,
        "waiting for the program to read a key");
    return make_screen(st);
}

Screen snapshot(Session& s) {
    SessionState& st = *s.s;
    // Repeats until a pump brings nothing, so output that follows a reply from libvterm is
    // included if it has already arrived.
    while (pump(st, 0)) {
    }
    return make_screen(st);
}

RunResult wait_exit(Session& s, int timeout_ms) {
    SessionState& st = *s.s;
    wait_until(
        st, [&] { return st.exited && st.pty_eof; }, timeout_ms,
        st.exited ? "reading the terminal after the exit" : "waiting for the exit");
    RunResult r;
    if (WIFSIGNALED(st.status)) {
        r.term_signal = WTERMSIG(st.status);
        // The shell's convention: SIGKILL, signal 9, gives 137.
        r.exit_code = 128 + r.term_signal;
    } else {
        r.exit_code = WEXITSTATUS(st.status);
    }
    r.screen = make_screen(st);
    r.transcript = st.transcript;
    // Read after the exit, when the program has finished writing, and before the session's
    // destructor removes the files.
    if (!st.out_path.empty()) r.stdout_bytes = read_file(st.out_path);
    if (!st.err_path.empty()) r.stderr_bytes = read_file(st.err_path);
    return r;
}

RunResult run_in_terminal(const std::vector<std::string>& argv, const RunOptions& o) {
    if (!o.terminal && !o.keys.empty()) throw std::invalid_argument("run_in_terminal: keys need a terminal");
    Session s = start_in_terminal(argv, o);
    SessionState& st = *s.s;
    size_t sent = 0;
    for (const Key& key : o.keys) {
        bool stopped = false;
        wait_until(
            st,
            [&] {
                // An exit ends the wait without an error; the remaining keys stay unsent, and
                // wait_exit reads the rest of the output.
                if (st.exited) return stopped = true;
                if (!quiet_for(st, o.quiet_ms)) return false;
                // Unread input restarts the quiet period here, so the next rounds stop at the test
                // above until quiet_ms have passed since the program was last seen with keys
                // unread.
                if (key.when_reading && !waits_for_key(st)) return false;
                // Comes last because it builds a whole screen, which is the costly part of the
                // condition.
                return key.after_text.empty() || make_screen(st).contains(key.after_text);
            },
            -1,
            "waiting to send key " + std::to_string(sent + 1) + " of " + std::to_string(o.keys.size()) +
                (key.after_text.empty() ? "" : " after \"" + key.after_text + "\""));
        if (stopped) break;
        send_keys(s, key.bytes);
        ++sent;
    }
    RunResult r = wait_exit(s);
    r.keys_sent = sent;
    return r;
}

}  // namespace harness
