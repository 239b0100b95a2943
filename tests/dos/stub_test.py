#!/usr/bin/env python3
"""The self-extractor stub, run in DOSBox.

  stub_test.py [unittest arguments]

Environment: ZORAX_STUB_BIN (the stub image), ZORAX_SOURCE_DIR, and
ZORAX_EXE (the POSIX archiver, for archives made by the add command; those
tests skip without it). Exits 77 (skipped) when DOSBox or NASM is missing.
"""
import calendar
import concurrent.futures
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosrun  # noqa: E402
import zrx  # noqa: E402

SOURCE_DIR = os.environ.get("ZORAX_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
STUB = pathlib.Path(os.environ["ZORAX_STUB_BIN"]).read_bytes() if "ZORAX_STUB_BIN" in os.environ else None
ZORAX = os.environ.get("ZORAX_EXE")

GREEN, CYAN, GREY, LCYAN, LRED, YELLOW, WHITE = 2, 3, 7, 11, 12, 14, 15
MESSAGES = {0: "Everything went O.k.", 3: "Error(03): Cannot create file.",
            4: "Error(04): Cannot allocate memory.",
            5: "Error(05): Unknown format or damaged file.", 6: "Error(06): No files found."}


def run_all(jobs):
    """Runs dosrun.run(**job) for each job in parallel; results in job order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, len(jobs))) as ex:
        return list(ex.map(lambda j: dosrun.run(**j), jobs))


def sfx(*entries, version=251):
    return STUB + zrx.header(version) + b"".join(entries)


def pct(part, whole):
    return 100 if whole == 0 else part * 100 // whole


def closing_line(name, percent):
    return f"Decompressed  {name:<12} ({percent:3}%)"


def walk(archive):
    """(record fields, packed total) of each entry of a sound archive."""
    p = archive.find(zrx.SIGNATURE) + 18
    out = []
    while p < len(archive):
        name, attr, size, date, time = struct.unpack_from("<13sBIHH", archive, p)
        p += 22
        packed, written, closing = 0, 0, size and size % zrx.PIECE == 0
        while True:
            method, n = struct.unpack_from("<BH", archive, p)
            payload = archive[p + 3:p + 3 + n]
            p += 3 + n
            packed += n
            written += n if method == 0 else len(zrx.lze_decode(payload))
            if written < size:
                continue
            if closing:
                closing = False
                continue
            break
        out.append((name.split(b"\0")[0].decode("cp437"), attr, size, date, time, packed))
    return out


class Base(unittest.TestCase):
    def assertClosing(self, r, status):
        """The completion: the message in its colour two rows below the last
        output (a progress line ending in a bare CR keeps its row), then ' '
        in grey."""
        text = MESSAGES[status]
        at = r.find(text)
        self.assertIsNotNone(at, r.dump())
        row, col = at
        self.assertEqual(col, 0)
        self.assertEqual(r.attr_at(row, 0, len(text)), {GREEN if status == 0 else LRED})
        self.assertEqual(r.lines()[row - 1], "")
        if not r.lines()[row - 2].startswith("Decompressing "):
            self.assertEqual(r.lines()[row - 2], "")
        self.assertEqual(r.text(row + 1)[0], " ")
        self.assertEqual(r.attrs(row + 1)[0], GREY)
        self.assertEqual(r.cursor, (row + 2, 0))
        self.assertEqual(r.exit_code, status, r.dump())

    def assertFileLine(self, r, name, percent):
        """The closing line of one file: name part in grey, figure in green."""
        line = closing_line(name, percent)
        at = r.find(line)
        self.assertIsNotNone(at, f"{line!r} not on screen\n{r.dump()}")
        row, col = at
        self.assertEqual(col, 0)
        self.assertEqual(r.attr_at(row, 0, 27), {GREY})
        self.assertEqual(r.attr_at(row, 27, len(line) - 27), {GREEN})

    def assertFileServices(self, r, records):
        """Each file is created with its stored attributes and gets its stored
        date and time on its own handle before that handle is closed."""
        by_name = {rec[0].upper(): rec for rec in records}
        handle_of, stamped = {}, set()
        for t in r.trace:
            if t.service == "create":
                name = t.name.upper()
                self.assertFalse(t.carry, name)
                self.assertEqual(t.cx, by_name[name][1] & 0x27, name)
                handle_of[t.ax_out] = name
            elif t.service == "settime" and t.bx in handle_of:
                name = handle_of[t.bx]
                self.assertEqual((t.dx, t.cx), by_name[name][3:5], name)
                stamped.add(name)
            elif t.service == "close" and t.bx in handle_of:
                self.assertIn(handle_of.pop(t.bx), stamped)
        self.assertEqual(stamped, set(by_name))

    def assertExtracted(self, r, expected, archive_name="DEMO.EXE"):
        """C: holds exactly the archive and the expected {name: bytes}."""
        got = {n.upper(): d for n, d in r.files.items() if n.upper() != archive_name}
        self.assertEqual(sorted(got), sorted(n.upper() for n in expected), r.dump())
        for n, d in expected.items():
            self.assertEqual(got[n.upper()], d, n)


class RoundTrip(Base):
    """An archive made by `zorax a1 demo.exe *.*` gives its files back under DOS."""

    def test_add_then_run(self):
        if not ZORAX or not os.path.exists(ZORAX):
            self.skipTest("no zorax executable")
        files = {
            "README.TXT": b"Read me first.\r\n" * 40,
            "NOEXT": b"a file without an extension\r\n",
            "EMPTY.DAT": b"",
            "EXACT.BIN": bytes(range(256)) * 255 + bytes(120),   # 65400 bytes: one full piece
            "TEXT.LOG": b"".join(b"line %05d of a log that repeats itself\r\n" % i
                                 for i in range(4000)),            # several LZE blocks
            "RANDOM.BIN": os.urandom(70001),                       # stored blocks
            "LOCKED.TXT": b"read-only\r\n",
        }
        stamps = {n: (2001 + i, 1 + i, 2 + 3 * i, 4 + i, 5 * i, 2 * i)
                  for i, n in enumerate(sorted(files))}
        with tempfile.TemporaryDirectory() as d:
            for n, data in files.items():
                p = os.path.join(d, n)
                with open(p, "wb") as f:
                    f.write(data)
                y, mo, day, h, mi, s = stamps[n]
                t = calendar.timegm((y, mo, day, h, mi, s, 0, 0, 0))
                os.utime(p, (t, t))
            os.chmod(os.path.join(d, "LOCKED.TXT"), 0o444)
            env = dict(os.environ, TZ="UTC")
            subprocess.run([ZORAX, "a1", "demo.exe", "*.*"], cwd=d, env=env, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            with open(os.path.join(d, "demo.exe"), "rb") as f:   # the name as typed
                archive = f.read()
        self.assertEqual(archive[:len(STUB)], STUB)
        records = walk(archive)
        # The hosted add ends with its names table, which the stub passes over.
        self.assertEqual(records[-1][0], zrx.TABLE)
        records = records[:-1]
        self.assertEqual(sorted(r[0].upper() for r in records), sorted(files))

        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": archive}, trace=True)
        self.assertExtracted(r, files)
        self.assertClosing(r, 0)
        for name, attr, size, date, time, packed in records:
            self.assertFileLine(r, name, pct(packed, size))
            y, mo, day, h, mi, s = stamps[name.upper()]
            self.assertEqual((date, time), (zrx.dos_date(y, mo, day), zrx.dos_time(h, mi, s)), name)
            self.assertEqual(attr & 1, 1 if name.upper() == "LOCKED.TXT" else 0, name)
        self.assertFileServices(r, records)


def pattern_archive():
    names = ["README.TXT", "A.TXT", "NOEXT", "B.DOC", "notes.txt"]
    body = b"".join(zrx.entry(n.encode(), f"<{n}>".encode() * 3) for n in names)
    return sfx(body), {n: f"<{n}>".encode() * 3 for n in names}


class Patterns(Base):
    """The first argument selects by the matcher's rules (letters without regard
    to case, a pointless name as if it ended in a point); later ones change nothing."""

    CASES = [  # (arguments, selected names)
        ("", ["README.TXT", "A.TXT", "NOEXT", "B.DOC", "notes.txt"]),
        ("*", ["README.TXT", "A.TXT", "NOEXT", "B.DOC", "notes.txt"]),
        ("noext.", ["NOEXT"]),
        ("??.TXT", []),
        ("*.txt", ["README.TXT", "A.TXT", "notes.txt"]),
        ("noext", ["NOEXT"]),
        ("*.", ["NOEXT"]),
        ("read*.* b.doc noext", ["README.TXT"]),
        ("a.*", ["A.TXT"]),
        ("?.*", ["A.TXT", "B.DOC"]),
        ("NOTES.TXT", ["notes.txt"]),
        ("*.t", []),
        ("C:\\*.*", []),
    ]

    def test_selection(self):
        archive, contents = pattern_archive()
        results = run_all([dict(command=f"demo.exe {args}".strip(), files={"DEMO.EXE": archive})
                           for args, _ in self.CASES])
        for (args, names), r in zip(self.CASES, results):
            with self.subTest(args=args):
                self.assertExtracted(r, {n: contents[n] for n in names})
                self.assertClosing(r, 0 if names else 6)
                pattern = args.split(" ")[0].upper() or "*.*"
                line = f"Unpacking {pattern} from C:\\DEMO.EXE"
                at = r.find(line)
                self.assertIsNotNone(at, r.dump())
                self.assertEqual(r.attr_at(at[0], 0, len(line)), {WHITE})
                for n in names:
                    self.assertFileLine(r, n, 100)
                for n in set(contents) - set(names):
                    self.assertIsNone(r.find(f" {n} "), r.dump())


class Blocks(Base):
    """Block chains: stored and LZE blocks, hand-written payloads, empty files,
    sizes that are multiples of a piece, and exact percentages."""

    def test_chains(self):
        text = b"".join(b"%06d the quick brown fox\r\n" % i for i in range(6000))    # 3 pieces
        twice = (b"0123456789abcdef" * 8175)[:2 * zrx.PIECE]                       # 2 pieces + empty
        rnd = os.urandom(zrx.PIECE + 1)
        mixed = (zrx.record(b"MIXED.BIN", 2 * zrx.PIECE + 5)
                 + zrx.block(1, zrx.lze_encode(text[:zrx.PIECE]))
                 + zrx.block(0, rnd[:zrx.PIECE])
                 + zrx.block(1, zrx.lze_literals(b"12345")))
        cases = [  # (name, entry bytes, content)
            ("SEVENTN.A", zrx.record(b"SEVENTN.A", 17) + zrx.block(1, bytes.fromhex("0200610f01")),
             b"a" * 17),
            ("PERIOD.ABC", zrx.record(b"PERIOD.ABC", 19) + zrx.block(1, bytes.fromhex("08006162630f03")),
             b"abc" * 6 + b"a"),
            ("ZERO.DAT", zrx.entry(b"ZERO.DAT", b""), b""),
            ("EXACT.BIN", zrx.entry(b"EXACT.BIN", rnd[:zrx.PIECE]), rnd[:zrx.PIECE]),
            ("TWICE.TXT", zrx.lze_entry(b"TWICE.TXT", twice), twice),
            ("TEXT.TXT", zrx.lze_entry(b"TEXT.TXT", text), text),
            ("MIXED.BIN", mixed, text[:zrx.PIECE] + rnd[:zrx.PIECE] + b"12345"),
            ("LAST.TXT", zrx.entry(b"LAST.TXT", b"after them all\r\n"), b"after them all\r\n"),
        ]
        archive = sfx(*(e for _, e, _ in cases))
        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": archive})
        self.assertExtracted(r, {n: c for n, _, c in cases})
        self.assertClosing(r, 0)
        for name, _, _, _, _, packed in walk(archive):
            size = len(dict((n, c) for n, _, c in cases)[name])
            self.assertFileLine(r, name, pct(packed, size))

    def test_attributes_dates_and_times(self):
        # Read-only, hidden, system and archive reach DOS as stored; a
        # volume-label, folder or "no attribute" (128) bit never does.
        attrs = [0x20, 0x21, 0x23, 0x27, 0x00, 0x80, 0x30, 0x08, 0xFF]
        entries = [zrx.entry(b"F%d.DAT" % i, b"%d" % i, attr=a,
                             date=zrx.dos_date(1990 + i, 1 + i, 3 + i),
                             time=zrx.dos_time(1 + 2 * i, 7 * i, 4 * i))
                   for i, a in enumerate(attrs)]
        archive = sfx(*entries)
        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": archive}, trace=True)
        self.assertClosing(r, 0)
        self.assertFileServices(r, walk(archive))

    def test_percentages_beyond_32_bits(self):
        # 45,000,000 bytes: size * 100 does not fit 32 bits. The last piece is
        # an LZE block, so the closing figure is 99, not 100 (a wrapped
        # product would give 4).
        size = 45_000_000
        full = size // zrx.PIECE
        tail = bytes(size - full * zrx.PIECE)
        z = zrx.lze_encode(tail)
        piece = bytes(zrx.PIECE)
        entry = (zrx.record(b"HUGE.BIN", size) + zrx.block(0, piece) * full + zrx.block(1, z))
        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": sfx(entry)})
        self.assertEqual(r.exit_code, 0, r.dump())
        self.assertEqual(len(r.files["HUGE.BIN"]), size)
        self.assertEqual(r.files["HUGE.BIN"].count(0), size)
        self.assertFileLine(r, "HUGE.BIN", pct(full * zrx.PIECE + len(z), size))
        self.assertEqual(pct(full * zrx.PIECE + len(z), size), 99)


class Damaged(Base):
    """Damaged archives and hostile names end with status 5 (3 when a file
    cannot be created); files extracted before stay, nothing is made for a
    refused name, and nothing is written outside the current directory."""

    def test_table(self):
        good = zrx.entry(b"GOOD.TXT", b"fine\r\n")
        big = bytes(range(256)) * 300
        two_blocks = zrx.record(b"BIG.BIN", 2 * zrx.PIECE + 10) + zrx.block(0, big[:zrx.PIECE])
        cases = [  # (what, archive, folders in the way, status, expected files)
            ("version 299", sfx(good, version=299), (), 0, {"GOOD.TXT": b"fine\r\n"}),
            ("version 300", sfx(good, version=300), (), 5, {}),
            ("bare stub", STUB, (), 5, {}),
            ("method 2 in a chain", sfx(good, two_blocks + b"\x02\x05\x00hello"), (), 5,
             {"GOOD.TXT": b"fine\r\n", "BIG.BIN": big[:zrx.PIECE]}),
            ("ends inside a payload", sfx(good, two_blocks + b"\x00\x10\x00short"), (), 5,
             {"GOOD.TXT": b"fine\r\n", "BIG.BIN": big[:zrx.PIECE]}),
            ("ends after a block", sfx(two_blocks), (), 5, {"BIG.BIN": big[:zrx.PIECE]}),
            ("payload above the buffer", sfx(zrx.record(b"X.BIN", 70000) + b"\x00\xff\xff"
                                             + bytes(65535)), (), 5, {"X.BIN": b""}),
            ("record cut short", sfx(good, zrx.record(b"CUT.TXT", 1)[:15]), (), 5,
             {"GOOD.TXT": b"fine\r\n"}),
            # A match reaching before the output's start: the decoder stops after
            # one 'a'; the chain then ends inside the file's data.
            ("match before the start", sfx(zrx.record(b"BACK.TXT", 17)
                                           + zrx.block(1, bytes.fromhex("020061 0f05".replace(" ", "")))),
             (), 5, {"BACK.TXT": b"a"}),
            ("cannot create", sfx(good, zrx.entry(b"A.TXT", b"x")), ("A.TXT",), 3,
             {"GOOD.TXT": b"fine\r\n"}),
            # Blocks that give more than the record says: damage; the new file
            # stays as written, nothing after it is extracted.
            ("blocks longer than the record", sfx(good, zrx.record(b"A.TXT", 10) + zrx.block(0, b"a" * 100), good),
             (), 5, {"GOOD.TXT": b"fine\r\n", "A.TXT": b"a" * 100}),
            ("closing block not empty", sfx(zrx.record(b"F.BIN", zrx.PIECE) + zrx.block(0, big[:zrx.PIECE])
                                            + zrx.block(0, b"xyz")), (), 5, {"F.BIN": big[:zrx.PIECE] + b"xyz"}),
            # A name stored twice: the later entry replaces the earlier file.
            ("duplicate names", sfx(good, zrx.entry(b"GOOD.TXT", b"again\r\n")), (), 0,
             {"GOOD.TXT": b"again\r\n"}),
        ]
        for hostile in (b"../X", b"..\\X", b"\\X", b"/X", b"C:X", b"X/Y", b"..", b".", b"", b"ABCDEFGHIJKLM",
                        b"A\x1bB.TXT", b"A\nB", b"\x7f.TXT", b"X\x01"):
            cases.append((f"name {hostile!r}", sfx(good, zrx.entry(hostile, b"evil"), good), (), 5,
                          {"GOOD.TXT": b"fine\r\n"}))
        results = run_all([dict(command="DEMO.EXE", files={"DEMO.EXE": a}, dirs=dirs, workdir=None)
                           for _, a, dirs, _, _ in cases])
        for (what, _, dirs, status, expected), r in zip(cases, results):
            with self.subTest(what):
                self.assertClosing(r, status)
                got = {n: d for n, d in r.files.items() if n != "DEMO.EXE"}
                self.assertEqual(got, expected)

    def test_memory(self):
        # Two 65528-byte buffers need 128 KB free: with 137 KB left the bare
        # stub gets them (and then finds no archive), with 127 KB it does not.
        plenty, short = run_all([dict(command="DEMO.EXE", files={"DEMO.EXE": STUB},
                                      setup=[f"LOADFIX -{kb}"]) for kb in (490, 500)])
        self.assertClosing(plenty, 5)
        self.assertClosing(short, 4)
        m = re.search(r"640K/(\d+)K\]", short.lines()[8])
        self.assertTrue(m and int(m.group(1)) < 128, short.lines()[8])

    def test_progress_line_stays_when_a_chain_breaks(self):
        big = bytes(range(256)) * 300
        entry = (zrx.record(b"BIG.BIN", 2 * zrx.PIECE + 10) + zrx.block(0, big[:zrx.PIECE])
                 + b"\x02\x05\x00hello")
        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": sfx(entry)})
        line = "Decompressing BIG.BIN      ( 49%)"
        at = r.find(line)
        self.assertIsNotNone(at, r.dump())
        self.assertEqual(r.attr_at(at[0], 0, len(line)), {GREY})
        self.assertEqual(r.text(at[0])[len(line):].strip(), "")
        self.assertClosing(r, 5)


class Refused(Base):
    """Device names (any case, with or without an extension, with trailing
    points or blanks) are refused as hostile (5); an entry that names the
    stub's own file is refused with 3 and the file stays whole. The run stops
    there: the file before is out, nothing after."""

    def test_table(self):
        good, late = zrx.entry(b"GOOD.TXT", b"fine\r\n"), zrx.entry(b"LATE.TXT", b"late\r\n")
        cases = []   # (stored name, status)
        for dev in (b"NUL", b"PRN", b"CON", b"AUX", b"CLOCK$", b"COM1", b"COM9", b"LPT1", b"LPT9"):
            for form in (dev, dev + b".TXT", dev.lower() + b".x", dev + b".", dev + b" ", dev + b" .TXT"):
                cases.append((form, 5))
        cases += [(b"DEMO.EXE", 3), (b"demo.exe", 3), (b"DEMO.EXEX", 3)]
        results = run_all([dict(command="DEMO.EXE", files={"DEMO.EXE": sfx(good, zrx.entry(n, b"evil"), late)},
                                timeout=30) for n, _ in cases])
        for (name, status), r in zip(cases, results):
            with self.subTest(name=name):
                self.assertClosing(r, status)
                got = {n: d for n, d in r.files.items() if n != "DEMO.EXE"}
                self.assertEqual(got, {"GOOD.TXT": b"fine\r\n"})
                self.assertEqual(r.files["DEMO.EXE"], sfx(good, zrx.entry(name, b"evil"), late))

    def test_near_device_names_are_files(self):
        names = [b"COM0", b"LPT10.TXT", b"NULL.TXT", b"CONX", b"XNUL", b"CLOCK.TXT", b"PRN1"]
        archive = sfx(*(zrx.entry(n, n) for n in names))
        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": archive})
        self.assertClosing(r, 0)
        self.assertExtracted(r, {n.decode(): n for n in names})


class Replace(Base):
    """An existing file is replaced only by a complete entry: the entry is
    written to a temporary file made new (ZRX$nn.TMP, a taken name is passed
    over), which takes the old file's place once complete; a damaged or cut
    entry leaves the old file as it was and no temporary file behind."""

    def test_table(self):
        big = bytes(range(256)) * 300
        two_blocks = zrx.record(b"OLD.TXT", 2 * zrx.PIECE + 10) + zrx.block(0, big[:zrx.PIECE])
        old = {"OLD.TXT": b"the user's file\r\n"}
        cases = [  # (what, archive, files before, status, files after)
            ("complete entry", sfx(zrx.entry(b"OLD.TXT", b"new")), old, 0, {"OLD.TXT": b"new"}),
            ("lower-case entry", sfx(zrx.entry(b"old.txt", b"new")), old, 0, {"OLD.TXT": b"new"}),
            ("empty entry", sfx(zrx.entry(b"OLD.TXT", b"")), old, 0, {"OLD.TXT": b""}),
            ("cut inside a payload", sfx(two_blocks + b"\x00\x10\x00short"), old, 5, old),
            ("cut after a block", sfx(two_blocks), old, 5, old),
            ("unknown method", sfx(two_blocks + b"\x02\x05\x00hello"), old, 5, old),
            ("record cut short", sfx(zrx.record(b"OLD.TXT", 1)[:15]), old, 5, old),
            ("blocks longer than the record", sfx(zrx.record(b"OLD.TXT", 10) + zrx.block(0, b"n" * 100)), old, 5, old),
            ("a temporary name taken", sfx(zrx.entry(b"OLD.TXT", b"new")),
             dict(old, **{"ZRX$00.TMP": b"mine"}), 0, {"OLD.TXT": b"new", "ZRX$00.TMP": b"mine"}),
            ("taken, then cut", sfx(two_blocks), dict(old, **{"ZRX$00.TMP": b"mine"}), 5,
             dict(old, **{"ZRX$00.TMP": b"mine"})),
            # Without an old file the part written stays, as before.
            ("no old file, cut", sfx(two_blocks), {}, 5, {"OLD.TXT": big[:zrx.PIECE]}),
            ("two entries, the second cut", sfx(zrx.entry(b"OLD.TXT", b"first"), two_blocks), old, 5,
             {"OLD.TXT": b"first"}),
        ]
        results = run_all([dict(command="DEMO.EXE", files=dict(before, **{"DEMO.EXE": a}))
                           for _, a, before, _, _ in cases])
        for (what, _, _, status, after), r in zip(cases, results):
            with self.subTest(what):
                self.assertClosing(r, status)
                got = {n: d for n, d in r.files.items() if n != "DEMO.EXE"}
                self.assertEqual(got, after)

    def test_attributes_and_date_survive_the_rename(self):
        entry = zrx.entry(b"OLD.TXT", b"new", attr=0x20, date=zrx.dos_date(1999, 12, 31),
                          time=zrx.dos_time(23, 58, 58))
        r = dosrun.run("DEMO.EXE", files={"DEMO.EXE": sfx(entry), "OLD.TXT": b"old"}, trace=True)
        self.assertClosing(r, 0)
        self.assertEqual(r.files["OLD.TXT"], b"new")
        creates = [t for t in r.trace if t.service == "create"]
        self.assertEqual([(t.ah, t.name) for t in creates], [(0x5B, "ZRX$00.TMP")])
        stamps = [(t.dx, t.cx) for t in r.trace if t.service == "settime"]
        self.assertEqual(stamps, [(zrx.dos_date(1999, 12, 31), zrx.dos_time(23, 58, 58))])


def banner_logo():
    """The five logo rows of the archiver's banner, as code page 437 bytes."""
    src = pathlib.Path(SOURCE_DIR, "src", "screens", "banner.cpp").read_text(encoding="latin-1")
    block = re.search(r"maker_logo\[5\]\s*=\s*\{(.*?)\};", src, re.S).group(1)

    def cstr(s):
        return re.sub(rb"\\x([0-9A-Fa-f]+)", lambda m: bytes([int(m.group(1), 16) & 0xFF]),
                      s.encode("latin-1"))
    return [cstr(m) for m in re.findall(r'"((?:[^"\\]|\\.)*)"', block)]


