#!/usr/bin/env python3
"""The DOS build compiles with its toolchain's flags alone under every CMake
build type: each is configured, and every compile command of its image has
the toolchain's -Os as its only optimisation level and no debug information
(a build type's -O3 once made the image too large to link).

  build_types_test.py        (ZORAX_SOURCE_DIR: the tree)
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

SOURCE_DIR = os.environ.get("ZORAX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TYPES = ["Debug", "Release", "RelWithDebInfo", "MinSizeRel"]


def flags_of(build_type, tmp):
    out = os.path.join(tmp, build_type)
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", out, "-G", "Ninja",
                    f"-DCMAKE_TOOLCHAIN_FILE={SOURCE_DIR}/cmake/dos16.cmake",
                    f"-DCMAKE_BUILD_TYPE={build_type}", "-DZORAX_TESTS=OFF",
                    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with open(os.path.join(out, "compile_commands.json")) as f:
        return [(os.path.basename(c["file"]), shlex.split(c["command"])) for c in json.load(f)]


def main():
    bad = []
    with tempfile.TemporaryDirectory() as tmp:
        with concurrent.futures.ThreadPoolExecutor(len(TYPES)) as ex:
            results = list(ex.map(lambda t: (t, flags_of(t, tmp)), TYPES))
    for build_type, commands in results:
        before = len(bad)
        if not commands:
            bad.append(f"{build_type}: no compile commands")
        for name, argv in commands:
            levels = [a for a in argv if re.fullmatch(r"-O.*", a)]
            debug = [a for a in argv if re.fullmatch(r"-g.*", a)]
            # The assembler sources take no optimisation level.
            want = [] if name.endswith(".S") else ["-Os"]
            if levels != want or debug:
                bad.append(f"{build_type}: {name} compiles with {' '.join(levels + debug) or 'no -Os'}")
        if len(bad) == before:
            print(f"{build_type}: {len(commands)} sources, the toolchain's flags alone")
    for b in bad[:20]:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
