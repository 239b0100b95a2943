// Running zorax from several threads at once, with extra environment
// variables, for the corruption sweep and the fault scenarios. Like
// scen::run, the child has no controlling terminal (its screen text arrives
// on standard output) and standard input is empty; unlike it, the child is
// started with posix_spawn, so test threads may run children side by side.
// Standard input holds the keys given (none: it is empty).
#pragma once

#include "archive_fixture.h"

#include <spawn.h>

#include <functional>

namespace scen {

struct SpawnOpts {
    std::vector<std::string> env;   // NAME=VALUE, after the defaults (a later one wins)
    Bytes keys;                     // the answers to prompts
    fs::path logs;                  // where the child's input and output files go (outside any
                                    // folder checked)
    int timeout_ms = 10000;
    int signal = 0;                 // sent to the child once signal_when(its pid) holds (looked at
                                    // between polls), or else this long after its start, unless it
                                    // has ended
    int signal_after_us = 0;
    std::function<bool(pid_t)> signal_when;
};

// Waits for the child, calling poke() between polls (every half
// millisecond); past the deadline the child is killed and r.hung set. Then
// r holds the exit code and what the child wrote to out_path and err_path.
template <class F>
void finish_child(Result &r, pid_t pid, std::chrono::steady_clock::time_point deadline, const std::string &out_path,
                  const std::string &err_path, F poke) {
    int st = 0;
    for (;;) {
        if (waitpid(pid, &st, WNOHANG) == pid) break;
        poke();
        if (std::chrono::steady_clock::now() > deadline) {
            r.hung = true;
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        usleep(500);
    }
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = get_file(out_path);
    r.stderr_bytes = get_file(err_path);
    r.err = screen_bytes(r.out);
}

inline Result spawn_run(const fs::path &dir, const std::vector<std::string> &args, const SpawnOpts &o) {
    Result r;
    const std::string in_path = (o.logs / "stdin").string(), out_path = (o.logs / "stdout").string(),
                      err_path = (o.logs / "stderr").string();
    put_file(in_path, o.keys);
    Exec x = exec_line(args, o.env);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int rc = posix_spawn(&pid, zorax_exe(), &fa, &attr, x.argv.data(), x.envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        r.code = 127;
        return r;
    }
    const auto started = std::chrono::steady_clock::now();
    bool signalled = o.signal == 0;
    finish_child(r, pid, started + std::chrono::milliseconds(o.timeout_ms), out_path, err_path, [&] {
        if (!signalled && (o.signal_when ? o.signal_when(pid)
                                         : std::chrono::steady_clock::now() >=
                                               started + std::chrono::microseconds(o.signal_after_us))) {
            kill(pid, o.signal);
            signalled = true;
        }
    });
    return r;
}

// The bytes a running child has handed to write calls so far (files,
// temporaries and streams alike), or -1 once it is gone.
inline int64_t bytes_written_by(pid_t pid) {
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
    if (!f) return -1;
    char line[128];
    int64_t n = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "wchar: %lld", (long long *)&n) == 1) break;
    fclose(f);
    return n;
}

} // namespace scen