class Screens(Base):
    """The stub's banner and help page, cell by cell."""

    def test_banner(self):
        r = dosrun.run("bare.exe", files={"BARE.EXE": STUB})
        rows = [r.chars(i) for i in range(25)]
        self.assertEqual(r.lines()[0], "")
        for row in (1, 7):
            self.assertEqual(rows[row], b"\xcd" * 78 + b"  ")
            self.assertEqual(r.attr_at(row, 0, 78), {CYAN})
        texts = [(33, b"(C) Copyright 2026 Quill Wend Studio"), (44, b"ZORAX Spec 2 Step 51"),
                 (30, b"\xc4" * 47), (44, b"Fast file SFX extactor"),
                 (41, b"(Intended to be the fastest)")]
        for i, (logo, (col, text)) in enumerate(zip(banner_logo(), texts)):
            row = rows[2 + i]
            self.assertEqual(row[:1 + len(logo)], b" " + logo, i)
            self.assertEqual(row[1 + len(logo):col].strip(b" "), b"", i)
            self.assertEqual(row[col:col + len(text)], text, i)
            self.assertEqual(row[col + len(text):].strip(b" "), b"", i)
        self.assertEqual(r.attr_at(2, 0, 52), {CYAN})
        self.assertEqual(r.attr_at(2, 52, 17), {LCYAN})
        self.assertEqual(r.attr_at(5, 0, 66), {CYAN})
        line = r.lines()[8]
        m = re.fullmatch(r"Public Domain Version \[DOS v(\d+)\.(\d\d); (\d+)K/(\d+)K\]", line)
        self.assertTrue(m, line)
        self.assertEqual(m.group(1, 2), ("5", "00"))       # DOSBox reports DOS 5.0
        self.assertEqual(m.group(3), "640")
        self.assertGreater(int(m.group(4)), 400)
        self.assertEqual(r.attr_at(8, 0, 22), {CYAN})
        self.assertEqual(r.attr_at(8, 22, len(line) - 22), {GREY})
        self.assertEqual(r.lines()[9], "Type BARE /? if you need help.")
        self.assertEqual(r.attr_at(9, 0, 30), {LCYAN})
        self.assertEqual(r.lines()[11], "Unpacking *.* from C:\\BARE.EXE")
        self.assertClosing(r, 5)

    def test_help_page(self):
        r = dosrun.run("DEMO.EXE /? more args", files={"DEMO.EXE": sfx(zrx.entry(b"A.TXT", b"a"))})
        self.assertEqual(r.exit_code, 200, r.dump())
        self.assertEqual(sorted(r.files), ["DEMO.EXE"])
        lines = r.lines()
        self.assertIsNone(r.find("Unpacking"))
        # The end of the page: the web address, the completion's two line ends
        # and a grey blank, no message.
        self.assertEqual(r.cursor, (24, 0))
        self.assertEqual(lines[20], "             http://www.quillwend.example/zorax")
        self.assertEqual(r.attr_at(20, 13, 34), {YELLOW})
        self.assertEqual(lines[21:24], ["", "", ""])
        self.assertEqual(r.attrs(23)[0], GREY)
        expect = [  # (text, attribute of its characters)
            ("                       Quill Wend Studio (QWS)", WHITE),
            ("                       14 Lantern Row", WHITE),
            ("                       Millbrook Lane", WHITE),
            ("                       Fenwick FW3 9QZ", WHITE),
            ("", None),
            ("  We are also available at this E-Mail adress:", GREY),
            ("", None),
            ("                         qws@quillwend.example", YELLOW),
            ("", None),
            ("  For more information, and the latest versions of our programs see our WEB at:", GREY),
            ("", None),
        ]
        for i, (text, attr) in enumerate(expect):
            row = 9 + i
            self.assertEqual(lines[row], text, r.dump())
            if attr is not None:
                indent = len(text) - len(text.lstrip())
                self.assertEqual(r.attr_at(row, indent, len(text) - indent), {attr}, row)
        self.assertEqual(lines[7], "  If you have questions, or suggestions, write to:")
        self.assertEqual(lines[4], "  This program is public domain: you may use, copy and distribute it")
        # The header: the large letters' last rows, "by" at 64 and the
        # maker's name at 53, the closing rule, all in cyan.
        self.assertEqual(r.text(0)[64:], "by" + " " * 14)
        self.assertEqual(r.text(1)[53:].rstrip(), "Quill Wend Studio (QWS)")
        self.assertEqual(r.chars(2)[:79], b"\xcd" * 79)
        self.assertEqual(r.attr_at(0, 0, 66) | r.attr_at(1, 0, 76) | r.attr_at(2, 0, 79), {CYAN})
        for row in (0, 1):
            self.assertTrue(set(r.chars(row)[:36]) <= set(b" \xdb\xdc\xdf\xdd\xde"), row)
            self.assertGreater(len(r.chars(row)[:36].strip()), 20, row)


