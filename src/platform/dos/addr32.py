#!/usr/bin/env python3
"""The addr32 pass of the DOS build.

g++ -m16 emits string instructions (movsb, rep stosl, ...) without operands.
Assembled as 16-bit code they walk SI, DI and CX, while every pointer of the
program is a 32-bit offset: a copy into a buffer above 64 KB would wrap. The
pass puts the addr32 prefix on each of them, so that they walk ESI, EDI and
ECX.

  addr32.py pass IN.s OUT.s       rewrite one assembly file
  addr32.py cc -- COMPILER ARGS   compiler launcher: a C or C++ compile
                                  ("-c SRC -o OBJ") becomes compile to
                                  assembly (OBJ.s), the pass, assemble;
                                  anything else runs unchanged
"""
import os
import re
import subprocess
import sys

# An optional repeat prefix, then a string instruction with its size suffix,
# with no operands (g++ writes them bare).
STRING_OP = re.compile(
    r"^(?P<indent>\s*)(?P<body>(?:(?:rep|repe|repz|repne|repnz)\s*;?\s*)?"
    r"(?:movs|stos|lods|scas|cmps|ins|outs)[bwl]?)\s*(?P<rest>(?:[#;].*)?)$")


def rewrite(lines):
    out = []
    changed = 0
    for line in lines:
        m = STRING_OP.match(line.rstrip("\n"))
        if m:
            rest = m.group("rest")
            out.append(f"{m.group('indent')}addr32 {m.group('body')}"
                       + (f" {rest}" if rest else "") + "\n")
            changed += 1
        else:
            out.append(line)
    return out, changed


def run_pass(src, dst):
    with open(src, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.readlines()
    out, _ = rewrite(lines)
    with open(dst, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.writelines(out)


SOURCE_EXT = (".c", ".cc", ".cpp", ".cxx", ".c++")


def launch(cmd):
    if "-c" not in cmd or "-o" not in cmd:
        return subprocess.call(cmd)
    sources = [a for a in cmd if a.lower().endswith(SOURCE_EXT) and not a.startswith("-")]
    if not sources:
        return subprocess.call(cmd)   # assembler sources and the like
    obj = cmd[cmd.index("-o") + 1]
    asm = obj + ".s"
    raw = obj + ".raw.s"
    to_asm = [("-S" if a == "-c" else a) for a in cmd]
    to_asm[to_asm.index("-o") + 1] = raw
    rc = subprocess.call(to_asm)
    if rc:
        return rc
    run_pass(raw, asm)
    os.unlink(raw)
    return subprocess.call([cmd[0], "-m16", "-c", asm, "-o", obj])


def main(argv):
    if len(argv) == 4 and argv[1] == "pass":
        run_pass(argv[2], argv[3])
        return 0
    if len(argv) >= 4 and argv[1] == "cc" and argv[2] == "--":
        return launch(argv[3:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
