#!/usr/bin/env python3
"""The DOS build compiles with its toolchain's flags alone under every CMake
build type: each is configured, and every source of its image compiles with
the same flags under all of them, the toolchain's -Os first and no debug
information (a build type's -O3 once made the image too large to link).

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
    first = None
    for build_type, commands in results:
        before = len(bad)
        if not commands:
            bad.append(f"{build_type}: no compile commands")
        flags = {}
        for name, argv in commands:
            # The flags that decide the code: optimisation, debug information.
            flags[name] = [a for a in argv if re.fullmatch(r"-[Og].*", a)]
            # The assembler sources take no optimisation level.
            if any(a.startswith("-g") for a in flags[name]) or \
                    (not name.endswith(".S") and flags[name][:1] != ["-Os"]):
                bad.append(f"{build_type}: {name} compiles with {' '.join(flags[name]) or 'no -Os'}")
        if first is None:
            first = (build_type, flags)
        elif flags != first[1]:
            bad.append(f"{build_type} and {first[0]} compile with different flags")
        if len(bad) == before:
            print(f"{build_type}: {len(commands)} sources, the toolchain's flags alone")
    for b in bad[:20]:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
