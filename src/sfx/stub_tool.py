#!/usr/bin/env python3
"""Build helper for the self-extractor stub image.

  stub_tool.py check STUB.BIN          fail (exit 1) unless the image is fit to ship
  stub_tool.py inc STUB.BIN OUT.INC    write the image as a C array initialiser
  stub_tool.py bin IN.INC OUT.BIN      turn such an initialiser back into the image
  stub_tool.py same BUILT.INC COMMITTED.INC
                                       fail unless the committed initialiser is current
"""
import re
import sys

SIGNATURE = b"Zorax by Q.W.S."
MIN_LEN = 129             # below this the test and view commands would not report the stub
MAX_LEN = 20000 - 15      # the archive header must start inside the 20000-byte search window


def problems(img):
    out = []
    n = len(img)
    if n < 32 or img[:2] != b"MZ":
        return ["no MZ header"]
    last, pages = img[2] | img[3] << 8, img[4] | img[5] << 8
    declared = (pages - 1) * 512 + last if last else pages * 512
    if declared != n:
        out.append(f"header declares {declared} bytes ({pages} pages, {last} in the last), file has {n}")
    at = img.find(SIGNATURE)
    if at >= 0:
        out.append(f"plain copy of the archive signature at offset {at}")
    if not MIN_LEN <= n <= MAX_LEN:
        out.append(f"length {n} outside {MIN_LEN}..{MAX_LEN}")
    return out


def check(path):
    try:
        img = open(path, "rb").read()
    except OSError as e:
        print(f"{path}: {e}", file=sys.stderr)
        return 1
    bad = problems(img)
    for p in bad:
        print(f"{path}: {p}", file=sys.stderr)
    if bad:
        return 1
    pages, last = img[4] | img[5] << 8, img[2] | img[3] << 8
    print(f"stub image: {len(img)} bytes, header {pages} pages / {last} in the last page, "
          f"no plain signature, within {MIN_LEN}..{MAX_LEN}: OK")
    return 0


def to_inc(src, dst):
    img = open(src, "rb").read()
    lines = ["// Generated from src/sfx/stub.asm by stub_tool.py; do not edit.\n"]
    for i in range(0, len(img), 16):
        lines.append(",".join(f"0x{b:02x}" for b in img[i:i + 16]) + ",\n")
    text = "".join(lines)
    try:
        if open(dst).read() == text:
            return 0
    except OSError:
        pass
    open(dst, "w").write(text)
    return 0


def to_bin(src, dst):
    body = re.sub(r"//[^\n]*", "", open(src).read())
    img = bytes(int(h, 16) for h in re.findall(r"0x([0-9a-fA-F]{2})", body))
    open(dst, "wb").write(img)
    return 0


def same(built, committed):
    if open(built).read() == open(committed).read():
        print(f"{committed} is current")
        return 0
    print(f"{committed} differs from the image built from stub.asm; refresh it with\n"
          f"  cp {built} {committed}", file=sys.stderr)
    return 1


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    if len(argv) == 4 and argv[1] == "inc":
        return to_inc(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "bin":
        return to_bin(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "same":
        return same(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
