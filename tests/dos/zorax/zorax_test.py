#!/usr/bin/env python3
"""The DOS archiver, zorax.exe, run in DOSBox.

  zorax_test.py [unittest arguments]      e.g. zorax_test.py Commands

Environment: ZORAX_DOS_EXE (the DOS image) and ZORAX_DOS_MAP (its link map),
ZORAX_EXE (the POSIX build, for the cross-build checks), ZORAX_SMALL_PARTS_EXE
(its test build that stores a file of more than three pieces as several
entries), ZORAX_SOURCE_DIR.
Exits 77 (skipped) when DOSBox or NASM is missing; the Bochs checks skip
alone when Bochs is missing.
"""
import concurrent.futures
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import dosrun  # noqa: E402
import zrx  # noqa: E402

SOURCE_DIR = os.environ.get("ZORAX_SOURCE_DIR", os.path.join(HERE, "..", "..", ".."))
DOS_DIR = os.path.join(SOURCE_DIR, "src", "platform", "dos")
DOS_EXE = os.environ.get("ZORAX_DOS_EXE")
DOS_MAP = os.environ.get("ZORAX_DOS_MAP")
POSIX_EXE = os.environ.get("ZORAX_EXE")
SMALL_PARTS_EXE = os.environ.get("ZORAX_SMALL_PARTS_EXE")
STUB_BIN = os.environ.get("ZORAX_STUB_BIN")

GREEN, CYAN, GREY, LCYAN, LRED, YELLOW, WHITE = 2, 3, 7, 11, 12, 14, 15
MESSAGES = {0: ("Everything went O.k.", GREEN), 1: ("Error(01): Wrong number of arguments.", LRED),
            2: ("Error(02): Cannot open file.", LRED), 3: ("Error(03): Cannot create file.", LRED),
            5: ("Error(05): Unknown format or damaged file.", LRED),
            6: ("Error(06): No files found.", LRED),
            100: ("Error(100): Program aborted by the user request.", LRED)}
BANNER_ROWS = 10          # rows 0..9: the blank row, the frame, the edition and hint lines

# Fixed dates for the fixtures (even seconds: DOS keeps two-second units).
STAMP = 1215177920        # 2008-07-04 13:25:20 UTC
os.environ["TZ"] = "UTC"  # the POSIX build and DOSBox both read local time


# dosrun copies host files without their dates; the fixtures' dates matter
# here (the archive records them), so its copies keep them.
dosrun.shutil = type(sys)("shutil_keeping_dates")
dosrun.shutil.__dict__.update(shutil.__dict__)
dosrun.shutil.copyfile = lambda src, dst, **kw: shutil.copy2(src, dst)


def exe():
    with open(DOS_EXE, "rb") as f:
        return f.read()


def run(command, files=None, **kw):
    files = dict(files or {})
    files.setdefault("ZORAX.EXE", DOS_EXE)
    return dosrun.run(command, files=files, **kw)


def run_all(jobs):
    """dosrun.run for each job (a dict of run()'s arguments), in parallel."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, len(jobs))) as ex:
        return list(ex.map(lambda j: run(**j), jobs))


def check_image_symbols():
    """The link map's symbols, as the image check reads them."""
    sys.path.insert(0, DOS_DIR)
    import check_image
    with open(DOS_MAP) as f:
        return check_image.symbols(f.read())


def pct(part, whole):
    return 100 if whole == 0 else part * 100 // whole


def thousands(n):
    return f"{n:,}"