def assemble_com(source):
    """The .COM image NASM makes of source."""
    with tempfile.TemporaryDirectory() as d:
        src, com = os.path.join(d, "p.asm"), os.path.join(d, "p.com")
        with open(src, "w") as f:
            f.write(source)
        subprocess.run(["nasm", "-f", "bin", "-o", com, src], check=True)
        return pathlib.Path(com).read_bytes()


class Harness(unittest.TestCase):
    """dosrun itself: keys reach the program, exit codes come back whole."""

    SOURCE = """
        org 100h
        xor ah, ah          ; exit code: the first key's character plus the
        int 16h             ; second key's scan code, 0 when no key waits
        mov bl, al
        mov ah, 01h
        int 16h
        jz done
        xor ah, ah
        int 16h
        add bl, ah
    done:
        mov al, bl
        mov ah, 4Ch
        int 21h
    """

    def test_keys_and_exit_codes(self):
        prog = assemble_com(self.SOURCE)
        cases = [("y\r", ord("y") + 0x1C), ([0x01FF, 0x4800], 0xFF + 0x48 & 0xFF),
                 ([0x3900], 0), ([0x00C8], 200), ("\x7f", 127)]
        results = run_all([dict(command="K.COM", files={"K.COM": prog}, keys=k) for k, _ in cases])
        for (keys, code), r in zip(cases, results):
            self.assertEqual(r.exit_code, code, keys)

    MODE_SOURCE = """
        cpu 386
        org 100h
        smsw ax             ; exit code: CR0.PE as the program sees it (1 in
        and al, 1           ; virtual-8086 mode), after a read of CR0 that a
        mov bl, al          ; strict monitor refuses (errorlevel 255)
        mov eax, cr0
        mov al, bl
        mov ah, 4Ch
        int 21h
    """

    def test_modes(self):
        """Each mode is the one asked for, and V86MON is the strict one."""
        prog = assemble_com(self.MODE_SOURCE)
        cases = [("real", 0), ("vcpi", 1), ("v86mon", 255)]
        results = run_all([dict(command="M.COM", files={"M.COM": prog}, mode=m) for m, _ in cases])
        for (mode, code), r in zip(cases, results):
            self.assertEqual(r.exit_code, code, mode)


if __name__ == "__main__":
    if not dosrun.available():
        print("not found: dosbox or nasm")
        sys.exit(77)
    if STUB is None:
        print("ZORAX_STUB_BIN is not set", file=sys.stderr)
        sys.exit(2)
    prog = unittest.main(exit=False)
    res = prog.result
    if not res.wasSuccessful():
        sys.exit(1)
    # Where every test is required (CI), a skipped check fails the group.
    if res.skipped and os.environ.get("ZORAX_REQUIRE_ALL") == "1":
        print(f"{len(res.skipped)} check(s) skipped where every test is required")
        sys.exit(1)
    if res.testsRun and len(res.skipped) == res.testsRun:
        sys.exit(77)                     # everything asked for was skipped
    sys.exit(0)
