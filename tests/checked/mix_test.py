#!/usr/bin/env python3
"""The program with the checking access policy (zorax_checked) over the
benchmark's mix folder: add, extract, test and view. Every load and store of
the codec and of the loops over buffers is checked against the 64 KB limit of
its segment, as a real CPU checks the DOS build's; DOSBox and QEMU check no
limits, so this is where an offset past 64 KB shows. The archive is the one
the plain build writes, byte for byte, and the files come back whole.

Environment: ZORAX_CHECKED (the checked program), ZORAX_EXE (the plain one),
ZORAX_SOURCE_DIR. Exits 77 when the shared corpus beside the repository is
missing (the mix is built from it).
"""
import filecmp
import importlib.machinery
import os
import subprocess
import sys
import tempfile
import types

SOURCE_DIR = os.environ.get("ZORAX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CORPUS = os.path.join(SOURCE_DIR, "..", "shared", "corpus")


def archivers():
    """tools/bench/archivers as a module, for its make_mix."""
    path = os.path.join(SOURCE_DIR, "tools", "bench", "archivers")
    loader = importlib.machinery.SourceFileLoader("archivers", path)
    mod = types.ModuleType("archivers")
    mod.__file__ = path
    loader.exec_module(mod)
    return mod


def zorax(exe, cwd, *args):
    p = subprocess.run([exe, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=900)
    out = p.stdout.decode("latin-1")
    if p.returncode != 0:
        raise SystemExit(f"{os.path.basename(exe)} {' '.join(args)}: status {p.returncode}\n{out[-3000:]}")
    return out


def main():
    if not os.path.isdir(CORPUS):
        print(f"no corpus at {CORPUS}")
        return 77
    checked, plain = os.environ["ZORAX_CHECKED"], os.environ["ZORAX_EXE"]
    from pathlib import Path
    with tempfile.TemporaryDirectory() as tmp:
        mix = os.path.join(tmp, "mix")
        archivers().make_mix(Path(CORPUS), Path(mix))
        names = sorted(os.listdir(mix))
        mine, want = os.path.join(tmp, "CHECKED.ZRX"), os.path.join(tmp, "PLAIN.ZRX")
        zorax(checked, mix, "a", mine)
        zorax(plain, mix, "a", want)
        if not filecmp.cmp(mine, want, shallow=False):
            print("the checked build's archive differs from the plain build's")
            return 1
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        zorax(checked, out, "x", mine)
        zorax(checked, out, "t", mine)
        listing = zorax(checked, out, "v", mine)
        bad = [n for n in names if not filecmp.cmp(os.path.join(mix, n), os.path.join(out, n), shallow=False)]
        if bad or sorted(os.listdir(out)) != names:
            print(f"extracted files differ: {bad[:5]} of {len(names)}")
            return 1
        if f"{len(names)} " not in listing:
            print(f"the listing does not count {len(names)} files:\n{listing[-2000:]}")
            return 1
        print(f"mix: {len(names)} files, {sum(os.path.getsize(os.path.join(mix, n)) for n in names)} bytes, "
              f"archive {os.path.getsize(mine)} bytes, the same from both builds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
