#!/usr/bin/env python3
"""zoraxw, the Windows build, under wine.

Groups (one ctest test each):
  prefix-up    make the test prefix once (wineboot -i) and keep a wineserver up
  prefix-down  stop that wineserver
  console      the console layer's rules, through a probe program, in a tmux pane
  plain        exit codes, files and attributes with every handle redirected
  screens      screens, prompts and the help menu in tmux panes, cell by cell
               against the POSIX build in an identical pane (the POSIX screen
               tests fix what those screens are); plus what only zoraxw shows
  cross        archives of zorax and zoraxw: byte-identical, and each reads
               the other's
  names        names beyond ASCII, from a seeded generator: both builds store
               them alike and each gives back the other's exactly
  sfx          a self-extracting archive made by zoraxw runs in DOSBox

Exit code 77 means a tool is missing (a skip, or a failure where every test
is required: ZORAX_REQUIRE_ALL).
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

SKIP = 77
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Central European time, spelt out so that no zone database is needed: local
# times with a daylight-saving rule, the same for both builds.
TZ = "CET-1CEST,M3.5.0,M10.5.0/3"


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        if not ok:
            self.items.append(what)
            print("FAIL:", what, flush=True)
        return ok

    def equal(self, got, want, what):
        if got == want:
            return True
        if isinstance(got, (bytes, bytearray)) and isinstance(want, (bytes, bytearray)):
            return self.check(False, f"{what}: {bytes_difference(got, want)}")
        return self.check(False, f"{what}: got {short_repr(got)}, want {short_repr(want)}")


def short_repr(v, limit=400):
    r = repr(v)
    return r if len(r) <= limit else f"{r[:limit]}... ({len(r)} characters)"


def bytes_difference(got, want):
    """Where two byte strings first differ, 16 bytes of each from there, and
    how many bytes differ in all (over the common length, plus the rest)."""
    common = min(len(got), len(want))
    first = next((i for i in range(common) if got[i] != want[i]), common)
    count = sum(1 for i in range(first, common) if got[i] != want[i]) + abs(len(got) - len(want))
    return (f"{len(got)} bytes, want {len(want)}; first difference at offset {first} "
            f"(got {bytes(got[first:first + 16]).hex(' ') or 'the end'}, "
            f"want {bytes(want[first:first + 16]).hex(' ') or 'the end'}); {count} bytes differ")


# ---------------------------------------------------------------- programs

class Programs:
    def __init__(self, a):
        self.zoraxw = a.zoraxw
        self.zorax = a.zorax
        self.probe = a.probe
        self.prefix = a.prefix
        self.wine = a.wine
        self.work = a.work

    def wine_env(self):
        env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", LANG="C.UTF-8", TZ=TZ)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_CTYPE"):
            env.pop(k, None)
        return env

    def posix_env(self):
        env = dict(os.environ, LANG="C.UTF-8", TZ=TZ, TERM="screen")
        for k in ("LC_ALL", "LC_CTYPE"):
            env.pop(k, None)
        return env

    def argv(self, which, args):
        if which == "w":
            return [self.wine, self.zoraxw] + list(args)
        if which == "probe":
            return [self.wine, self.probe] + list(args)
        return [self.zorax] + list(args)

    def env(self, which):
        return self.posix_env() if which == "p" else self.wine_env()

    def run(self, which, args, cwd, stdin=b"", timeout=120, to_file=None):
        """A plain run: no console, no terminal; returns (rc, stdout, stderr).
        With to_file, standard output is that file (then read back)."""
        if to_file is None:
            p = subprocess.run(self.argv(which, args), cwd=cwd, input=stdin, capture_output=True,
                               env=self.env(which), timeout=timeout, start_new_session=True)
            return p.returncode, p.stdout, p.stderr
        with open(to_file, "wb") as fh:
            p = subprocess.run(self.argv(which, args), cwd=cwd, input=stdin, stdout=fh,
                               stderr=subprocess.PIPE, env=self.env(which), timeout=timeout,
                               start_new_session=True)
        with open(to_file, "rb") as fh:
            return p.returncode, fh.read(), p.stderr


# ---------------------------------------------------------------- tmux panes

ANSI = [0, 4, 2, 6, 1, 5, 3, 7]   # console colour <-> SGR colour (the map is its own inverse)


class Screen:
    """A pane's contents: per row the text and the console colour of each cell
    (the default colour reads as 7), the cursor and whether it shows."""

    def __init__(self, capture, cursor):
        self.text, self.colours = [], []
        fg = 7   # a colour stays set from one row to the next
        for line in capture.split("\n"):
            chars, cols, fg = self._parse(line, fg)
            self.text.append("".join(chars))
            self.colours.append(cols)
        x, y, flag = cursor.split()
        self.cursor = (int(y), int(x))
        self.cursor_visible = flag == "1"

    @staticmethod
    def _parse(line, fg):
        chars, cols, i = [], [], 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                j = 0
                while j < len(params):
                    p = params[j]
                    if p in (0, 39):
                        fg = 7
                    elif 30 <= p <= 37:
                        fg = ANSI[p - 30]
                    elif 90 <= p <= 97:
                        fg = ANSI[p - 90] + 8
                    elif p == 38 and j + 2 < len(params) and params[j + 1] == 5:
                        n = params[j + 2]
                        fg = (ANSI[n & 7] | (n & 8)) if n < 16 else -2
                        j += 2
                    j += 1
                i += m.end()
                continue
            if line[i] == "\x1b":   # another sequence: not a cell
                m = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|.)", line[i:])
                i += m.end() if m else 1
                continue
            chars.append(line[i])
            cols.append(fg)
            i += 1
        return chars, cols, fg

    def row(self, r):
        return self.text[r].rstrip() if r < len(self.text) else ""

    def row_colours(self, r):
        """One hex digit per cell of row(r); '.' for a blank, whose colour no one sees."""
        if r >= len(self.text):
            return ""
        t = self.row(r)
        return "".join("." if t[i] == " " else "%X" % self.colours[r][i] for i in range(len(t)))

    def rows(self):
        return max(len(self.text), 1)

    def find(self, text):
        for r, t in enumerate(self.text):
            c = t.find(text)
            if c >= 0:
                return r, c
        return None

    def dump(self):
        out = [f"{r:2} |{self.row(r)}|  {self.row_colours(r)}" for r in range(len(self.text)) if self.row(r)]
        out.append(f"cursor {self.cursor} {'shown' if self.cursor_visible else 'hidden'}")
        return "\n".join(out)


class Pane:
    """One program in a detached 80 x rows tmux pane on a socket of its own."""
    serial = 0

    def __init__(self, progs, which, args, cwd, rows=25, stdout=None):
        Pane.serial += 1
        self.sock = f"zoraxw-{os.getpid()}-{Pane.serial}"
        self.chan = "ended"
        self.rcfile = os.path.join(progs.work, f"{self.sock}.rc")
        self.ended = False
        argv = progs.argv(which, args)
        # The pane's command (a break ends the program, not the shell): the program, then its exit code to a file and the
        # signal that it ended; the pane stays so that the screen can be read.
        script = ('trap : INT; "$@"' + (' > "$OUT"' if stdout else '') +
                  '; echo $? > "$RCFILE"; tmux -L "$SOCK" wait-for -S ended; exec sleep 600')
        env = dict(progs.env(which), RCFILE=self.rcfile, SOCK=self.sock, OUT=stdout or "")
        subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                        "-y", str(rows), "-c", cwd, "sh", "-c", script, "sh"] + argv,
                       env=env, check=True)
        subprocess.run(self._tmux("set-option", "-g", "status", "off"), check=False)

    def _tmux(self, *args):
        return ["tmux", "-L", self.sock] + list(args)

    def screen(self):
        cap = subprocess.run(self._tmux("capture-pane", "-p", "-e"), capture_output=True, text=True).stdout
        cur = subprocess.run(self._tmux("display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}"),
                             capture_output=True, text=True).stdout
        return Screen(cap.rstrip("\n"), cur or "0 0 1")

    def reading_key(self):
        """True while the pane's terminal is set for a single-key read."""
        tty = subprocess.run(self._tmux("display-message", "-p", "#{pane_tty}"),
                             capture_output=True, text=True).stdout.strip()
        mode = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout.split()
        return "-icanon" in mode and "-echo" in mode

    def send(self, key):
        """key: a character, or a tmux key name such as Escape, Enter, Left."""
        literal = len(key) == 1 and key.isprintable()
        subprocess.run(self._tmux("send-keys", *(["-l", key] if literal else [key])), check=True)

    def wait(self, pred, timeout=20.0, quiet=0.3):
        """Returns the screen once pred(screen) holds and the screen has not
        changed for quiet seconds, or the last screen after timeout."""
        end = time.time() + timeout
        last, since = None, time.time()
        while True:
            s = self.screen()
            key = (tuple(s.text), tuple(map(tuple, s.colours)), s.cursor, s.cursor_visible)
            if key != last:
                last, since = key, time.time()
            if pred(s) and time.time() - since >= quiet:
                return s
            if time.time() > end:
                return s
            time.sleep(0.05)

    def wait_exit(self, timeout=30.0):
        """The exit code, or None when the program did not end in time."""
        try:
            subprocess.run(self._tmux("wait-for", self.chan), timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self.ended = True
        with open(self.rcfile) as f:
            return int(f.read().strip())

    def close(self):
        subprocess.run(self._tmux("kill-server"), capture_output=True)
        if os.path.exists(self.rcfile):
            os.remove(self.rcfile)


# ---------------------------------------------------------------- fixtures

# The fixture folder: names, contents and dates that the archive format keeps
# (odd seconds, summer and winter, a read-only file, a dot-file, the piece-size
# edges, names in mixed case and one that wine's own order puts elsewhere).
def make_fixture(path, long_name=False):
    os.makedirs(path, exist_ok=True)
    text = "".join(f"line {i}: the quick brown fox jumps over the lazy dog\r\n" for i in range(3000))
    files = {
        "alpha.txt": text.encode()[:20000],
        "Beta.TXT": text.encode(),
        "gamma.txt": b"",
        "delta.dat": bytes(range(256)) * 300,
        "edge.bin": b"z" * 65400,
        "over.bin": (b"0123456789" * 6541)[:65401],
        "noise.bin": bytes((i * 2654435761 >> 13) & 0xFF for i in range(70000)),
        "ro.txt": b"read-only\r\n",
        ".dot": b"dot-file\r\n",
        "_notes.txt": b"sorts before the letters when they are folded to lower case\r\n",
    }
    if long_name:
        files["a_rather_long_name.text"] = b"long\r\n"
    stamp = 1262349045   # 2010-01-01 12:30:45 UTC; then every 40 days and 61 s, summer and winter
    for i, (name, data) in enumerate(sorted(files.items())):
        p = os.path.join(path, name)
        with open(p, "wb") as f:
            f.write(data)
        os.utime(p, (stamp + i * 3456061, stamp + i * 3456061))
    os.chmod(os.path.join(path, "ro.txt"), 0o444)
    return files


def fresh(base, name):
    p = os.path.join(base, name)
    if os.path.exists(p):
        subprocess.run(["chmod", "-R", "u+w", p])
        shutil.rmtree(p)
    os.makedirs(p)
    return p


def tree(path):
    out = {}
    for n in sorted(os.listdir(path)):
        with open(os.path.join(path, n), "rb") as f:
            out[n] = f.read()
    return out


def after_banner(text):
    """The text that follows the banner's hint line (whose switches are each
    build's own: /? and /* on Windows, --help and --info in a POSIX shell)."""
    tail = " for internal information.\n"
    i = text.find(tail)
    return text[i + len(tail):] if i >= 0 else text


def own_reasons(text):
    """The line that follows a failure's numbered message names the file as
    each build spells it and the reason in its own system's words."""
    rows = text.split("\n")
    for i in range(1, len(rows)):
        if rows[i - 1].startswith("Error(") and rows[i]:
            rows[i] = "<file: reason>"
    return "\n".join(rows)


def headings_upper(text):
    """zorax shows names as typed, zoraxw in capitals: the command's heading
    line compared without regard to case."""
    rows = text.split("\n")
    for i, r in enumerate(rows):
        if r.startswith(("Packing ", "Unpacking ", "Testing ", "Displaying ")):
            rows[i] = r.upper()
    return "\n".join(rows)


def ci_file(path, name):
    """The file of the folder whose name equals name without regard to case."""
    for n in os.listdir(path):
        if n.lower() == name.lower():
            return os.path.join(path, n)
    return os.path.join(path, name)


def read_archive(data):
    """The file records of an archive: [(name, attr, size, date, time)]."""
    at = data.find(b"Zorax by Q.W.S.") + 18
    out = []
    while at + 22 <= len(data):
        rec = data[at:at + 22]
        name = rec[:13].split(b"\0")[0].decode("cp437")
        attr, size, date, tm = rec[13], int.from_bytes(rec[14:18], "little"), \
            int.from_bytes(rec[18:20], "little"), int.from_bytes(rec[20:22], "little")
        out.append((name, attr, size, date, tm))
        at += 22
        while at + 3 <= len(data) and data[at] in (0, 1):
            at += 3 + int.from_bytes(data[at + 1:at + 3], "little")
    return out


TABLE = "ZRXNAMES"


def table_items(data):
    """The items of every names table in the archive: [(record offset, name
    check, path, size, checksum, mode kind)]. The mode (POSIX bits or Windows
    attributes) and the time are the system's own and left out."""
    return [(rec_at, check, fields.get(1, b"").rstrip(b"\0").decode("utf-8", "replace"),
             fields.get(5), fields.get(6), kind) for rec_at, check, kind, fields in table_entries(data)]


def table_entries(data):
    """The items of every names table: [(record offset, name check, kind,
    {tag: value})]."""
    sig = data.find(b"Zorax by Q.W.S.")
    at = sig + 18
    items = []
    while at + 22 <= len(data):
        rec = data[at:at + 22]
        name, size = rec[:13].split(b"\0")[0], int.from_bytes(rec[14:18], "little")
        at += 22
        body = b""
        for _ in range(size // 65400 + 1):
            n = int.from_bytes(data[at + 1:at + 3], "little")
            body += data[at + 3:at + 3 + n]
            at += 3 + n
        if name != TABLE.encode() or body[:4] != b"ZRXN":
            continue
        p, end = 8, len(body) - 32
        while p < end:
            kind, length = body[p], int.from_bytes(body[p + 1:p + 5], "little")
            rec_at, check = int.from_bytes(body[p + 5:p + 13], "little"), body[p + 13:p + 17]
            q, stop, fields = p + 17, p + 5 + length, {}
            while q < stop:
                tag, n = body[q], int.from_bytes(body[q + 1:q + 3], "little")
                fields[tag] = body[q + 3:q + 3 + n]
                q += 3 + n
            items.append((rec_at, check, kind, fields))
            p = stop
    return items


def comparable(data):
    """What both builds write alike: every byte outside the names tables,
    and the tables' items without the fields the systems give differently."""
    out, at = bytearray(data[:data.find(b"Zorax by Q.W.S.") + 18]), data.find(b"Zorax by Q.W.S.") + 18
    while at + 22 <= len(data):
        start = at
        size = int.from_bytes(data[at + 14:at + 18], "little")
        at += 22
        for _ in range(size // 65400 + 1):
            at += 3 + int.from_bytes(data[at + 1:at + 3], "little")
        if data[start:start + 9] != TABLE.encode() + b"\0":
            out += data[start:at]
    return bytes(out), table_items(data)


def alike(files):
    """A folder's files as both builds must leave them: archives compared by
    what both write alike."""
    return {n: comparable(b) if b"Zorax by Q.W.S." in b[:20000] else b for n, b in files.items()}


# ---------------------------------------------------------------- groups

def server_up(progs):
    """Starts the prefix's wineserver to stay until prefix-down (a second one
    refuses to start). It must not hold the test's output open."""
    subprocess.run(["wineserver", "-p"], env=progs.wine_env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def group_prefix_up(progs, a):
    # The registry files appear only when the server saves them, so the
    # prefix is marked ready by a file of ours.
    marker = os.path.join(progs.prefix, "zorax-prefix-ready")
    os.makedirs(progs.prefix, exist_ok=True)
    server_up(progs)
    if not os.path.exists(marker):
        rc = subprocess.run(["wineboot", "-i"], env=progs.wine_env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240).returncode
        if rc != 0:
            print(f"wineboot -i ended with {rc}")
            return 1
        open(marker, "w").close()
    # The first program under a fresh server starts the prefix's background
    # services, which inherit its standard output and error and outlive it;
    # started here, they hold no test's pipes open (a test waiting for the end
    # of a run's output would otherwise wait for them).
    subprocess.run([progs.wine, "cmd", "/c", "exit"], env=progs.wine_env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return 0


def group_prefix_down(progs, a):
    subprocess.run(["wineserver", "-k"], env=progs.wine_env(), capture_output=True)
    return 0


def group_console(progs, f):
    """Each case: the probe's steps, the rows it leaves (from the top; the rest
    blank), their colours ('' = not checked), and the cursor it leaves."""
    bottom = ["hex:" + ("L%02d\r\n" % i).encode().hex() for i in range(1, 27)]
    full = "hex:" + bytes(65 + i % 26 for i in range(80)).hex()
    cases = [
        ("carriage return overwrites", ["hex:4142430d58"], ["XBC"], [], (0, 1)),
        ("line feed keeps the column", ["hex:410a42"], ["A", " B"], [], (1, 2)),
        ("backspace stops at the left edge", ["hex:08084142" "0843"], ["AC"], [], (0, 2)),
        ("a bell does not move the cursor", ["hex:410742"], ["AB"], [], (0, 2)),
        ("a full row wraps at once", [full], [bytes(65 + i % 26 for i in range(80)).decode()], [], (1, 0)),
        ("a line feed on the bottom row scrolls", bottom + ["hex:58"],
         ["L%02d" % i for i in range(3, 27)] + ["X"], [], (24, 1)),
        ("colours are whole attributes", ["attr:12", "hex:41", "attr:2", "hex:42", "attr:15", "hex:43",
                                          "attr:7", "hex:44", "attr:14", "hex:45", "attr:3", "hex:46",
                                          "attr:11", "hex:47"], ["ABCDEFG"], ["C2F7E3B"], (0, 7)),
        ("box bytes are code page 437", ["hex:c9cdbb0d0ac8cdbc0d0adbb0dcfe"],
         ["\u2554\u2550\u2557", "\u255a\u2550\u255d", "\u2588\u2591\u2584\u25a0"], [], (2, 4)),
        ("clear blanks the window and homes the cursor", ["hex:41420d0a4344", "clear", "hex:5a"], ["Z"], [],
         (0, 1)),
        # A mark joins its letter where Unicode has the pair as one character.
        ("text is its characters", ["text:" + "café e\u0301 ü|".encode().hex()], ["café é ü|"], [], (0, 9)),
        ("text's columns: wide two, a mark none", ["columns:" + "日本😀e\u0301".encode().hex()], ["7"], [],
         (1, 0)),
    ]
    for name, steps, rows, colours, cursor in cases:
        before = len(f.items)
        pane = Pane(progs, "probe", steps + ["cursor:0", "key"], progs.work)
        try:
            s = pane.wait(lambda s: s.row(0) != "" and not s.cursor_visible and pane.reading_key())
            for r in range(25):
                f.equal(s.row(r), rows[r] if r < len(rows) else "", f"{name}, row {r}")
            for r, want in enumerate(colours):
                f.equal(s.row_colours(r), want, f"{name}, colours of row {r}")
            f.equal(s.cursor, cursor, f"{name}, cursor")
            pane.send("q")
            f.equal(pane.wait_exit(), 0, f"{name}, exit code")
            if len(f.items) > before:
                print(s.dump())
        finally:
            pane.close()

    # Keys: the character of each key, 27 for ESC, 0 for a key without one.
    keys = [("y", 121), ("N", 78), ("Escape", 27), ("Left", 0), ("F1", 0), ("Enter", 13), (" ", 32)]
    pane = Pane(progs, "probe", ["cursor:2", "hex:3e0d0a"] + ["key"] * len(keys) + ["exit:7"], progs.work)
    try:
        for i, (k, _) in enumerate(keys):
            # A key typed while the program is not reading one would echo.
            pane.wait(lambda s: s.row(i) != "" and pane.reading_key(), quiet=0.05)
            pane.send(k)
        f.equal(pane.wait_exit(), 7, "keys, exit code")
        s = pane.screen()
        f.equal([s.row(r) for r in range(len(keys) + 1)], [">"] + [str(v) for _, v in keys], "keys, values read")
    finally:
        pane.close()

    # Standard output redirected to a file from a console: the text goes to
    # the file as plain lines in UTF-8, the question with the answer it got;
    # the console shows the question only while its key is awaited, and the
    # key comes from the console.
    out = os.path.join(progs.work, "probe-stdout.txt")
    pane = Pane(progs, "probe", ["hex:c9cd0d0a", "hex:6f6e2073637265656e", "cursor:0", "key"], progs.work,
                stdout=out)
    try:
        s = pane.wait(lambda s: s.row(0) == "on screen" and pane.reading_key())
        f.equal(s.row(0), "on screen", "redirected output: the question on the console")
        pane.send("q")
        f.equal(pane.wait_exit(), 0, "redirected output, exit code")
        f.equal(pane.screen().row(0), "", "redirected output: the question wiped from the console")
        f.equal(open(out, "rb").read(), "\u2554\u2550\non screen q\n113\n".encode(),
                "redirected output, standard output")
    finally:
        pane.close()
    return 0


def group_plain(progs, f):
    """Runs with every handle redirected (no console): the exit codes and the
    files of each build, and the closing text both send to standard error."""
    base = fresh(progs.work, "plain")
    cases = [
        # (args, standard input, exit code)
        ([], b"", 1),
        (["Q", "ARCH"], b"", 1),
        (["B"], b"", 1),
        (["X", "NOTHERE"], b"", 2),
        (["v", "alpha.txt"], b"", 5),
        (["a", "arch"], b"", 0),
        (["t", "arch"], b"", 0),
        (["v", "arch.zrx"], b"", 0),
        (["a", "arch", "*.txt"], b"n", 100),    # append? no; overwrite? no
        (["a", "delta.dat"], b"n", 100),        # a foreign file: kept
        (["a", "delta.dat", "gamma.txt"], b"y", 0),
        (["a", "new", "*.none"], b"", 6),
    ]
    dirs = {w: os.path.join(base, w) for w in ("p", "w")}
    for d in dirs.values():
        make_fixture(d)
    for args, stdin, want in cases:
        got = {}
        for w, d in dirs.items():
            rc, out, err = progs.run(w, args, d, stdin)
            text = after_banner(out.decode("utf-8"))
            got[w] = (rc, own_reasons(headings_upper("\n".join(l for l in text.split("\n")
                                                             if not l.startswith("Warning(")))))
            f.equal(rc, want, f"{w} {' '.join(args)}: exit code")
            # The text is on standard output as plain lines; a failure's
            # closing message goes to standard error as well.
            lines = text.split("\n")
            at = [i for i, l in enumerate(lines) if l.startswith("Error(")]
            closing = "".join(l + "\n" for l in lines[at[0]:] if l) if at else ""
            f.equal(err.decode(), closing if want else "", f"{w} {' '.join(args)}: standard error")
        f.check(got["p"][1] == got["w"][1],
                f"{' '.join(args)}: closing text differs\n--- zorax\n{got['p'][1]}\n--- zoraxw\n{got['w'][1]}")
    # Standard output sent to a file: the listing of seeded archives in the
    # same plain UTF-8 lines from both builds (names, frame, closing line),
    # and a failure's closing line on standard error too.
    rng = random.Random(26)
    letters = "abcdefghijklmnopqrstuvwxyz0123456789_-"
    for k in range(4):
        src = fresh(base, f"listed-{k}")
        for _ in range(rng.randint(1, 9)):
            stem = "".join(rng.choice(letters) for _ in range(rng.randint(1, 8)))
            ext = "".join(rng.choice(letters) for _ in range(rng.randint(0, 3)))
            with open(os.path.join(src, stem + ("." + ext if ext else "")), "wb") as fh:
                fh.write(bytes(rng.randrange(256) for _ in range(rng.randint(0, 3000))))
        rc, _, _ = progs.run("p", ["a", "listed", "*"], src)
        f.equal(rc, 0, f"a listed-{k}: exit code")
        for args in (["v", "listed"], ["v", "absent"]):
            shown = {}
            for w in ("p", "w"):
                rc, out, err = progs.run(w, args, src, to_file=os.path.join(base, f"out-{w}"))
                f.check(b"\r" not in out and b"\x1b" not in out, f"{w} {args} > file: control bytes: {out[-300:]!r}")
                text = after_banner(out.decode("utf-8"))
                shown[w] = (rc, own_reasons(headings_upper(text)), own_reasons(err.decode("utf-8")))
            f.check(shown["p"] == shown["w"],
                    f"listed-{k} {' '.join(args)} > file: the builds differ\n--- zorax\n{shown['p']}\n--- zoraxw\n{shown['w']}")
            rc, text, err = shown["w"]
            if args[1] == "listed":
                f.equal(rc, 0, f"listed-{k}: exit code")
                f.check("═" in text or "─" in text, f"listed-{k}: the frame in UTF-8: {text!r}")
            else:
                f.check(rc != 0 and err.startswith("Error("), f"v absent > file: {rc} {err!r}")

    ws = tree(dirs["w"])
    f.equal(comparable(ws["ARCH.ZRX"]), comparable(open(ci_file(dirs["p"], "ARCH.ZRX"), "rb").read()),
            "the archives of both builds")
    names = [r[0] for r in read_archive(ws["ARCH.ZRX"])]
    f.check("ARCH.ZRX" not in names, f"the archive is not added to itself: {names}")
    f.equal(names[-1], TABLE, "the run ends with its names table")
    paths = [i[2] for i in table_items(ws["ARCH.ZRX"])]
    f.equal(paths, sorted(paths, key=str.lower), "found files come in name order without regard to case")
    f.equal([r[0] for r in read_archive(ws["delta.dat"])], ["gamma.txt", TABLE], "an overwritten foreign file")

    # The options before the command word, as in the POSIX build.
    rc, out, _ = progs.run("w", ["--version"], dirs["w"])
    f.equal(rc, 0, "zoraxw --version: exit code")
    f.check(re.fullmatch(rb"zoraxw [0-9.]+ \(build [0-9]+\)\n", out, re.I), f"zoraxw --version: {out!r}")
    before = tree(dirs["w"])["delta.dat"]
    rc, _, err = progs.run("w", ["-n", "a", "delta.dat"], dirs["w"], b"y")
    f.equal(rc, 100, "zoraxw -n at the overwrite prompt: exit code")
    f.equal(tree(dirs["w"])["delta.dat"], before, "zoraxw -n: the foreign file is kept")
    sub = os.path.join(dirs["w"], "sub")
    os.makedirs(sub, exist_ok=True)
    rc, _, _ = progs.run("w", ["-C", "sub", "x", "arch", "alpha.txt"], dirs["w"])
    f.equal(rc, 0, "zoraxw -C sub x arch alpha.txt: exit code")
    f.equal(sorted(os.listdir(sub)), ["alpha.txt"], "zoraxw -C: extracted into the folder")
    shutil.rmtree(sub)

    # "*" and "*.*" store every file, with a point in its name or without, in
    # both builds: one folder gives one archive.
    star = fresh(base, "star")
    star_files = make_fixture(star)
    for extra in ("README", "NOEXT2"):
        with open(os.path.join(star, extra), "wb") as fh:
            fh.write(extra.encode())
    made = {}
    for w in ("p", "w"):
        for pat in ("*", "*.*"):
            name = f"{w}{len(pat)}.zrx"
            rc, _, _ = progs.run(w, ["a", os.path.join("..", name), pat], star)
            f.equal(rc, 0, f"{w} a {pat}: exit code")
            with open(ci_file(base, name), "rb") as fh:
                made[(w, pat)] = fh.read()
    stored = sorted(i[2] for i in table_items(made[("p", "*")]))
    f.equal(stored, sorted(list(star_files) + ["README", "NOEXT2"]), "a *: every file stored")
    for key, data in made.items():
        f.check(comparable(data) == comparable(made[("p", "*")]), f"{key}: the same archive as zorax a *")

    # Arguments beyond the fourth: zoraxw ignores them, as the DOS build does;
    # zorax takes each as a pattern, its shell having expanded wildcards.
    for w, want in (("p", ["alpha.txt", "gamma.txt"]), ("w", ["alpha.txt"])):
        out = fresh(base, "fourth-" + w)
        rc, _, _ = progs.run(w, ["x", os.path.join("..", "p1.zrx"), "alpha.txt", "gamma.txt"], out)
        f.equal(rc, 0, f"{w} x with a fifth argument: exit code")
        f.equal(sorted(os.listdir(out)), want, f"{w} x with a fifth argument: extracted")

    # A folder where the archive should be: it cannot be created (status 3).
    for w in ("p", "w"):
        d = fresh(base, "folder-" + w)
        os.makedirs(os.path.join(d, "X.ZRX"))
        with open(os.path.join(d, "a.c"), "wb") as fh:
            fh.write(b"int a;\n")
        rc, _, _ = progs.run(w, ["a", "x", "*.c"], d)
        f.equal(rc, 3, f"{w} a over a folder named like the archive: exit code")
        f.equal(sorted(os.listdir(d)), ["X.ZRX", "a.c"], f"{w}: nothing made beside the folder")

    # The pattern reaches the program as typed: the start-up code expands no
    # wildcards.
    rc, out, _ = progs.run("w", ["a", "docs", "*.txt"], dirs["w"])
    f.check(b"Packing *.TXT to DOCS.ZRX" in out, f"the pattern as typed: {out[-400:]!r}")

    # Extraction: the stored bytes and the read-only bit; the Windows build
    # gives no date back; a read-only file in the way is not replaced.
    for w in ("p", "w"):
        out = fresh(base, "x-" + w)
        shutil.copy(ci_file(dirs["p"], "ARCH.ZRX"), os.path.join(out, "ARCH.ZRX"))
        rc, _, err = progs.run(w, ["x", "arch"], out)
        f.equal(rc, 0, f"{w} x arch: exit code")
        got = tree(out)
        del got["ARCH.ZRX"]
        f.equal(sorted(got), sorted(make_fixture(os.path.join(base, "ref"))), f"{w}: extracted names")
        for n, data in got.items():
            f.check(data == tree(os.path.join(base, "ref"))[n], f"{w}: bytes of {n}")
        st = os.stat(os.path.join(out, "ro.txt"))
        f.check(not (st.st_mode & 0o222), f"{w}: ro.txt is read-only after extraction")
        dated = abs(os.stat(os.path.join(out, "alpha.txt")).st_mtime -
                    os.stat(os.path.join(dirs["p"], "alpha.txt")).st_mtime) < 2
        f.equal(dated, True, f"{w}: the names table's time given back")
        rc, _, _ = progs.run(w, ["x", "arch", "ro.txt"], out)
        f.equal(rc, 3, f"{w}: extracting over a read-only file")

    # Links in the way of extracted files, in both builds: a hard link and a
    # symbolic link to a file outside the folder, a dangling link and a link
    # to a folder are replaced by the new file; what they led to is unchanged
    # and nothing appears outside the folder.
    src = fresh(base, "links-src")
    entries = {"HARD.TXT": b"new hard", "SOFT.TXT": b"new soft", "DANGLE.TXT": b"new dangle",
               "TODIR.TXT": b"new todir"}
    for n, data in entries.items():
        with open(os.path.join(src, n), "wb") as fh:
            fh.write(data)
    rc, _, _ = progs.run("p", ["a0", "links", "*.TXT"], src)
    f.equal(rc, 0, "a0 links: exit code")
    for w in ("p", "w"):
        root = fresh(base, "links-" + w)
        work, outside = os.path.join(root, "work"), os.path.join(root, "outside")
        os.makedirs(work)
        os.makedirs(os.path.join(outside, "dir"))
        for n in ("hard", "soft"):
            with open(os.path.join(outside, n), "wb") as fh:
                fh.write(b"keep " + n.encode())
        os.link(os.path.join(outside, "hard"), os.path.join(work, "HARD.TXT"))
        os.symlink(os.path.join(outside, "soft"), os.path.join(work, "SOFT.TXT"))
        os.symlink(os.path.join(outside, "made"), os.path.join(work, "DANGLE.TXT"))
        os.symlink(os.path.join(outside, "dir"), os.path.join(work, "TODIR.TXT"))
        shutil.copy(ci_file(src, "LINKS.ZRX"), os.path.join(root, "LINKS.ZRX"))
        rc, out, err = progs.run(w, ["x", os.path.join("..", "LINKS.ZRX")], work)
        # A link that looks like a folder to zoraxw is refused, not followed.
        f.check(rc == 0 or (w == "w" and rc == 3), f"{w} x over links: exit code {rc}: {out[-300:]!r} {err[-300:]!r}")
        for n, data in entries.items():
            path = os.path.join(work, n)
            if n == "TODIR.TXT" and w == "w" and rc == 3:
                continue
            f.check(not os.path.islink(path) and os.path.isfile(path), f"{w}: {n} is a file of its own")
            if os.path.isfile(path):
                f.equal(open(path, "rb").read(), data, f"{w}: contents of {n}")
        f.equal(os.stat(os.path.join(outside, "hard")).st_nlink, 1, f"{w}: the hard link was replaced")
        f.equal(sorted(os.listdir(outside)), ["dir", "hard", "soft"], f"{w}: nothing new outside")
        f.equal(os.listdir(os.path.join(outside, "dir")), [], f"{w}: nothing in the linked folder")
        f.equal(open(os.path.join(outside, "hard"), "rb").read(), b"keep hard", f"{w}: the hard link's file")
        f.equal(open(os.path.join(outside, "soft"), "rb").read(), b"keep soft", f"{w}: the symbolic link's file")
        leftovers = [n for n in os.listdir(work) if n.endswith(".$$$")]
        f.equal(leftovers, [], f"{w}: temporary files left")

    # A name longer than 12 characters is stored by an 8.3 alias and comes
    # back under its own name from the names table.
    long_dir = fresh(base, "long")
    files = make_fixture(long_dir, long_name=True)
    rc, _, _ = progs.run("w", ["a", "long", "*.text"], long_dir)
    f.equal(rc, 0, "a long *.text: exit code")
    recs = read_archive(tree(long_dir)["LONG.ZRX"])
    f.check(len(recs) == 2 and len(recs[0][0]) <= 12 and "~" in recs[0][0] and recs[1][0] == TABLE,
            f"the long name's record: {recs}")
    out = fresh(base, "long-x")
    shutil.copy(os.path.join(long_dir, "LONG.ZRX"), out)
    rc, _, _ = progs.run("w", ["x", "long"], out)
    got = tree(out)
    f.check(got.get("a_rather_long_name.text") == files["a_rather_long_name.text"],
            f"the long-named file comes back under its name: {sorted(got)}")
    return 0


def normalised(s):
    """What both builds must show alike: every row's text and colours, the
    cursor where it shows; the system line, the program's name and the information screen's
    build facts are each build's own."""
    rows = []
    for r in range(s.rows()):
        t, c = s.row(r), s.row_colours(r)
        if t.startswith("Public Domain Version ["):
            t, c = t[:22], c[:22]
        elif t.startswith("Type ") and t.endswith(" for internal information."):
            t, c = t[:5], c[:5]   # each build names itself and its own switches
        elif rows and rows[-1][0].startswith("Error(") and t:
            t, c = "<file: reason>", c[:1]   # each system's words
        elif t.startswith("\u25a0 "):   # a fact of the information screen
            t, c = t[:36], c[:36]
        elif t.startswith(("Packing ", "Unpacking ", "Testing ", "Displaying ")):
            t = t.upper()   # zorax shows names as typed, zoraxw in capitals
        rows.append((t, c))
    while rows and rows[-1] == ("", ""):
        rows.pop()
    # Where a hidden cursor stands nobody sees (and wine does not move it).
    return rows, s.cursor if s.cursor_visible else None, s.cursor_visible


def run_screens(progs, which, args, keys, cwd, rows, expect=None):
    """Runs a program in a pane and takes its screen before each key and after
    the exit. A key goes in only while the program waits for one (its
    terminal without echo and line editing), so that it is never echoed.
    Without expect (zorax), a screen is taken when the program waits and has
    been quiet a moment; with expect (the other build's screens), once it
    equals the expected one, or when the wait runs out."""
    pane = Pane(progs, which, args, cwd, rows)
    shots = []
    patience = 15   # seconds; once a screen has not come, the rest are not waited for long
    try:
        for i in range(len(keys) + 1):
            if i == len(keys):
                rc = pane.wait_exit()
            if expect is None:
                s = pane.wait(lambda s: i == len(keys) or pane.reading_key(), quiet=0.2)
            else:
                s = pane.wait(lambda s, want=expect[i]: normalised(s) == want and (i == len(keys) or pane.reading_key()),
                              timeout=patience, quiet=0.1)
                if normalised(s) != expect[i]:
                    patience = 1
            shots.append(s)
            if i < len(keys):
                pane.send(keys[i])
    finally:
        pane.close()
    return shots, rc


SCREENS = [
    # (name, arguments, keys, pane rows)
    ("banner and a wrong command", ["Q", "ARCH"], [], 25),
    ("help menu", ["/?"], ["1", "x", "2", "Escape", "3", "5", "4", "Enter", "5", "Escape", "Escape"], 25),
    ("information screen", ["/*"], [], 40),
    ("a foreign file is kept on n", ["a", "delta.dat"], ["n"], 25),
    ("a foreign file is overwritten on y", ["a", "delta.dat", "*.txt"], ["y"], 25),
    ("append on Enter", ["a", "arch", "ro.txt"], ["Enter"], 25),
    ("append refused, overwrite refused", ["a", "arch"], ["N", "x"], 25),
    ("append refused, overwrite accepted", ["a", "arch", "*.bin"], ["n", "Y"], 25),
    ("view", ["v", "arch"], [], 40),
    ("test", ["t", "arch"], [], 25),
    ("extract", ["x", "arch", "*.bin"], [], 25),
]


def group_screens(progs, f):
    base = fresh(progs.work, "screens")
    src = os.path.join(base, "src")
    make_fixture(src)
    rc, _, _ = progs.run("p", ["a", "arch"], src)
    if not f.equal(rc, 0, "making the archive the screens read"):
        return 0
    shown = {}
    for name, args, keys, rows in SCREENS:
        dirs = {}
        for w in ("p", "w"):
            dirs[w] = fresh(base, w)
            make_fixture(dirs[w])
            shutil.copy(ci_file(src, "ARCH.ZRX"), os.path.join(dirs[w], "ARCH.ZRX"))
        want, want_rc = run_screens(progs, "p", args, keys, dirs["p"], rows)
        got, got_rc = run_screens(progs, "w", args, keys, dirs["w"], rows, [normalised(s) for s in want])
        f.equal(got_rc, want_rc, f"{name}: exit code")
        for i, (g, e) in enumerate(zip(got, want)):
            step = f"before key {keys[i]!r}" if i < len(keys) else "after the exit"
            if not f.check(normalised(g) == normalised(e), f"{name}: screen {step} differs"):
                print("--- zorax\n" + e.dump() + "\n--- zoraxw\n" + g.dump())
                break
        f.check(alike(tree(dirs["p"])) == alike(tree(dirs["w"])), f"{name}: the files left differ")
        shown[name] = got[-1]

    # What only zoraxw shows: its system line and its name.
    s = shown["banner and a wrong command"]
    m = re.fullmatch(r"Public Domain Version \[Windows v(\d+)\.(\d\d); (\d+)K/(\d+)K\]", s.row(8))
    if f.check(m, f"the system line: {s.row(8)!r}"):
        print("system line:", s.row(8))
        total, free = int(m.group(3)), int(m.group(4))
        with open("/proc/meminfo") as mi:
            host = int(re.search(r"MemTotal:\s+(\d+)", mi.read()).group(1))
        f.check(abs(total - host) <= host // 1000, f"total memory {total}K, the host has {host}K")
        f.check(0 < free <= total, f"available memory {free}K of {total}K")
        f.equal(s.row_colours(8), "333333.333333.3333333." + re.sub(r"\S", "7", s.row(8)[22:]).replace(" ", "."),
                "the system line's colours")
    f.equal(s.row(9), "Type ZORAXW /? if you need help and ZORAXW /* for internal information.", "the hint line")
    # Ctrl-C is a break: the run ends through the program's own clean-up,
    # with the abort message and status 100, even while a key is awaited.
    d = fresh(base, "break")
    make_fixture(d)
    pane = Pane(progs, "w", ["a", "delta.dat"], d)
    try:
        pane.wait(lambda s: s.find("Overwrite (y/N)?"), quiet=0.3)
        pane.send("C-c")
        rc = pane.wait_exit(15)
        f.equal(rc, 100, "Ctrl-C at a prompt: exit code")
        s = pane.screen()
        f.check(s.find("Error(100): Program aborted by the user request."), "the abort message after Ctrl-C\n" + s.dump())
    finally:
        pane.close()
    f.equal(tree(d)["delta.dat"], make_fixture(os.path.join(base, "ref"))["delta.dat"], "the file at the prompt")

    view = shown["view"]
    print("view table:\n" + "\n".join(view.row(r) for r in range(view.rows()) if view.row(r)))
    f.check(view.find("\u250c\u2500") and view.find("\u2500\u2518"), "the view table's box characters")
    return 0


def group_cross(progs, f):
    """The same folder (names, contents, dates) gives the same archive from
    both builds, and each build tests, lists and extracts the other's."""
    base = fresh(progs.work, "cross")
    made = [(["a", "arch"], "ARCH.ZRX"), (["a0", "store"], "STORE.ZRX"), (["a", "sfx.exe"], "SFX.EXE"),
            (["a", "docs", "*.txt"], "DOCS.ZRX")]
    archives = {}
    for args, name in made:
        for w in ("p", "w"):
            d = fresh(base, w)   # each archive from the fixture alone
            files = make_fixture(d)
            rc, _, _ = progs.run(w, args, d)
            f.equal(rc, 0, f"{w} {' '.join(args)}: exit code")
            archives[w, name] = open(ci_file(d, name), "rb").read()
        f.check(comparable(archives["p", name]) == comparable(archives["w", name]),
                f"{name}: the archives of both builds differ")

    builds = {"p": "zorax", "w": "zoraxw"}
    listings = {}
    for maker in ("p", "w"):
        for reader in ("p", "w"):
            for _, name in made:
                what = f"{builds[maker]}'s {name} read by {builds[reader]}"
                d = fresh(base, f"read-{maker}-{reader}")
                with open(os.path.join(d, name), "wb") as out:
                    out.write(archives[maker, name])
                for cmd in ("t", "v"):
                    rc, out, err = progs.run(reader, [cmd, name], d)
                    f.equal(rc, 0, f"{what}: {cmd} exit code")
                    listings.setdefault((name, cmd), {})[what] = after_banner(out.decode("utf-8"))
                rc, _, _ = progs.run(reader, ["x", name], d)
                f.equal(rc, 0, f"{what}: x exit code")
                got = tree(d)
                del got[name]
                want = {n: b for n, b in files.items() if name != "DOCS.ZRX" or n.lower().endswith(".txt")}
                if f.check(got == want, f"{what}: extracted {sorted(got)}, want {sorted(want)}") \
                        and name == "DOCS.ZRX" and maker != reader:
                    print(f"{builds[maker]} a docs *.txt, then {builds[reader]} x docs: "
                          f"{len(got)} files, {sum(map(len, got.values()))} bytes, the same")
    for (name, cmd), texts in listings.items():
        f.check(len(set(texts.values())) == 1, f"{name}: {cmd} shows differently: {sorted(texts)}")

    # Damage each build reports alike: blocks that give more than the record
    # (a new file stays as written, an existing one as it was), a name with a
    # control byte, a chain that ends early (view).
    def rec(name, size):
        return name.ljust(13, b"\0") + b"\x20" + size.to_bytes(4, "little") + b"\0" * 4
    header = b"Zorax by Q.W.S.\0" + (251).to_bytes(2, "little")
    long_one = rec(b"A.TXT", 10) + b"\0" + (100).to_bytes(2, "little") + b"a" * 100
    esc = rec(b"B\x1bC.TXT", 1) + b"\0\x01\0b"
    early = rec(b"E.BIN", 65401) + b"\0" + (65400).to_bytes(2, "little") + b"e" * 65400
    for what, archive, cmd, before, status, after in [
            ("a total past the record", header + long_one, "x", {}, 5, {"A.TXT": b"a" * 100}),
            ("a total past the record, over a file", header + long_one, "x", {"A.TXT": b"old"}, 5, {"A.TXT": b"old"}),
            ("a total past the record", header + long_one, "t", {}, 5, {}),
            ("a name with ESC", header + esc, "x", {}, 5, {}),
            ("a chain that ends early", header + early, "v", {}, 5, {})]:
        for w in ("p", "w"):
            d = fresh(base, "damaged-" + w)
            with open(os.path.join(d, "BAD.ZRX"), "wb") as out:
                out.write(archive)
            for n, b in before.items():
                with open(os.path.join(d, n), "wb") as out:
                    out.write(b)
            rc, _, _ = progs.run(w, [cmd, "BAD.ZRX"], d)
            f.equal(rc, status, f"{builds[w]} {cmd}, {what}: exit code")
            got = tree(d)
            del got["BAD.ZRX"]
            f.equal(got, after, f"{builds[w]} {cmd}, {what}: files")

    # Long and odd names: both builds give them the same aliases by the one
    # rule of the hosted builds (not the volume's short names), and zoraxw
    # extracts every one, device names and trailing points included.
    odd = ["longname_alpha.txt", "longname_beta.txt", "longname_gamma.txt", "twelve_chars", "thirteen_char",
           "a b c d e f.txt", "x+y=z[1];", "a.b.c.d.e.long", ".hidden_long_name", "NUL.TXT", "con", "ends.",
           "ends ", "Semi;colon,and=equals.text", "EIGHT8.TXT"]
    odd_archives = {}
    for w in ("p", "w"):
        d = fresh(base, "odd-" + w)
        for i, n in enumerate(odd):
            with open(os.path.join(d, n), "wb") as out:
                out.write((n * 50).encode())
            os.utime(os.path.join(d, n), (1262349045 + i * 1000,) * 2)
        rc, _, _ = progs.run(w, ["a", "odd"], d)
        f.equal(rc, 0, f"{builds[w]} a odd: exit code")
        odd_archives[w] = open(ci_file(d, "ODD.ZRX"), "rb").read()
    f.check(comparable(odd_archives["p"]) == comparable(odd_archives["w"]),
            "long and odd names: the archives of both builds differ")
    stored = [r[0] for r in read_archive(odd_archives["w"]) if r[0] != TABLE]
    f.check(len(stored) == len(odd) and len(set(n.upper() for n in stored)) == len(odd),
            f"long and odd names: one unique stored name each: {stored}")
    d = fresh(base, "odd-x")
    with open(os.path.join(d, "ODD.ZRX"), "wb") as out:
        out.write(odd_archives["p"])
    rc, _, _ = progs.run("w", ["x", "odd", "*.*"], d)
    f.equal(rc, 0, "zoraxw x odd: exit code")
    got = tree(d)
    del got["ODD.ZRX"]
    # Each under its own name, but those that reach a device or lose their
    # last point or blank on Windows, which come back under their aliases.
    devices = {"NUL.TXT", "con", "ends.", "ends "}
    back = {n for n in odd if n not in devices}
    back |= {r for r, n in zip(stored, sorted(odd, key=str.lower)) if n in devices}
    f.equal(sorted(got), sorted(back), "zoraxw x odd: every name comes back")
    f.equal(sorted(got.values()), sorted((n * 50).encode() for n in odd), "zoraxw x odd: every file's bytes")

    # -r: both builds walk one tree alike (the archive inside it not added),
    # each gives the other's tree back, an empty folder with its time among
    # it, and a folder named without -r is reported with status 6.
    walk_files = {"top.txt": b"top", "src/main.c": b"int main;", "src/util/Str.c": b"s" * 3000,
                  "src/util/a.txt": b"a", "Docs/guide.txt": b"guide " * 50, "Docs/deep/er/z.bin": bytes(300)}

    def walked_tree(d):
        out = {}
        for dirpath, _, names in os.walk(d):
            for n in names:
                p = os.path.join(dirpath, n)
                with open(p, "rb") as fh:
                    out[os.path.relpath(p, d).replace(os.sep, "/")] = fh.read()
        return out
    walked = {}
    for w in ("p", "w"):
        d = fresh(base, "walk-" + w)
        for i, (n, b) in enumerate(sorted(walk_files.items())):
            p = os.path.join(d, n)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as out:
                out.write(b)
            os.utime(p, (1262349045 + i * 1000,) * 2)
        os.makedirs(os.path.join(d, "Docs", "empty"))
        os.utime(os.path.join(d, "Docs", "empty"), (1262349045,) * 2)
        rc, _, _ = progs.run(w, ["a", "walk"], d)   # the archive is inside the tree walked next
        rc, _, _ = progs.run(w, ["-r", "a", "walk", "*.*"], d, stdin=b"y")
        f.equal(rc, 0, f"{builds[w]} -r a walk: exit code")
        walked[w] = open(ci_file(d, "WALK.ZRX"), "rb").read()
        rc, out, _ = progs.run(w, ["a", "nowalk", "src"], d)
        f.equal(rc, 6, f"{builds[w]} a nowalk src: exit code")
        f.check("folder      src" in out.decode("utf-8", "replace").lower(),
                f"{builds[w]}: a folder without -r is named")
    f.check(comparable(walked["p"]) == comparable(walked["w"]), "-r: the archives of both builds differ")
    for maker in ("p", "w"):
        for reader in ("p", "w"):
            d = fresh(base, f"unwalk-{maker}-{reader}")
            with open(os.path.join(d, "WALK.ZRX"), "wb") as out:
                out.write(walked[maker])
            rc, _, _ = progs.run(reader, ["x", "WALK.ZRX"], d)
            f.equal(rc, 0, f"{builds[maker]}'s -r archive, {builds[reader]} x: exit code")
            got = walked_tree(d)
            del got["WALK.ZRX"]
            f.equal(got, walk_files, f"{builds[maker]}'s -r archive, {builds[reader]} x: the tree")
            empty = os.path.join(d, "Docs", "empty")
            f.equal(os.path.isdir(empty) and int(os.stat(empty).st_mtime), 1262349045,
                    f"{builds[maker]}'s -r archive, {builds[reader]} x: the empty folder and its time")
    return 0


# Pieces of names beyond ASCII: accents composed and decomposed, scripts
# without case, characters beyond the BMP (a surrogate pair each in UTF-16),
# and letters whose case Windows folds as Python does (the twins are made of
# these by swapping case).
NAME_PIECES = ["café", "Ærøskøbing", "naïve", "e\u0301te\u0301", "Straße", "Привет", "日本語", "中文名",
               "한국어", "ファイル", "😀", "𝄞", "𠀋", "🎉", "plain", "a b"]
TWIN_PIECES = ["Élan", "ärger", "Ωmega", "Über", "ReadMe"]
NAME_EXTS = ["", ".txt", ".数据", ".😀", ".tar.gz", ".TXT"]
FOLDER_PIECES = ["資料", "Ordner_ü", "😀dir", "sub"]


def unicode_tree(seed):
    """A seeded tree of names beyond ASCII: {path: (bytes, mtime in ns)},
    with case twins (ASCII and not) side by side and one path longer than
    Windows' plain form takes (MAX_PATH, 260)."""
    rng = random.Random(seed)
    deep = "/".join(f"überlanger_ordner_日本_{i:02}" for i in range(10))
    folders = [""] + [p + "/" for p in FOLDER_PIECES] + [FOLDER_PIECES[0] + "/" + FOLDER_PIECES[1] + "/", deep + "/"]
    paths, seen = [], set()

    def add(path):
        if path.lower() not in seen:
            seen.add(path.lower())
            paths.append(path)
    for _ in range(40):
        name = "".join(rng.sample(NAME_PIECES, rng.randint(1, 3)))
        if rng.random() < 0.3:
            name += str(rng.randint(1, 99))
        add(rng.choice(folders) + name + rng.choice(NAME_EXTS))
    for piece in TWIN_PIECES:
        folder, ext = rng.choice(folders[:3]), rng.choice(NAME_EXTS)
        add(folder + piece + ext)
        paths.append(folder + piece.swapcase() + ext)
    return {p: (rng.randbytes(rng.choice([0, 1, 300, 70000])),
                1262349045 * 10**9 + rng.randrange(10**17)) for p in paths}


def write_tree(d, files):
    for p, (data, ns) in files.items():
        full = os.path.join(d, p)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)
        os.utime(full, ns=(ns, ns))


def read_tree(d, skip=()):
    """{path: (bytes, mtime in ns)} of every file below d, paths as UTF-8."""
    out = {}
    for dirpath, _, names in os.walk(os.fsencode(d)):
        for n in names:
            full = os.path.join(dirpath, n)
            rel = os.path.relpath(full, os.fsencode(d)).decode("utf-8", "surrogateescape")
            if rel not in skip:
                with open(full, "rb") as fh:
                    out[rel] = (fh.read(), os.stat(full).st_mtime_ns)
    return out


def group_names(progs, f):
    """Names beyond ASCII, from a seeded generator: one tree gives both builds
    the same records and tables (but for the modes and the times' resolution:
    POSIX bits and nanoseconds from zorax, Windows attributes and 100 ns from
    zoraxw), the same list, and each build gives the other's tree back: zorax
    exactly, zoraxw with each pair of case twins as one file, the later one's."""
    base = fresh(progs.work, "names")
    builds = {"p": "zorax", "w": "zoraxw"}
    for seed in (1, 2):
        files = unicode_tree(seed)
        archives, lists, views = {}, {}, {}
        for w in ("p", "w"):
            d = fresh(base, f"{seed}-{w}")
            write_tree(os.path.join(d, "tree"), files)
            rc, _, _ = progs.run(w, ["-r", "a", "../UNI.ZRX", "*.*"], os.path.join(d, "tree"))
            f.equal(rc, 0, f"seed {seed}: {builds[w]} -r a: exit code")
            archives[w] = open(os.path.join(d, "UNI.ZRX"), "rb").read()
            rc, lists[w], _ = progs.run(w, ["-q", "l", "UNI.ZRX"], d)
            f.equal(rc, 0, f"seed {seed}: {builds[w]} l: exit code")
            rc, out, _ = progs.run(w, ["v", "UNI.ZRX"], d)
            f.equal(rc, 0, f"seed {seed}: {builds[w]} v: exit code")
            views[w] = after_banner(out.decode("utf-8"))
        f.check(comparable(archives["p"]) == comparable(archives["w"]),
                f"seed {seed}: the archives of both builds differ")
        f.equal(lists["w"], lists["p"], f"seed {seed}: the lists of both builds")
        f.equal(views["w"], views["p"], f"seed {seed}: the views of both builds, piped")
        times = {w: {fl[1].rstrip(b"\0").decode(): int.from_bytes(fl[4], "little", signed=True)
                     for _, _, kind, fl in table_entries(archives[w]) if kind == 1} for w in ("p", "w")}
        f.equal(times["p"], {p: ns for p, (_, ns) in files.items()}, f"seed {seed}: zorax's times")
        f.equal(times["w"], {p: ns - ns % 100 for p, (_, ns) in files.items()}, f"seed {seed}: zoraxw's times")
        stored = [r[0] for r in read_archive(archives["w"]) if r[0] != TABLE]
        f.check(len(set(n.upper() for n in stored)) == len(files), f"seed {seed}: one stored name each: {stored}")
        order = [p for _, _, p, _, _, kind in table_items(archives["p"]) if kind == 1]
        for maker in ("p", "w"):
            for reader in ("p", "w"):
                what = f"seed {seed}: {builds[maker]}'s archive, {builds[reader]} x"
                d = fresh(base, f"{seed}-{maker}{reader}")
                with open(os.path.join(d, "UNI.ZRX"), "wb") as out:
                    out.write(archives[maker])
                rc, _, _ = progs.run(reader, ["x", "UNI.ZRX"], d)
                f.equal(rc, 0, f"{what}: exit code")
                got = read_tree(d, skip={"UNI.ZRX"})
                want = {p: (b, ns - ns % 100 if "w" in (maker, reader) else ns) for p, (b, ns) in files.items()}
                if reader == "w":
                    # Case twins are one file on Windows: the later one's bytes under either name.
                    last = {p.lower(): p for p in order}
                    want = {last[p.lower()]: want[last[p.lower()]] for p in want}
                    got = {last.get(p.lower(), p): v for p, v in got.items()}
                f.equal(sorted(got), sorted(want), f"{what}: the paths")
                f.check(got == want, f"{what}: bytes or times differ at "
                        f"{sorted(p for p in want if got.get(p) != want[p])[:5]}")

    # Names that Windows cannot take as they are come back under their record
    # names: a path that is not UTF-8 and a port named with a superscript
    # digit (from zorax); a record's name from DOS, in code page 437, becomes
    # that name's characters.
    d = fresh(base, "refused")
    for n, b in [(b"caf\xe9.txt", b"latin-1"), ("COM¹.txt".encode(), b"port"), ("ok_é.txt".encode(), b"ok")]:
        with open(os.path.join(os.fsencode(d), n), "wb") as out:
            out.write(b)
    rc, _, _ = progs.run("p", ["a", "../REFUSED.ZRX"], d)
    f.equal(rc, 0, "zorax a refused: exit code")
    archive = open(os.path.join(base, "REFUSED.ZRX"), "rb").read()
    records = {r[0]: r[2] for r in read_archive(archive) if r[0] != TABLE}
    d = fresh(base, "refused-x")
    with open(os.path.join(d, "R.ZRX"), "wb") as out:
        out.write(archive)
    rc, _, _ = progs.run("w", ["x", "R.ZRX"], d)
    f.equal(rc, 0, "zoraxw x refused: exit code")
    got = {p: b for p, (b, _) in read_tree(d, skip={"R.ZRX"}).items()}
    want = {"ok_é.txt": b"ok"} | {n: b"latin-1" if s == 7 else b"port" for n, s in records.items() if s != 2}
    f.equal(got, want, "zoraxw x: names Windows cannot take under their record names")
    header = b"Zorax by Q.W.S.\0" + (251).to_bytes(2, "little")
    dos = header + b"CAF\x90.TXT".ljust(13, b"\0") + b"\x20" + (3).to_bytes(4, "little") + b"\0" * 4 + b"\0\x03\0dos"
    d = fresh(base, "dos-name")
    with open(os.path.join(d, "D.ZRX"), "wb") as out:
        out.write(dos)
    rc, _, _ = progs.run("w", ["x", "D.ZRX"], d)
    f.equal(rc, 0, "zoraxw x of a DOS name: exit code")
    f.equal({p: b for p, (b, _) in read_tree(d, skip={"D.ZRX"}).items()}, {"CAFÉ.TXT": b"dos"},
            "zoraxw x of a DOS name in code page 437")

    # On a console the list's names and the view's paths are the characters
    # themselves.
    d = fresh(base, "console")
    write_tree(d, {"café.txt": (b"c", 10**18), "日本語.txt": (b"j", 10**18)})
    progs.run("w", ["a", "L.ZRX"], d)
    pane = Pane(progs, "w", ["-q", "l", "L.ZRX"], d)
    try:
        f.equal(pane.wait_exit(), 0, "zoraxw l on a console: exit code")
        screen = pane.screen()
        f.equal([screen.row(0), screen.row(1)], ["café.txt", "日本語.txt"], "zoraxw l on a console")
    finally:
        pane.close()
    # The lines that name what was typed or stored show it as its characters.
    rc, out, _ = progs.run("w", ["x", "L.ZRX", "日本語のファイル.txt"], d)
    f.check(rc == 6 and "Not found   日本語のファイル.TXT (none)" in out.decode("utf-8"),
            f"zoraxw x, a name not found: {rc}, {out.decode('utf-8', 'replace')[-200:]}")
    rc, _, err = progs.run("w", ["x", "未定"], d)
    f.check(rc == 2 and "\n未定.ZRX: " in err.decode("utf-8"), f"zoraxw x, an archive not found: {rc}, {err!r}")
    pane = Pane(progs, "w", ["v", "L.ZRX"], d)
    try:
        f.equal(pane.wait_exit(), 0, "zoraxw v on a console: exit code")
        f.check(pane.screen().find("│     café.txt │"), "zoraxw v on a console: the path's characters")
    finally:
        pane.close()
    return 0


def group_sfx(progs, f):
    """A self-extracting archive made by zoraxw, run under DOS."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
    try:
        import dosrun
    except ImportError:
        print("not found: the DOS harness (tests/dos/dosrun.py)")
        return SKIP
    if not dosrun.available():
        print("not found: dosbox or nasm")
        return SKIP
    d = fresh(progs.work, "sfx")
    files = make_fixture(d)
    rc, _, _ = progs.run("w", ["a", "self.exe", "*.txt"], d)
    f.equal(rc, 0, "zoraxw a self.exe *.txt: exit code")
    r = dosrun.run("SELF.EXE", files={"SELF.EXE": os.path.join(d, "SELF.EXE")}, timeout=60)
    f.equal(r.exit_code, 0, "SELF.EXE under DOS: exit code")
    want = {n.upper(): b for n, b in files.items() if n.lower().endswith(".txt")}
    got = {n.upper(): b for n, b in r.files.items() if n.upper() != "SELF.EXE"}
    f.equal(sorted(got), sorted(want), "SELF.EXE under DOS: files extracted")
    for n in want:
        f.check(got.get(n) == want[n], f"SELF.EXE under DOS: bytes of {n}")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("group")
    ap.add_argument("--zoraxw")
    ap.add_argument("--zorax")
    ap.add_argument("--probe")
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--wine", default="wine")
    a = ap.parse_args()
    for tool in ("wine", "wineserver", "wineboot", "tmux"):
        if not shutil.which(tool):
            print(f"not found: {tool}")
            return SKIP
    os.makedirs(a.work, exist_ok=True)
    progs = Programs(a)
    groups = {"prefix-up": group_prefix_up, "prefix-down": group_prefix_down, "console": group_console,
              "plain": group_plain, "screens": group_screens, "cross": group_cross, "names": group_names,
              "sfx": group_sfx}
    if a.group.startswith("prefix"):
        return groups[a.group](progs, a)
    server_up(progs)
    f = Failures()
    rc = groups[a.group](progs, f)
    if rc == SKIP:
        return SKIP
    print(f"{a.group}: {len(f.items)} failure(s)")
    return 1 if f.items else 0


if __name__ == "__main__":
    sys.exit(main())