def entries(archive):
    """[(name, attr, size, date, time, packed, stored)] of a sound archive;
    packed counts payload bytes, stored counts block headers too."""
    p = archive.find(zrx.SIGNATURE) + 18
    out = []
    while p < len(archive):
        name, attr, size, date, time = struct.unpack_from("<13sBIHH", archive, p)
        p += 22
        packed = stored = 0
        for _ in range(size // zrx.PIECE + 1):   # the last piece is short, maybe empty
            method, n = struct.unpack_from("<BH", archive, p)
            p += 3 + n
            packed += n
            stored += 3 + n
        out.append((name.split(b"\0")[0].decode(), attr, size, date, time, packed, stored))
    return out


def fixture():
    """Files of a small folder: text that packs, random data that does not
    (two blocks), a file of exactly one piece (closed by an empty block), an
    empty file, and a file that *.TXT leaves out."""
    import random
    rnd = random.Random(8)
    text = b"".join(b"Line %05d of the DOS fixture: the quick brown fox.\r\n" % i for i in range(900))
    return {
        "ALPHA.TXT": text,
        "BETA.TXT": bytes(rnd.getrandbits(8) for _ in range(70000)),
        "GAMMA.TXT": (text * 3)[:zrx.PIECE],
        "EMPTY.TXT": b"",
        "NOTE.DOC": b"not a text file\r\n",
    }


def write_folder(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        p = os.path.join(folder, name)
        with open(p, "wb") as f:
            f.write(data)
        os.utime(p, (STAMP, STAMP))


class Screen:
    """Row checks on a DosResult: text and the attribute of every cell.
    Rows count from base, the row of the heading when one is given (a long
    output has scrolled the banner away)."""

    def __init__(self, case, result, heading=None):
        self.case, self.r, self.base = case, result, 0
        if heading is not None:
            at = result.find(heading)
            case.assertIsNotNone(at, result.dump())
            case.assertEqual(at[1], 0)
            self.base = at[0]

    def row(self, n, *pieces):
        """pieces: (text, attribute) in order from column 0; the rest of the
        row must be blank."""
        n += self.base
        text = "".join(t for t, _ in pieces)
        self.case.assertEqual(self.r.text(n).rstrip(), text.rstrip(), f"row {n}\n{self.r.dump()}")
        attrs = bytes(a for t, a in pieces for _ in t)
        self.case.assertEqual(self.r.attrs(n)[:len(text)], attrs, f"attributes of row {n}\n{self.r.dump()}")

    def closing(self, first, status):
        """The completion's lines: two line ends, the message, " " in grey."""
        msg, attr = MESSAGES[status]
        self.row(first, ("", 0))
        self.row(first + 1, ("", 0))
        self.row(first + 2, (msg, attr))
        self.case.assertEqual(self.r.cursor, (min(24, self.base + first + 4), 0), self.r.dump())
        self.case.assertEqual(self.r.exit_code, status, self.r.dump())


def table_rows(archive, version=251):
    """The view table of a plain archive listed with *.*, as (text, attr) pieces per row."""
    widths = (14, 15, 15, 5, 8, 8, 6)

    def border(left, mid, right):
        return [(left + mid.join("─" * w for w in widths) + right, GREY)]

    def cells(values):
        out = []
        for v in values:
            out += [("│", GREY), (v, WHITE)]
        return out + [("│", GREY)]

    ver = f" {version // 100}.{version % 100:02} "
    rows = [border("┌", "┬", "┐"),
            [("│", GREY), ("     Name     ", YELLOW), ("│", GREY), ("      Size     ", YELLOW),
             ("│", GREY), ("     Packed    ", YELLOW), ("│", GREY), ("Ratio", YELLOW),
             ("│", GREY), ("  Date  ", YELLOW), ("│", GREY), ("  Time  ", YELLOW),
             ("│", GREY), (" Ver. ", YELLOW), ("│", GREY)],
            border("├", "┼", "┤")]
    total = packed_total = 0
    files = [e for e in entries(archive) if "." in e[0]]
    for name, _, size, date, time, packed, _ in files:
        ratio = 100 if size == 0 else min(100, max(1, packed * 100 // size))
        d = f"{date & 31:02}/{(date >> 5) & 15:02}/{((date >> 9) + 80) % 100:02}"
        t = f"{time >> 11:02}:{(time >> 5) & 63:02}:{(time & 31) * 2:02}"
        rows.append(cells([f" {name:>12} ", f" {thousands(size):>13} ", f" {thousands(packed):>13} ",
                           f" {ratio:3}%", d, t, ver]))
        total += size
        packed_total += packed
    ratio = 100 if total == 0 else min(100, max(1, packed_total * 100 // total))
    rows.append(border("├", "┼", "┤"))
    rows.append(cells([f" {len(files):<6} files ", f" {thousands(total):>13} ",
                       f" {thousands(packed_total):>13} ", f" {ratio:3}%", " " * 8, " " * 8, ver]))
    rows.append(border("└", "┴", "┘"))
    return rows


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Commands(unittest.TestCase):
    """A DOCS *.TXT, V DOCS, T DOCS and X DOCS in an empty folder: the same
    bytes come back, with every line of each screen checked."""

    @classmethod
    def setUpClass(cls):
        cls.files = fixture()
        with tempfile.TemporaryDirectory() as tmp:
            write_folder(tmp, cls.files)
            cls.add = run("ZORAX A DOCS *.TXT", files={n: os.path.join(tmp, n) for n in cls.files})
        cls.archive = cls.add.files.get("DOCS.ZRX", b"")
        jobs = [dict(command=c, files={"DOCS.ZRX": cls.archive}, trace=t)
                for c, t in (("ZORAX V DOCS", False), ("ZORAX T DOCS", False), ("ZORAX X DOCS", True))]
        cls.view, cls.test, cls.extract = run_all(jobs)

    def test_add(self):
        s = Screen(self, self.add, "Packing *.TXT to DOCS.ZRX")
        self.assertEqual(s.base, BANNER_ROWS + 1)
        s.row(-1, ("", 0))
        s.row(0, ("Packing *.TXT to DOCS.ZRX", WHITE))
        found = entries(self.archive)
        self.assertEqual([e[0] for e in found], ["ALPHA.TXT", "BETA.TXT", "EMPTY.TXT", "GAMMA.TXT"])
        for i, (name, attr, size, date, time, _, stored) in enumerate(found):
            s.row(2 + i, (f"Compressed  {name:<12} ", GREY), (f"({pct(stored, size):3}%)", GREEN))
            self.assertEqual(size, len(self.files[name]))
            self.assertEqual((date, time), (0x38E4, 0x6B2A), name)   # 2008-07-04 13:25:20
            self.assertEqual(attr & 0x20, 0x20, name)
        s.closing(2 + len(found), 0)
        # BETA does not pack: stored, 3 bytes a piece; the piece of exactly
        # 65400 bytes is closed by an empty block; the empty file is one.
        by = {e[0]: e for e in found}
        self.assertEqual(by["BETA.TXT"][6], 70000 + 6)
        self.assertLess(by["ALPHA.TXT"][5], len(self.files["ALPHA.TXT"]) // 2)
        self.assertEqual(by["EMPTY.TXT"][6], 3)
        self.assertTrue(self.archive.endswith(b"\0\0\0"))

    def test_view_table(self):
        s = Screen(self, self.view, "Displaying *.* in DOCS.ZRX")
        s.row(0, ("Displaying *.* in DOCS.ZRX", WHITE))
        rows = table_rows(self.archive)
        for i, pieces in enumerate(rows):
            s.row(2 + i, *pieces)
        s.closing(2 + len(rows), 0)

    def test_test(self):
        s = Screen(self, self.test, "Testing *.* in DOCS.ZRX")
        s.row(0, ("Testing *.* in DOCS.ZRX", WHITE))
        names = [e[0] for e in entries(self.archive)]
        for i, name in enumerate(names):
            s.row(2 + i, (f"Checked  {name:<12} ", GREY), ("OK", GREEN))
        s.closing(2 + len(names), 0)

    def test_extract(self):
        r = self.extract
        s = Screen(self, r, "Unpacking *.* from DOCS.ZRX")
        s.row(0, ("Unpacking *.* from DOCS.ZRX", WHITE))
        found = entries(self.archive)
        for i, (name, _, size, _, _, packed, _) in enumerate(found):
            s.row(2 + i, (f"Decompressed  {name:<12} ", GREY), (f"({pct(packed, size):3}%)", GREEN))
        s.closing(2 + len(found), 0)
        for name in ("ALPHA.TXT", "BETA.TXT", "GAMMA.TXT", "EMPTY.TXT"):
            self.assertEqual(r.files.get(name), self.files[name], name)
        self.assertNotIn("NOTE.DOC", r.files)
        # DOS was told the stored attributes and the stored date and time.
        creates = {t.name: t.cx for t in r.trace if t.service == "create"}
        stamps = [(t.dx, t.cx) for t in r.trace if t.service == "settime"]
        self.assertEqual(sorted(creates), sorted(e[0] for e in found))
        self.assertEqual(set(creates.values()), {0x20})
        self.assertEqual(stamps, [(0x38E4, 0x6B2A)] * len(found))


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Errors(unittest.TestCase):
    """Exit codes and closing messages of the failures, one DOSBox run each."""

    def test_statuses(self):
        good = zrx.header() + zrx.record(b"A.TXT", 2) + b"\0\2\0hi"
        cases = [  # (command, files, dirs, status)
            ("ZORAX", {}, (), 1),
            ("ZORAX V", {}, (), 1),
            ("ZORAX Q ARCH", {}, (), 1),
            ("ZORAX B", {}, (), 1),
            ("ZORAX V NOSUCH", {}, (), 2),
            ("ZORAX T NOSUCH.ZRX", {}, (), 2),
            ("ZORAX X JUNK.BIN", {"JUNK.BIN": b"no signature here" * 100}, (), 5),
            ("ZORAX V NEWER", {"NEWER.ZRX": zrx.header(300) + zrx.record(b"A.TXT", 0) + b"\0\0\0"}, (), 5),
            ("ZORAX T BROKEN", {"BROKEN.ZRX": zrx.header() + zrx.record(b"A.TXT", 2) + b"\2\2\0hi"}, (), 5),
            ("ZORAX X GOOD", {"GOOD.ZRX": good}, ("A.TXT",), 3),
            ("ZORAX A NEW *.XYZ", {"A.TXT": b"x"}, (), 6),
            ("ZORAX X GOOD *.DOC", {"GOOD.ZRX": good}, (), 6),
            # A chain cut short: the walk reads the next record's first bytes
            # as a block header and seeks back over them; the view counts
            # A.TXT's blocks and reports the one missing.
            ("ZORAX V SHORT", {"SHORT.ZRX": zrx.header() + zrx.record(b"A.TXT", 0)
                               + zrx.record(b"B.TXT", 0) + b"\0\0\0"}, (), 5),
        ]
        results = run_all([dict(command=c, files=f, dirs=d) for c, f, d, _ in cases])
        for (command, _, _, status), r in zip(cases, results):
            with self.subTest(command=command):
                msg, attr = MESSAGES[status]
                at = r.find(msg)
                self.assertIsNotNone(at, r.dump())
                self.assertEqual(r.attr_at(at[0], 0, len(msg)), {attr})
                self.assertEqual(r.exit_code, status, r.dump())
                self.assertEqual(r.cursor, (at[0] + 2, 0))
        # The add that found nothing leaves its header behind.
        self.assertEqual(results[10].files.get("NEW.ZRX"), zrx.header())
        self.assertIsNotNone(results[12].find("│        A.TXT │             0 │"), results[12].dump())
        self.assertIsNotNone(results[12].find("│        B.TXT │             0 │"), results[12].dump())


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Prompts(unittest.TestCase):
    """The add command's questions, answered with keys in the BIOS buffer."""

    OVERWRITE = "Warning(01): File already exists. Overwrite (y/N)?"
    APPEND = "Warning(02): File already exists. Append (Y/n)?"

    def test_answers(self):
        old = zrx.header() + zrx.record(b"OLD.TXT", 3) + b"\0\3\0old"
        foreign = b"a text file, not an archive\r\n"
        new = {"NEW.TXT": b"new"}
        ctrl_c = [0x2E03]
        cases = [  # (name, archive file, keys, status, prompts seen)
            ("foreign, n", foreign, "n", 100, [self.OVERWRITE]),
            ("foreign, Enter", foreign, "\r", 100, [self.OVERWRITE]),
            ("foreign, Ctrl-C is a key", foreign, ctrl_c, 100, [self.OVERWRITE]),
            ("foreign, y", foreign, "y", 0, [self.OVERWRITE]),
            ("archive, Enter appends", old, "\r", 0, [self.APPEND]),
            ("archive, n then n", old, "nn", 100, [self.APPEND, self.OVERWRITE]),
            ("archive, N then Y replaces", old, "NY", 0, [self.APPEND, self.OVERWRITE]),
        ]
        jobs = [dict(command="ZORAX A0 ARCH *.TXT", files=dict(new, **{"ARCH.ZRX": a}), keys=k)
                for _, a, k, _, _ in cases]
        for (what, archive, _, status, _), r in zip(cases, run_all(jobs)):
            with self.subTest(what):
                s = Screen(self, r, "Packing *.TXT to ARCH.ZRX")
                # The prompt was wiped: its row is blank and output went on there.
                self.assertEqual(r.exit_code, status, r.dump())
                for line in r.lines():
                    self.assertNotIn("Warning", line)
                got = r.files["ARCH.ZRX"]
                if status == 100:
                    s.row(2, ("", 0))
                    s.closing(2, 100)
                    self.assertEqual(got, archive)
                    continue
                names = [e[0] for e in entries(got)]
                self.assertEqual(names, ["OLD.TXT", "NEW.TXT"] if what.startswith("archive, Enter")
                                 else ["NEW.TXT"])
                s.row(2, ("Compressed  NEW.TXT      ", GREY), ("(200%)", GREEN))


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Memory(unittest.TestCase):
    """Little memory left (DOSBox's LOADFIX holds the rest): the heap's
    blocks come from DOS, and what does not fit is reported."""

    @unittest.skipUnless(DOS_MAP, "ZORAX_DOS_MAP not set")
    def test_shortage(self):
        archive = zrx.header() + zrx.record(b"A.TXT", 2) + b"\0\2\0hi"
        files = {"A.TXT": b"x", "GOOD.ZRX": archive}
        banner = re.compile(r"\[DOS v5\.00; 640K/(\d+)K\]")
        # What the program needs (the map's figures, in KB): to be loaded at
        # all (PSP, image, bss and stack), and to run (with its heap).
        syms = check_image_symbols()
        load_k = (256 + syms["__file_size"] - 32 + syms["__min_paras"] * 16) / 1024
        keep_k = syms["__program_paras"] * 16 / 1024
        # The memory there is in this mode (a resident monitor takes some):
        # what the banner calls free once the program holds its own.
        r = run("ZORAX V GOOD", files=files)
        total_k = int(banner.search("\n".join(r.lines())).group(1)) + keep_k
        cases = [  # (KB held, command, status)
            (total_k - keep_k - 96, "ZORAX A NEW *.TXT", 4),   # two 65528-byte buffers do not fit
            (total_k - keep_k - 96, "ZORAX V GOOD", 0),        # one does
            (total_k - (load_k + keep_k) / 2, "ZORAX V GOOD", 4),   # loaded, but no room for its heap
        ]
        jobs = [dict(command=c, files=files, setup=[f"LOADFIX -{int(kb)}"]) for kb, c, _ in cases]
        for n, ((kb, command, status), r) in enumerate(zip(cases, run_all(jobs))):
            with self.subTest(kb=int(kb), command=command):
                self.assertEqual(r.exit_code, status, r.dump())
                if status == 4:
                    at = r.find("Error(04): Cannot allocate memory.")
                    self.assertIsNotNone(at, r.dump())
                self.assertNotIn("NEW.ZRX", r.files)
                m = banner.search("\n".join(r.lines()))
                if n == 2:
                    self.assertIsNone(m, r.dump())      # it ended before the banner
                else:
                    self.assertLess(int(m.group(1)), 2 * 65528 // 1024, r.dump())


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Screens(unittest.TestCase):
    """The banner's DOS line, the help menu, the information screen and the
    benchmark."""

    @classmethod
    def setUpClass(cls):
        jobs = [dict(command="ZORAX"),
                dict(command="zorax /? ignored words", keys="1x2x3x4x5x\x1b"),
                dict(command="ZORAX /?", keys="\x1b"),
                dict(command="ZORAX /*"),
                dict(command="ZORAX B C:", timeout=120),
                dict(command="ZORAX B Q:")]
        cls.plain, cls.help, cls.index, cls.info, cls.bench, cls.nodrive = run_all(jobs)

    def test_banner_system_line(self):
        r = self.plain
        m = re.match(r"Public Domain Version \[DOS v(\d+)\.(\d\d); (\d+)K/(\d+)K\]$", r.text(8).rstrip())
        self.assertIsNotNone(m, r.dump())
        self.assertEqual(m.group(1, 2, 3), ("5", "00", "640"))   # DOSBox reports DOS 5.0, 640 KB
        free = int(m.group(4))
        self.assertTrue(500 < free < 640, free)   # what is left above our 64 KB
        Screen(self, r).row(8, ("Public Domain Version ", CYAN), (r.text(8).rstrip()[22:], GREY))
        Screen(self, r).row(9, ("Type ZORAX /? if you need help and ZORAX /* for internal information.", LCYAN))

    def test_help_menu(self):
        # Every page opened with its key and left with another, then ESC:
        # the screen is the index alone, exactly as when ESC comes first, so
        # each page's clear wiped everything before it. The clear paints
        # blanks in grey, and the run ends with status 200.
        a, b = self.help, self.index
        self.assertEqual((a.exit_code, b.exit_code), (200, 200), a.dump())
        self.assertEqual(a.screen, b.screen, a.dump() + "\n" + b.dump())
        self.assertEqual(a.cursor, b.cursor)
        Screen(self, a).row(9, ("HELP MENU", WHITE))
        blank = [row for row in range(25) if not a.text(row).strip()]
        self.assertTrue(blank)
        for row in blank:
            self.assertEqual(set(a.attrs(row)), {GREY}, f"row {row}")

    def test_info_screen(self):
        r = self.info
        self.assertEqual(r.exit_code, 200, r.dump())
        text = "\n".join(r.lines())
        self.assertRegex(text, r"Memory model:\s+COMPACT")
        # The invocation path DOS gave (C:\ZORAX.EXE) opens the program itself.
        self.assertRegex(text, r"Executable size:\s+%s\b" % re.escape(thousands(len(exe()))))

    def test_benchmark(self):
        r = self.bench
        self.assertEqual(r.exit_code, 0, r.dump())
        labels = ["Compression speed:", "Decompression speed:", "Compression ratio:",
                  "Reading speed:", "Writting speed:"]
        for label in labels:
            at = r.find(label)
            self.assertIsNotNone(at, r.dump())
            row, col = at
            value = r.text(row)[col + 24:].rstrip()
            self.assertEqual(r.attr_at(row, col, len(label)), {GREY})
            self.assertEqual(r.attr_at(row, col + 24, len(value)), {GREEN}, r.dump())
            if "ratio" in label:
                self.assertRegex(value, r"^64000 / \d+ = \d+ %$")
            else:
                self.assertRegex(value, r"^[1-9]\d* Kb/Sec$")
            print(f"  DOSBox benchmark: {label} {value}", file=sys.stderr)
        self.assertIsNotNone(r.find("Benchmarking Disk I/O implementation (C:\\ZORAX.$$$)"))
        self.assertNotIn("ZORAX.$$$", r.files)

    def test_benchmark_missing_drive(self):
        r = self.nodrive
        self.assertEqual(r.exit_code, 0, r.dump())
        self.assertIsNotNone(r.find("Benchmarking Disk I/O implementation (Q:\\ZORAX.$$$)"))
        self.assertIsNone(r.find("Reading speed:"))


class ConsoleModel:
    """The console rules on an 80x25 screen of (character, attribute) cells:
    CR to column 0, LF down in the same column, BS left but not past column
    0, BEL unpainted, other bytes painted with a wrap past column 79, a
    scroll below row 24 (the new row blank in grey)."""

    def __init__(self, row):
        self.cells = [[(0x20, GREY)] * 80 for _ in range(25)]
        self.row, self.col = row, 0

    def down(self):
        if self.row < 24:
            self.row += 1
        else:
            self.cells = self.cells[1:] + [[(0x20, GREY)] * 80]

    def write(self, data, attr):
        for c in data:
            if c == 13:
                self.col = 0
            elif c == 10:
                self.down()
            elif c == 8:
                self.col = max(0, self.col - 1)
            elif c != 7:
                self.cells[self.row][self.col] = (c, attr)
                self.col += 1
                if self.col == 80:
                    self.col = 0
                    self.down()

    def check(self, case, result, first_row):
        for r in range(first_row, 25):
            got = list(zip(result.chars(r), result.attrs(r)))
            case.assertEqual(got, self.cells[r], f"row {r}\n{result.dump()}")
        case.assertEqual(result.cursor, (self.row, self.col), result.dump())


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Console(unittest.TestCase):
    """The console layer's rules on the DOS screen, driven through what the
    program prints: stored names with control bytes in the view table, and
    headings as wide as the screen and wider. Everything below the banner is
    compared cell by cell with a model of the rules."""

    NAMES = [b"AB\rC.TXT", b"AB\nC.TXT", b"ABCD\x08\x08X.T", b"\x08" * 9 + b".TX", b"A\x07B.TXT"]

    def expect(self, pattern, archive, name="CTRL.ZRX"):
        m = ConsoleModel(BANNER_ROWS)
        m.write(b"\r\nDisplaying " + pattern.encode() + b" in " + name.encode() + b"\r\n\r\n", WHITE)
        for pieces in table_rows(archive):
            for text, attr in pieces:
                m.write(text.encode("cp437"), attr)
            m.write(b"\r\n", GREY)
        m.write(b"\r\n\r\n", GREY)
        m.write(b"Everything went O.k.\r\n", GREEN)
        m.write(b" \r\n", GREY)
        return m

    def test_rules(self):
        archive = zrx.header() + b"".join(zrx.record(n, 0) + b"\0\0\0" for n in self.NAMES)
        plain = zrx.header() + zrx.record(b"A.TXT", 0) + b"\0\0\0"
        cases = [("control bytes in names", "*.*", archive),
                 ("a heading of exactly 80 columns", "*" * 55 + ".*", plain),   # 11 + 57 + 12
                 ("a heading that wraps", "*" * 70 + ".*", plain)]
        results = run_all([dict(command=f"ZORAX V CTRL.ZRX {p}", files={"CTRL.ZRX": a})
                           for _, p, a in cases])
        for (what, pattern, arc), r in zip(cases, results):
            with self.subTest(what):
                self.assertEqual(r.exit_code, 0, r.dump())
                self.expect(pattern, arc).check(self, r, BANNER_ROWS)
        row = results[1].find("Displaying")[0]
        self.assertEqual(len(results[1].text(row).rstrip()), 80)
        self.assertEqual(results[1].text(row + 1).strip(), "")   # the wrap, then CR LF


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Search(unittest.TestCase):
    """The directory search: DOS wildcards, the archive kept out of itself
    however it is spelled, and patterns with a folder."""

    def test_search(self):
        files = {"A.TXT": b"a" * 10, "B": b"b" * 20}
        cases = [  # (command, setup, archive, names stored)
            ("ZORAX A0 ARCH", (), "ARCH.ZRX", ["A.TXT", "B", "ZORAX.EXE"]),
            ("ZORAX A0 C:\\ARCH", (), "ARCH.ZRX", ["A.TXT", "B", "ZORAX.EXE"]),
            ("ZORAX A0 C:\\SUB\\..\\ARCH.ZRX *.*", (), "ARCH.ZRX", ["A.TXT", "B", "ZORAX.EXE"]),
            ("ZORAX A0 ARCH SUB\\*.TXT", ("MD SUB", "COPY A.TXT SUB\\INNER.TXT > NUL"),
             "ARCH.ZRX", ["INNER.TXT"]),
        ]
        jobs = [dict(command=c, files=files, setup=st, dirs=("SUB",) if "SUB" in c and not st else ())
                for c, st, _, _ in cases]
        for (command, _, archive, names), r in zip(cases, run_all(jobs)):
            with self.subTest(command=command):
                self.assertEqual(r.exit_code, 0, r.dump())
                got = entries(r.files[archive])
                self.assertEqual([e[0] for e in got], names, r.dump())
                sizes = {"A.TXT": 10, "B": 20, "INNER.TXT": 10, "ZORAX.EXE": len(exe())}
                self.assertEqual([e[2] for e in got], [sizes[n] for n in names])


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class Extraction(unittest.TestCase):
    """The DOS build's extract on hostile and failing entries: a device name
    is refused as hostile (no "Decompressed", no hang on PRN), and an existing
    file is replaced only by a complete entry."""

    def test_device_names(self):
        good, late = zrx.entry(b"GOOD.TXT", b"fine"), zrx.entry(b"LATE.TXT", b"late")
        names = [b"NUL.TXT", b"PRN", b"con", b"COM1.TXT", b"LPT9", b"CLOCK$", b"AUX."]
        results = run_all([dict(command="ZORAX X ARC", files={"ARC.ZRX": zrx.header() + good + zrx.entry(n, b"x") + late},
                                timeout=30) for n in names])
        for n, r in zip(names, results):
            with self.subTest(name=n):
                self.assertEqual(r.exit_code, 5, r.dump())
                self.assertIsNone(r.find("Decompressed  " + n.decode()), r.dump())
                self.assertEqual({k for k in r.files if k not in ("ARC.ZRX", "ZORAX.EXE")}, {"GOOD.TXT"})

    def test_totals_and_control_names(self):
        # Blocks that give more than the record says, and names with control
        # bytes: 5, a new file stays as written, an existing one as it was.
        good = zrx.entry(b"GOOD.TXT", b"fine")
        long_one = zrx.record(b"A.TXT", 10) + zrx.block(0, b"a" * 100)
        cases = [(long_one, {}, {"GOOD.TXT": b"fine", "A.TXT": b"a" * 100}),
                 (long_one, {"A.TXT": b"old"}, {"GOOD.TXT": b"fine", "A.TXT": b"old"}),
                 (zrx.entry(b"B\x1bX.TXT", b"esc"), {}, {"GOOD.TXT": b"fine"}),
                 (zrx.entry(b"C\x07.TXT", b"bel"), {}, {"GOOD.TXT": b"fine"})]
        for command in ("ZORAX X ARC", "ZORAX T ARC"):
            results = run_all([dict(command=command, files=dict({"ARC.ZRX": zrx.header() + good + e}, **old))
                               for e, old, _ in cases])
            for (_, old, after), r in zip(cases, results):
                with self.subTest(command=command, files=sorted(after)):
                    self.assertEqual(r.exit_code, 5, r.dump())
                    want = after if command.startswith("ZORAX X") else dict(old)
                    got = {k: v for k, v in r.files.items() if k not in ("ARC.ZRX", "ZORAX.EXE")}
                    self.assertEqual(got, want)

    def test_existing_file_kept_when_the_entry_fails(self):
        big = bytes(range(256)) * 300
        cut = zrx.record(b"OLD.TXT", 2 * zrx.PIECE + 10) + zrx.block(0, big[:zrx.PIECE])
        old = b"the user's file"
        cases = [(cut, 5, old), (cut + b"\x02\x05\x00hello", 5, old), (zrx.entry(b"OLD.TXT", b"new"), 0, b"new")]
        results = run_all([dict(command="ZORAX X ARC", files={"ARC.ZRX": zrx.header() + a, "OLD.TXT": old})
                           for a, _, _ in cases])
        for (_, status, after), r in zip(cases, results):
            self.assertEqual(r.exit_code, status, r.dump())
            self.assertEqual(r.files["OLD.TXT"], after)
            self.assertEqual(sorted(r.files), ["ARC.ZRX", "OLD.TXT", "ZORAX.EXE"])


def match_rows():
    """The rows of tests/data/match_rows.txt: (pattern, name, selected). A
    DOS command line cannot carry an empty pattern, so those rows are left
    out here (the unit test has them)."""
    rows = []
    with open(os.path.join(SOURCE_DIR, "tests", "data", "match_rows.txt"), encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = [x if x != '""' else "" for x in line.split()]
            if fields[0]:
                rows.append((fields[0], fields[1], int(fields[2])))
    return rows


def errorlevel_line(tag, selected_file, i):
    """Batch lines that append "<i> Y" to the file unless the program just
    run ended with 6 (no file found), then "<i> N"."""
    return [f"IF ERRORLEVEL 7 GOTO {tag}Y{i}", f"IF ERRORLEVEL 6 GOTO {tag}N{i}",
            f":{tag}Y{i}", f"ECHO {i} Y>> {selected_file}", f"GOTO {tag}E{i}",
            f":{tag}N{i}", f"ECHO {i} N>> {selected_file}", f":{tag}E{i}"]


@unittest.skipUnless(DOS_EXE and STUB_BIN, "ZORAX_DOS_EXE or ZORAX_STUB_BIN not set")
class Rule(unittest.TestCase):
    """What a pattern selects among stored names, in the stub and in the DOS
    build's readers, row by row of the matcher's table: each row's name is
    the one entry of an archive, and the row's pattern selects it when the
    run does not end with 6."""

    def test_table(self):
        rows = match_rows()
        names = sorted({n for _, n, _ in rows})
        with open(STUB_BIN, "rb") as f:
            stub = f.read()
        tools = {}
        for k, n in enumerate(names):
            archive = zrx.header() + zrx.entry(n.encode(), b"x")
            tools[f"A{k}.ZRX"] = archive
            tools[f"S{k}.EXE"] = stub + archive
        bat = []
        for i, (p, n, _) in enumerate(rows):
            k = names.index(n)
            # The stub extracts: a folder of its own for each row.
            bat += [f"MD W{i}", f"CD W{i}", f"D:\\S{k}.EXE {p} > NUL"]
            bat += errorlevel_line("S", "D:\\STUB.TXT", i)
            bat += ["CD \\", f"D:\\ZORAX.EXE T D:\\A{k}.ZRX {p} > NUL"]
            bat += errorlevel_line("T", "D:\\TEST.TXT", i)
        tools["ALL.BAT"] = ("\r\n".join(bat) + "\r\n").encode()
        tools["ZORAX.EXE"] = DOS_EXE
        with tempfile.TemporaryDirectory() as work:
            dosrun.run("CALL D:\\ALL.BAT", tools=tools, workdir=work, timeout=240)
            d = os.path.join(work, "d")
            got = {}
            for what in ("STUB", "TEST"):
                with open(os.path.join(d, what + ".TXT"), "rb") as f:
                    got[what] = dict(line.split() for line in f.read().decode("ascii").splitlines() if line.strip())
        for i, (p, n, selected) in enumerate(rows):
            with self.subTest(pattern=p, name=n):
                want = "Y" if selected else "N"
                self.assertEqual(got["STUB"].get(str(i)), want, "the stub")
                self.assertEqual(got["TEST"].get(str(i)), want, "the DOS build's test command")


# Names and patterns for the DOS build's add, which selects by DOS's own
# directory search. Left out: patterns whose parts DOS cuts to 8 and 3
# characters or that hold two points.
SEARCH_NAMES = ["A", "AB", "A.TX", "A.B", "ABC", "ABC.TXT", "ABCD", "README", "README.TXT",
                "README.1ST", "AB.TXT", "ABCDEFGH.TXT", "X.Y", "B.DOC", "A.BX", "ABC.BX", "ABC.CX",
                "A.TXT", "XYZ.TXT", "A.T"]
SEARCH_PATTERNS = [
    "*.*", "*", "*.TXT", "*.T", "*.T*", "A*", "A*.B?", "A*Z.TXT", "*A.TXT", "*X", "READ*.*", "*.",
    "A.*", "?.TXT", "??.TXT", "A?B", "A?C", "?", "?*", "????????.???", "ABC", "ABCD", "A?", "*.???",
    "A??", "*.?", "*.X", "A.", "A.B", "a.txt", "A*B", "*B", "?B", "A?.*", "A.?", "A.??", "A.???",
    "*.TX", "*.TX?", "AB*", "AB*.", "*?", "??", "A.*?", "A.?*", "*.?X", "A*.*", "**", "?.?", "*.?*",
    ".TXT", "readme.t?t"]


def generated_search_cases(seed, names, patterns):
    """More 8.3 names and patterns (parts of at most 8 and 3 characters, one
    point at most), drawn from a small alphabet so that they meet often."""
    import random
    rnd = random.Random(seed)
    upper = set(SEARCH_NAMES)
    out_names = []
    while len(out_names) < names:
        base = "".join(rnd.choice("AB1") for _ in range(rnd.randint(1, 8)))
        ext = "".join(rnd.choice("AB1") for _ in range(rnd.randint(0, 3)))
        n = base + ("." + ext if ext else "")
        if n not in upper:
            upper.add(n)
            out_names.append(n)
    out_pats = []
    for _ in range(patterns):
        base = "".join(rnd.choice("AB1??*") for _ in range(rnd.randint(0, 8)))
        ext = "".join(rnd.choice("AB1??*") for _ in range(rnd.randint(0, 3)))
        p = base + ("." + ext if ext or rnd.random() < 0.3 else "")
        out_pats.append(p or "?")
    return out_names, out_pats


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class DosSearch(unittest.TestCase):
    """The DOS build's add selects what DOS's own search (INT 21h AH=4Eh/4Fh)
    delivers, for a table of names and patterns and a seeded generated set,
    in one DOSBox run."""

    def test_add_selects_as_dos_does(self):
        extra_names, extra_pats = generated_search_cases(1415, 16, 40)
        names = SEARCH_NAMES + extra_names
        pats = SEARCH_PATTERNS + extra_pats
        bat = ["D:\\FIND21.COM"]
        bat += [f"D:\\ZORAX.EXE A0 D:\\P{i}.ZRX {p} > NUL" for i, p in enumerate(pats)]
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["nasm", "-f", "bin", "-o", os.path.join(work, "FIND21.COM"),
                            os.path.join(os.path.dirname(HERE), "find21.asm")], check=True)
            tools = {"FIND21.COM": os.path.join(work, "FIND21.COM"), "ZORAX.EXE": DOS_EXE,
                     "PATS.TXT": "".join(p + "\r\n" for p in pats).encode(),
                     "ALL.BAT": ("\r\n".join(bat) + "\r\n").encode()}
            run_dir = os.path.join(work, "run")
            os.makedirs(run_dir)
            dosrun.run("CALL D:\\ALL.BAT", files={n: n.encode() for n in names},
                       tools=tools, workdir=run_dir, timeout=240)
            d = os.path.join(run_dir, "d")
            with open(os.path.join(d, "FOUND.TXT"), "rb") as f:
                lines = f.read().decode("cp437").split("\r\n")
            dos_add = []
            for i in range(len(pats)):
                path = os.path.join(d, f"P{i}.ZRX")
                got = set()
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        got = {e[0].upper() for e in entries(f.read())}
                dos_add.append(got)
        self.assertGreaterEqual(len(lines), len(pats), lines)
        self.assertEqual(dos_add[SEARCH_PATTERNS.index("*.*")], set(names))
        for i, p in enumerate(pats):
            with self.subTest(pattern=p):
                dos = set(lines[i].split())
                self.assertFalse(any(x.startswith("!") for x in dos), lines[i])
                self.assertEqual(dos_add[i], dos, "the DOS build's add")


@unittest.skipUnless(DOS_EXE and POSIX_EXE, "ZORAX_DOS_EXE or ZORAX_EXE not set")
class CrossBuild(unittest.TestCase):
    """The DOS and POSIX builds write the same archive bytes for the same
    folder, and each reads the other's archives."""

    def posix(self, folder, *args):
        return subprocess.run([POSIX_EXE, *args], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def test_same_bytes_both_ways(self):
        files = fixture()
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            write_folder(src, files)
            cases = [("A", "DOCS.ZRX"), ("A0", "PLAIN.ZRX"), ("A", "DEMO.EXE")]
            dos = run_all([dict(command=f"ZORAX {cmd} {name} *.TXT",
                                files={n: os.path.join(src, n) for n in files})
                           for cmd, name in cases])
            for (cmd, name), r in zip(cases, dos):
                with self.subTest(cmd=cmd, name=name):
                    p = self.posix(src, cmd, name, "*.TXT")
                    self.assertEqual(p.returncode, 0, p.stderr.decode("latin-1"))
                    with open(os.path.join(src, name), "rb") as f:
                        mine = f.read()
                    os.unlink(os.path.join(src, name))
                    self.assertEqual(r.exit_code, 0, r.dump())
                    # The same records and blocks; the POSIX build adds its names table.
                    self.assertEqual(r.files[name], zrx.without_table(mine))

            # The DOS build extracts the POSIX archive, the POSIX build the DOS one.
            p = self.posix(src, "A", "FROMPOSX.ZRX", "*.TXT")
            self.assertEqual(p.returncode, 0)
            with open(os.path.join(src, "FROMPOSX.ZRX"), "rb") as f:
                posix_archive = f.read()
            r = run("ZORAX X FROMPOSX", files={"FROMPOSX.ZRX": posix_archive})
            self.assertEqual(r.exit_code, 0, r.dump())
            # The POSIX run's names table is passed over, not extracted.
            self.assertNotIn(zrx.TABLE, {n.upper() for n in r.files})
            out = os.path.join(tmp, "out")
            os.makedirs(out)
            with open(os.path.join(out, "DOCS.ZRX"), "wb") as f:
                f.write(dos[0].files["DOCS.ZRX"])
            p = self.posix(out, "X", "DOCS.ZRX")
            self.assertEqual(p.returncode, 0, p.stderr.decode("latin-1"))
            for name in ("ALPHA.TXT", "BETA.TXT", "GAMMA.TXT", "EMPTY.TXT"):
                self.assertEqual(r.files[name], files[name], name)
                with open(os.path.join(out, name), "rb") as f:
                    self.assertEqual(f.read(), files[name], name)
                # Both give the extracted files their stored date back.
                self.assertEqual(int(os.stat(os.path.join(out, name)).st_mtime), STAMP)


    @unittest.skipUnless(SMALL_PARTS_EXE, "ZORAX_SMALL_PARTS_EXE not set")
    def test_entries_of_a_long_file_are_files(self):
        """A file the POSIX build stores as several entries is several files
        to the DOS build and to the self-extractor: each entry under its
        record name, the names table passed over, and the entries in order
        are the file."""
        import random
        data = random.Random(22).randbytes(9 * zrx.PIECE + 1000)   # four entries of three pieces
        with tempfile.TemporaryDirectory() as src:
            write_folder(src, {"BIG.BIN": data, "NOTE.TXT": b"beside it\r\n"})
            made = {}
            for name in ("PARTS.ZRX", "PARTS.EXE"):
                p = subprocess.run([SMALL_PARTS_EXE, "A", name, "BIG.BIN", "NOTE.TXT"], cwd=src,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stdout.decode("latin-1"))
                with open(os.path.join(src, name), "rb") as f:
                    made[name] = f.read()
        parts = [e[0].upper() for e in entries(made["PARTS.ZRX"]) if e[0].startswith("BIG")]
        self.assertEqual(len(parts), 4)
        x, t, sfx = run_all([dict(command="ZORAX X PARTS", files={"PARTS.ZRX": made["PARTS.ZRX"]}),
                             dict(command="ZORAX T PARTS", files={"PARTS.ZRX": made["PARTS.ZRX"]}),
                             dict(command="PARTS.EXE", files={"PARTS.EXE": made["PARTS.EXE"]})])
        self.assertEqual(t.exit_code, 0, t.dump())
        for r in (x, sfx):
            self.assertEqual(r.exit_code, 0, r.dump())
            self.assertEqual(b"".join(r.files[n] for n in parts), data)
            self.assertEqual(r.files["NOTE.TXT"], b"beside it\r\n")
            self.assertNotIn("BIG.BIN", r.files)
            self.assertNotIn(zrx.TABLE, r.files)


# What generated trees are made of: names DOS cannot create as they are
# (long ones sharing a prefix, UTF-8, several points or a leading one,
# blanks and , ; = [ ] +, device names, the names table's own name), DOS
# names that clash with an alias or, by case only, with each other, and
# DOS names of every odd character DOS allows.
TREE_LEAVES = ["longname_shared_prefix_", "longna~1", "caf\u00e9_", "\u65e5\u672c_", "a.b.c.", ".hidden_",
               "my file ", "x,y;z=[1]+", "CON", "con", "nul.txt", "LPT1.log", "aux", "com3", "CLOCK$",
               "Twin", "twin", "README", "summary2", "notes.", "Mixed.Case.Name", "ZRXNAMES", "!#$%&'()",
               "-@^_`{}~"]
TREE_FOLDERS = ["src", "Docs", "d\u00e9j\u00e0 vu", "a.b", ".config", "deep"]


def generate_tree(root, seed, count):
    """count files in folders below root, drawn from seed: {path: bytes},
    "/" between parts. Empty files and sizes at and around multiples of the
    piece size; text that packs and noise that does not."""
    import random
    rnd = random.Random(seed)
    made = {}
    while len(made) < count:
        parts = [rnd.choice(TREE_FOLDERS) + ("" if rnd.randrange(3) else str(rnd.randrange(3)))
                 for _ in range(rnd.choice((0, 0, 1, 2, 3)))]
        leaf = rnd.choice(TREE_LEAVES)
        if rnd.randrange(4):
            leaf += str(rnd.randrange(50))
        if rnd.randrange(2):
            leaf += rnd.choice((".txt", ".TXT", ".c"))
        path = "/".join(parts + [leaf])
        # A file where a folder of that name is wanted, or the other way round.
        if path in made or any("/".join(parts[:i]) in made for i in range(1, len(parts) + 1)) \
                or any(p.startswith(path + "/") for p in made):
            continue
        kind = rnd.randrange(6)
        size = (0 if kind == 0 else zrx.PIECE * rnd.randint(1, 2) + rnd.choice((-1, 0, 0, 1)) if kind == 1
                else rnd.randrange(3000))
        if rnd.randrange(2):
            data = rnd.randbytes(size)
        else:
            data = b"".join(b"%d: a line of the tree's text\r\n" % i for i in range(size // 20 + 1))[:size]
        made[path] = data
        full = os.path.join(root, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    return made


def screen_of(raw):
    """A screen dump of SCRDUMP.COM (made in a batch of one's own) as a DosResult."""
    return dosrun.DosResult(None, {}, raw[:4000], (raw[4000], raw[4001]), None, "")


def status_lines(tag):
    """Batch lines that append "<tag> <status>" to D:\\STATUS.TXT for the
    program just run (7: 7 or more)."""
    return [*(f"IF ERRORLEVEL {n} SET RC={n}" for n in range(8)), f"ECHO {tag} %RC%>> D:\\STATUS.TXT"]


def statuses(tools_dir):
    """{tag: status} of the lines that status_lines wrote."""
    with open(os.path.join(tools_dir, "STATUS.TXT"), "rb") as f:
        return dict(line.split() for line in f.read().decode("ascii").splitlines() if line.strip())


@unittest.skipUnless(DOS_EXE and POSIX_EXE, "ZORAX_DOS_EXE or ZORAX_EXE not set")
class Trees(unittest.TestCase):
    """Generated trees (seeded, repeatable) added by the POSIX build as users
    add them: -r from inside the tree and from above it, a shell's list of
    every path, and two runs, the second appended (two names tables, one in
    the middle). The DOS build's x and the self-extractor that the same add
    makes give every file record back under its stored name with its bytes:
    none missing, none merged, no table as a file. t and v pass over the
    tables (v's totals count the files only), and a pattern naming the table
    selects nothing anywhere. All of it in one DOSBox run."""

    # (seed, way, files): the last tree's table takes two blocks.
    TREES = [(1, "inside", 60), (2, "above", 90), (3, "list", 120), (4, "appended", 150), (5, "inside", 1000)]

    def add_runs(self, tree, way, made, archive):
        """(folder, arguments) of the POSIX runs that add the tree one way."""
        top = os.path.join(tree, "top")
        if way == "inside":
            return [(top, ["-r", "a", archive, "*"])]
        if way == "above":
            return [(tree, ["-r", "a", archive, "top"])]
        if way == "list":
            return [(top, ["a", archive] + sorted(made))]
        # A name given selects its case twins too: twins go in one run.
        first = sorted(os.listdir(top), key=lambda n: (n.lower(), n))
        half = len(first) // 2
        while 0 < half < len(first) and first[half].lower() == first[half - 1].lower():
            half += 1
        return [(top, ["-r", "a", archive] + first[:half]), (top, ["-r", "a", archive] + first[half:])]

    def expected(self, archive, made, runs):
        """{stored name in upper case: bytes} of the archive's file records,
        each found through its names table item; checks that the archive has
        one table per run and that no two records share a name but for case."""
        recs = zrx.records(archive)
        paths = zrx.table_paths(archive)
        files = [r for r in recs if not zrx.is_table(r[1], r[3])]
        self.assertEqual(len(recs) - len(files), runs)
        out = {}
        for at, name, size, _ in files:
            path = paths[at]
            data = made[path[4:] if path.startswith("top/") else path]
            self.assertEqual(size, len(data), path)
            key = name.decode("ascii").upper()
            self.assertNotIn(key, out, "two records of one name")
            out[key] = data
        return out

    def test_every_record_under_its_stored_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            tools, want, bat = {"ZORAX.EXE": DOS_EXE}, {}, []
            for seed, way, count in self.TREES:
                tree = os.path.join(tmp, f"tree{seed}")
                made = generate_tree(os.path.join(tree, "top"), seed, count)
                for arc in (f"T{seed}.ZRX", f"S{seed}.EXE"):
                    path = os.path.join(tmp, arc)
                    runs = self.add_runs(tree, way, made, path)
                    for folder, args in runs:
                        p = subprocess.run([POSIX_EXE, *args], cwd=folder, input=b"y", stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, timeout=120)
                        self.assertEqual(p.returncode, 0, p.stderr.decode("utf-8", "replace"))
                    with open(path, "rb") as f:
                        want[arc] = self.expected(f.read(), made, len(runs))
                    self.assertEqual(len(want[arc]), len(made), way)
                    tools[arc] = path
                t, s = f"D:\\T{seed}.ZRX", f"D:\\S{seed}.EXE"
                for folder, command in ((f"X{seed}", f"D:\\ZORAX.EXE X {t}"), (f"S{seed}", s),
                                        (f"NX{seed}", f"D:\\ZORAX.EXE X {t} ZRXNAMES"),
                                        (f"NS{seed}", f"{s} ZRXNAMES")):
                    bat += [f"MD {folder}", f"CD {folder}", command, *status_lines(folder), "CD \\"]
                for command, tag in (("T", "T"), ("V", "V"), ("T", "NT"), ("V", "NV")):
                    bat.append(f"D:\\ZORAX.EXE {command} {t}{' ZRXNAMES' if tag[0] == 'N' else ''}")
                    bat += [*status_lines(f"{tag}{seed}"), f"D:\\SCRDUMP.COM D:\\{tag}{seed}.DAT"]
            tools["ALL.BAT"] = ("\r\n".join(bat) + "\r\n").encode()
            work = os.path.join(tmp, "run")
            os.makedirs(work)
            dosrun.run("CALL D:\\ALL.BAT", tools=tools, workdir=work, timeout=280)
            c, d = os.path.join(work, "c"), os.path.join(work, "d")
            said = statuses(d)
            for seed, way, _ in self.TREES:
                for folder, arc in ((f"X{seed}", f"T{seed}.ZRX"), (f"S{seed}", f"S{seed}.EXE")):
                    with self.subTest(way=way, seed=seed, extracted_by=folder[0]):
                        self.assertEqual(said.get(folder), "0")
                        where = os.path.join(c, folder)
                        got = {}
                        for n in os.listdir(where):
                            self.assertTrue(os.path.isfile(os.path.join(where, n)), n)
                            with open(os.path.join(where, n), "rb") as f:
                                got[n.upper()] = f.read()
                        self.assertEqual(sorted(got), sorted(want[arc]))
                        for n, data in want[arc].items():
                            self.assertEqual(got.get(n), data, n)
                with self.subTest(way=way, seed=seed, what="t and v"):
                    files = want[f"T{seed}.ZRX"]
                    for tag, code in (("T", "0"), ("V", "0"), ("NX", "6"), ("NS", "6"), ("NT", "6"), ("NV", "6")):
                        self.assertEqual(said.get(f"{tag}{seed}"), code, tag)
                    for tag in ("NX", "NS"):
                        self.assertEqual(os.listdir(os.path.join(c, f"{tag}{seed}")), [], tag)
                    screens = {}
                    for tag in ("T", "V"):
                        with open(os.path.join(d, f"{tag}{seed}.DAT"), "rb") as f:
                            screens[tag] = screen_of(f.read())
                        self.assertIsNone(screens[tag].find(zrx.TABLE), screens[tag].dump())
                    totals = [re.match(r"│ (\d+) +files │ +([\d,]+) │", line) for line in screens["V"].lines()]
                    totals = [m for m in totals if m]
                    self.assertEqual(len(totals), 1, screens["V"].dump())
                    self.assertEqual(int(totals[0].group(1)), len(files))
                    self.assertEqual(int(totals[0].group(2).replace(",", "")), sum(map(len, files.values())))


@unittest.skipUnless(DOS_EXE and STUB_BIN, "ZORAX_DOS_EXE or ZORAX_STUB_BIN not set")
class NamedAsTheTable(unittest.TestCase):
    """A record is a names table only by its exact name and a first block
    that is stored and begins with the magic; every other record of that
    name is a user's file, which the DOS build's x, t and v and the stub
    treat as any file. Bytes that follow a short first block do not make
    the magic. One DOSBox run."""

    CASES = [  # (what, entries between two files, {file: bytes} they give)
        ("empty, then a name that starts with the magic",
         zrx.entry(b"ZRXNAMES", b"") + zrx.entry(b"ZRXNOTES.TXT", b"notes"),
         {"ZRXNAMES": b"", "ZRXNOTES.TXT": b"notes"}),
        ("two bytes that the next name completes",
         zrx.entry(b"ZRXNAMES", b"ZR") + zrx.entry(b"XNAMES.TXT", b"x"), {"ZRXNAMES": b"ZR", "XNAMES.TXT": b"x"}),
        ("no magic", zrx.entry(b"ZRXNAMES", b"ZRXM, a user's notes"), {"ZRXNAMES": b"ZRXM, a user's notes"}),
        ("another case", zrx.entry(b"zrxnames", b"ZRXN\1\0\0\0"), {"ZRXNAMES": b"ZRXN\1\0\0\0"}),
        ("a table", zrx.entry(b"ZRXNAMES", b"ZRXN\1\0\0\0"), {}),
    ]

    def test_user_files_of_the_name(self):
        with open(STUB_BIN, "rb") as f:
            stub = f.read()
        first, last = zrx.entry(b"FIRST.TXT", b"first"), zrx.entry(b"LAST.TXT", b"last")
        tools, bat = {"ZORAX.EXE": DOS_EXE}, []
        for k, (_, entries, _) in enumerate(self.CASES):
            archive = zrx.header() + first + entries + last
            tools[f"U{k}.ZRX"], tools[f"U{k}.EXE"] = archive, stub + archive
            for tag, command in ((f"X{k}", f"D:\\ZORAX.EXE X D:\\U{k}.ZRX"), (f"S{k}", f"D:\\U{k}.EXE"),
                                 (f"T{k}", f"D:\\ZORAX.EXE T D:\\U{k}.ZRX"),
                                 (f"V{k}", f"D:\\ZORAX.EXE V D:\\U{k}.ZRX")):
                bat += [f"MD {tag}", f"CD {tag}", command, *status_lines(tag), "CD \\"]
                if tag[0] == "V":
                    bat.append(f"D:\\SCRDUMP.COM D:\\{tag}.DAT")
        tools["ALL.BAT"] = ("\r\n".join(bat) + "\r\n").encode()
        with tempfile.TemporaryDirectory() as work:
            dosrun.run("CALL D:\\ALL.BAT", tools=tools, workdir=work, timeout=120)
            c, d = os.path.join(work, "c"), os.path.join(work, "d")
            said = statuses(d)
            for k, (what, _, gives) in enumerate(self.CASES):
                want = dict(gives, **{"FIRST.TXT": b"first", "LAST.TXT": b"last"})
                for tag in (f"X{k}", f"S{k}"):
                    with self.subTest(what, extracted_by=tag[0]):
                        self.assertEqual(said.get(tag), "0")
                        got = {}
                        for n in os.listdir(os.path.join(c, tag)):
                            with open(os.path.join(c, tag, n), "rb") as f:
                                got[n.upper()] = f.read()
                        self.assertEqual(got, want)
                with self.subTest(what, command="t and v"):
                    self.assertEqual((said.get(f"T{k}"), said.get(f"V{k}")), ("0", "0"))
                    with open(os.path.join(d, f"V{k}.DAT"), "rb") as f:
                        view = screen_of(f.read())
                    self.assertIsNotNone(view.find(f"│ {len(want):<6} files │"), view.dump())


@unittest.skipUnless(DOS_EXE, "ZORAX_DOS_EXE not set")
class SelfExtract(unittest.TestCase):
    """An archive named .EXE carries the embedded stub, which runs under DOS."""

    def test_stub_runs(self):
        files = fixture()
        add = run("ZORAX A DEMO.EXE *.TXT", files=files)
        self.assertEqual(add.exit_code, 0, add.dump())
        Screen(self, add, "Packing *.TXT to DEMO.EXE").row(2, ("Compressed  <ZORAX SFX>  ", GREY), ("(100%)", GREEN))
        demo = add.files["DEMO.EXE"]
        self.assertEqual(demo[:2], b"MZ")
        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": demo})
        self.assertEqual(r.exit_code, 0, r.dump())
        for name in ("ALPHA.TXT", "BETA.TXT", "GAMMA.TXT", "EMPTY.TXT"):
            self.assertEqual(r.files.get(name), files[name], name)


class Image(unittest.TestCase):
    """The addr32 pass and the image check catch what they are there for."""

    def test_pass_prefixes_bare_string_instructions(self):
        sys.path.insert(0, DOS_DIR)
        import addr32
        cases = [("\trep movsb\n", "\taddr32 rep movsb\n"),
                 ("\trep stosl\n", "\taddr32 rep stosl\n"),
                 ("\tmovsb\n", "\taddr32 movsb\n"),
                 ("\trepne scasb\n", "\taddr32 repne scasb\n"),
                 ("\tlodsw # comment\n", "\taddr32 lodsw # comment\n"),
                 ("\taddr32 rep movsb\n", "\taddr32 rep movsb\n"),
                 ("\tmovsbl\t%al, %eax\n", "\tmovsbl\t%al, %eax\n"),      # sign extension
                 ("\tmovl\t%esi, %edi\n", "\tmovl\t%esi, %edi\n"),
                 ("\tcall\tmemset\n", "\tcall\tmemset\n"),
                 ("stos_label:\n", "stos_label:\n")]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(addr32.rewrite([line])[0], [want])

    @unittest.skipUnless(DOS_EXE and DOS_MAP and shutil.which("objdump"), "no image or objdump")
    def test_check_rejects_a_broken_image(self):
        good = exe()
        check = os.path.join(DOS_DIR, "check_image.py")
        at = good.find(b"\x67\xf3\xaa")            # addr32 rep stosb, in the start-up code
        self.assertGreater(at, 0)
        broken = {"unprefixed": good[:at] + b"\x90" + good[at + 1:],
                  "no MZ header": b"\x90\x90" + good[2:],
                  "page count": good[:4] + bytes([good[4] + 1]) + good[5:]}
        with tempfile.TemporaryDirectory() as tmp:
            p = os.path.join(tmp, "good.exe")
            with open(p, "wb") as f:
                f.write(good)
            ok = subprocess.run([sys.executable, check, p, DOS_MAP], stdout=subprocess.PIPE, text=True)
            self.assertEqual(ok.returncode, 0)
            print(f"  {ok.stdout.strip()}", file=sys.stderr)
            for what, data in broken.items():
                with self.subTest(what):
                    p = os.path.join(tmp, "bad.exe")
                    with open(p, "wb") as f:
                        f.write(data)
                    bad = subprocess.run([sys.executable, check, p, DOS_MAP],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    self.assertEqual(bad.returncode, 1, bad.stdout + bad.stderr)
                    self.assertFalse(os.path.exists(p))


def main():
    if not dosrun.available():
        print("not found: dosbox or nasm")
        return 77
    prog = unittest.main(exit=False, verbosity=2)
    result = prog.result
    if not result.wasSuccessful():
        return 1
    # Where every test is required (CI), a skipped check fails the group.
    if result.skipped and os.environ.get("ZORAX_REQUIRE_ALL") == "1":
        print(f"{len(result.skipped)} check(s) skipped where every test is required")
        return 1
    # A group whose every test skipped (a tool missing) is skipped, not passed.
    return 77 if result.testsRun and len(result.skipped) == result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
