#!/usr/bin/env python3
"""Runs one DOS program in a headless DOSBox and reports what it did.

Each run gets a fresh folder (mounted as C:, the current directory of the
program) holding the given files, and a tools folder (mounted as D:, on the
PATH) holding the helpers, the batch file and the results. DOSBox runs under
`timeout` with sound off and fixed cycles, so runs in separate folders can
go in parallel.

Every run is made in one of three CPU modes (the mode argument, else the
environment's ZORAX_DOS_MODE, else real): "real", plain real mode; "vcpi",
virtual-8086 mode under DOSBox's own EMS/VCPI server, entered by VCPION;
"v86mon", virtual-8086 mode under V86MON, a strict monitor that ends a
program with errorlevel 255 on an instruction a memory manager refuses.
PROBE tells the mode before the program runs, and a run in any other mode
than the one asked for raises DosError, so no check passes in the wrong mode.

What a run gives back (DosResult):
  exit_code   the program's exit code, read through an IF ERRORLEVEL ladder
  files       {name: bytes} of C:'s top level after the run (names as DOSBox
              wrote them: upper case)
  screen      the 80x25 text screen as 4000 bytes of character, attribute
  cursor      (row, column) after the program ended
  trace       with trace=True: the file services the program asked DOS for
              (create with attributes and name, write, close, set date and
              time), which DOSBox's mounted folders do not keep

As a library:  run("DEMO.EXE *.txt", files={"DEMO.EXE": data})
From the shell: dosrun.py [--file HOSTPATH]... [--tool HOSTPATH]... [--keys TEXT]
                [--setup DOSCMD]... [--trace] [--dir DIR] -- COMMAND
prints the screen, the cursor and the exit code.

Needs dosbox and nasm (the helpers are assembled from this folder's .asm
files); available() says whether both are there.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLS = 25, 80
REC = 80


class DosError(Exception):
    """DOSBox did not finish the run: it timed out or left no results."""


def available():
    return shutil.which("dosbox") is not None and shutil.which("nasm") is not None


# Scan codes (US layout) for the keys a program may look at; characters not
# listed go in with scan code 0, which no program here tells apart.
_SCAN = {c: s for s, row in ((0x10, "qwertyuiop"), (0x1E, "asdfghjkl"), (0x2C, "zxcvbnm"))
         for c, s in ((ch, s + i) for i, ch in enumerate(row))}
_SCAN.update({str(d): 0x01 + d for d in range(1, 10)})
_SCAN.update({"0": 0x0B, "\r": 0x1C, "\x1b": 0x01, " ": 0x39, "\b": 0x0E, "\t": 0x0F,
              "/": 0x35, "?": 0x35, "*": 0x37})


def _key_words(keys):
    """keys: a str (characters) or a list of ints (scan << 8 | char)."""
    words = []
    if isinstance(keys, str):
        for ch in keys:
            scan = _SCAN.get(ch.lower(), 0)
            words.append(scan << 8 | (ord(ch) & 0xFF))
    else:
        words = [int(k) & 0xFFFF for k in keys]
    if len(words) > 15:
        raise ValueError("the BIOS keyboard buffer holds 15 keys")
    return b"".join(w.to_bytes(2, "little") for w in words)


class TraceRecord:
    def __init__(self, raw):
        self.ah, self.al = raw[0], raw[1]
        self.bx, self.cx, self.dx, self.ax_out = (int.from_bytes(raw[i:i + 2], "little")
                                                   for i in (2, 4, 6, 8))
        self.carry = bool(raw[10])
        self.name = raw[12:].split(b"\0", 1)[0].decode("cp437")

    @property
    def service(self):
        return {0x3C: "create", 0x5B: "create", 0x3E: "close", 0x40: "write"}.get(
            self.ah, "settime" if (self.ah, self.al) == (0x57, 1) else hex(self.ah))

    def __repr__(self):
        return (f"<{self.service} bx={self.bx:04x} cx={self.cx:04x} dx={self.dx:04x} "
                f"-> {self.ax_out:04x}{' CF' if self.carry else ''} {self.name!r}>")


class DosResult:
    def __init__(self, exit_code, files, screen, cursor, trace, log):
        self.exit_code = exit_code
        self.files = files
        self.screen = screen
        self.cursor = cursor
        self.trace = trace
        self.log = log

    def chars(self, row):
        """The row's character bytes."""
        return self.screen[row * COLS * 2:(row + 1) * COLS * 2:2]

    def attrs(self, row):
        """The row's attribute bytes."""
        return self.screen[row * COLS * 2 + 1:(row + 1) * COLS * 2:2]

    def text(self, row):
        return self.chars(row).decode("cp437")

    def lines(self):
        """All rows as text, trailing blanks removed."""
        return [self.text(r).rstrip() for r in range(ROWS)]

    def find(self, needle):
        """(row, column) of the first occurrence of needle (str) on screen, or None."""
        for r in range(ROWS):
            c = self.text(r).find(needle)
            if c >= 0:
                return r, c
        return None

    def attr_at(self, row, col, n=1):
        """The set of attributes of n cells from (row, col)."""
        return set(self.attrs(row)[col:col + n])

    def dump(self):
        """The screen as text, with each row's attributes below it in hex digits."""
        out = []
        for r in range(ROWS):
            t = self.text(r).rstrip()
            out.append(f"{r:2}|{t}")
            if t:
                out.append("  |" + "".join(f"{a:x}"[-1] for a in self.attrs(r)[:len(t)]))
        out.append(f"cursor {self.cursor}, exit code {self.exit_code}")
        return "\n".join(out)


def _assemble(name, out_dir):
    src = os.path.join(HERE, name + ".asm")
    dst = os.path.join(out_dir, name.upper() + ".COM")
    subprocess.run(["nasm", "-f", "bin", "-o", dst, src], check=True)


_CONF = """\
[sdl]
fullscreen=false
output=surface
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
aspect=false
[cpu]
core=normal
cputype=auto
cycles=fixed {cycles}
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems={ems}
umb=true
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
mount c "{c}"
mount d "{d}"
d:
RUN.BAT
"""


# The program that puts DOS into each mode, DOSBox's EMS setting there, and
# what PROBE must then say.
MODES = {"real": (None, "true", "REAL"), "vcpi": ("vcpion", "true", "V86"),
         "v86mon": ("v86mon", "false", "V86")}


def default_mode():
    """The mode runs are made in when none is asked for."""
    m = os.environ.get("ZORAX_DOS_MODE") or "real"
    if m not in MODES:
        raise ValueError(f"ZORAX_DOS_MODE={m}: not one of {', '.join(MODES)}")
    return m


def run(command, files=None, keys=None, tools=None, trace=False, workdir=None,
        timeout=60, cycles=60000, keep=False, dirs=(), setup=(), mode=None):
    """Runs command (a DOS command line) in C:\\ and returns a DosResult.

    files: {dos_name: bytes or host path} placed in C:\\ before the run.
    dirs: names of empty folders to make in C:\\ (to stand in a file's way).
    setup: DOS commands run first, before the screen is cleared (for
           instance "LOADFIX -560" to leave the program little memory).
    tools: {dos_name: bytes or host path} placed in D:\\ (on the PATH).
    keys: characters (str) or key words (list of int, scan << 8 | char) put
          into the BIOS keyboard buffer just before the program starts.
    mode: "real", "vcpi" or "v86mon" (see above); None for default_mode().
    trace: log the program's file services (DosResult.trace).
    workdir: where to make the run's folders (a fresh temporary one if None);
             keep=True leaves a temporary one in place.
    Raises DosError when DOSBox does not finish within timeout seconds, or
    when DOS did not run in the mode asked for.
    """
    mode = mode or default_mode()
    switch, ems, probe_says = MODES[mode]
    own = workdir is None
    base = tempfile.mkdtemp(prefix="dosrun-") if own else workdir
    try:
        c = os.path.join(base, "c")
        d = os.path.join(base, "d")
        home = os.path.join(base, "home")
        for p in (c, d, home):
            if os.path.exists(p):
                shutil.rmtree(p)
            os.makedirs(p)
        for folder, items in ((c, files), (d, tools)):
            for name, data in (items or {}).items():
                dst = os.path.join(folder, name)
                if isinstance(data, (bytes, bytearray)):
                    with open(dst, "wb") as f:
                        f.write(data)
                else:
                    shutil.copyfile(data, dst)
        for name in dirs:
            os.makedirs(os.path.join(c, name))
        for helper in ("scrdump", "keys", "trace21", "probe") + ((switch,) if switch else ()):
            _assemble(helper, d)

        bat = ["@echo off", "set PATH=D:\\;Z:\\", "c:", "cd \\"]
        if switch:
            bat.append(f"D:\\{switch.upper()}.COM")
        # (DOSBox's shell opens an IF's redirection whether or not it holds,
        # so the answer goes into a variable.)
        bat += ["D:\\PROBE.COM", "set MODE=REAL", "if errorlevel 1 set MODE=V86", *setup, "cls"]
        if trace:
            bat.append("D:\\TRACE21.COM")
        if keys:
            with open(os.path.join(d, "KEYS.DAT"), "wb") as f:
                f.write(_key_words(keys))
            bat.append("D:\\KEYS.COM D:\\KEYS.DAT")
        bat.append(command)
        bat += [f"if errorlevel {n} set RC={n}" for n in range(256)]
        bat.append("D:\\SCRDUMP.COM D:\\SCREEN.DAT")
        if trace:
            bat.append("D:\\TRACE21.COM D:\\TRACE.DAT")
        bat += ["echo %RC%> D:\\RC.TXT", "echo %MODE%> D:\\MODE.TXT", "exit"]
        with open(os.path.join(d, "RUN.BAT"), "wb") as f:
            f.write("\r\n".join(bat).encode("cp437") + b"\r\n")
        conf = os.path.join(base, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(_CONF.format(cycles=cycles, c=c, d=d, ems=ems))

        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        try:
            proc = subprocess.run(
                ["timeout", "-k", "5", str(timeout), "dosbox", "-conf", conf, "-exit"],
                env=env, cwd=base, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, timeout=timeout + 15)
        except subprocess.TimeoutExpired:
            raise DosError(f"DOSBox did not end: {command}")
        log = proc.stdout.decode("latin-1")
        if proc.returncode == 124:
            raise DosError(f"timed out after {timeout}s: {command}\n{log}")

        def result(name):
            for n in os.listdir(d):
                if n.upper() == name:
                    with open(os.path.join(d, n), "rb") as f:
                        return f.read()
            raise DosError(f"no {name} after {command!r} (DOSBox exit {proc.returncode})\n{log}")

        said = result("MODE.TXT").decode().strip()
        if said != probe_says:
            raise DosError(f"asked for {mode} mode, PROBE says {said}: {command}\n{log}")
        rc = int(result("RC.TXT").decode().strip())
        raw = result("SCREEN.DAT")
        if len(raw) != ROWS * COLS * 2 + 2:
            raise DosError(f"screen dump of {len(raw)} bytes")
        screen, cursor = raw[:4000], (raw[4000], raw[4001])
        records = None
        if trace:
            t = result("TRACE.DAT")
            n = int.from_bytes(t[:2], "little")
            if t[2]:
                raise DosError("the trace overflowed")
            records = [TraceRecord(t[3 + i * REC:3 + (i + 1) * REC]) for i in range(n)]
            for i, rec in enumerate(records):   # what follows is the harness's own
                if rec.service == "create" and rec.name.upper() == "D:\\SCREEN.DAT":
                    del records[i:]
                    break
        out = {}
        for n in sorted(os.listdir(c)):
            p = os.path.join(c, n)
            if os.path.isfile(p):
                with open(p, "rb") as f:
                    out[n] = f.read()
        return DosResult(rc, out, screen, cursor, records, log)
    finally:
        if own and not keep:
            shutil.rmtree(base, ignore_errors=True)


def main(argv):
    ap = argparse.ArgumentParser(description="Run a DOS program in headless DOSBox.")
    ap.add_argument("--file", action="append", default=[], help="host file to put in C:\\")
    ap.add_argument("--tool", action="append", default=[], help="host file to put in D:\\")
    ap.add_argument("--keys", help="characters to stuff into the keyboard buffer")
    ap.add_argument("--trace", action="store_true", help="print the traced file services")
    ap.add_argument("--setup", action="append", default=[], help="DOS command to run first")
    ap.add_argument("--dir", help="folder for the run (kept)")
    ap.add_argument("--timeout", type=int, default=60)
    ap.add_argument("--mode", choices=sorted(MODES), help="CPU mode (default: $ZORAX_DOS_MODE or real)")
    ap.add_argument("command", nargs="+")
    a = ap.parse_args(argv)
    files = {os.path.basename(p).upper(): p for p in a.file}
    tools = {os.path.basename(p).upper(): p for p in a.tool}
    r = run(" ".join(a.command), files=files, tools=tools, keys=a.keys, trace=a.trace,
            workdir=a.dir, timeout=a.timeout, setup=a.setup, mode=a.mode)
    print(r.dump())
    for rec in r.trace or []:
        print(rec)
    for n, data in r.files.items():
        print(f"{n:14} {len(data):8}")
    return r.exit_code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
