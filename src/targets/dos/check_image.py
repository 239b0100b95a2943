#!/usr/bin/env python3
"""Checks the linked DOS image; on a failure removes it and exits 1.

  check_image.py IMAGE MAP

- Every string instruction of the code (from 0x100 to __text_end, as the map
  gives it) addresses through ESI/EDI: one that walks SI/DI would wrap at
  64 KB inside a heap buffer. The code is disassembled as 16-bit code.
- The image carries no MZ header, so DOS loads it as a .COM program.
- The layout fits: the image fits a .COM load, and image, bss and stack end
  below 64 KB.
Prints the image's size and the segment's layout.
"""
import os
import re
import subprocess
import sys

STRING_OP = re.compile(r"\b(movs|stos|lods|scas|cmps|ins|outs)[bwld]?\b")
SIXTEEN = re.compile(r"\(%(si|di)\)")


def symbols(map_path):
    syms = {}
    pat = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+([A-Za-z_][A-Za-z0-9_]*)\s*=")
    pat2 = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+([A-Za-z_][A-Za-z0-9_]*)\s*$")
    with open(map_path) as f:
        for line in f:
            m = pat.match(line) or pat2.match(line)
            if m:
                syms.setdefault(m.group(2), int(m.group(1), 16))
    return syms


def unprefixed_string_ops(image, start, stop):
    out = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x100",
         f"--start-address={start:#x}", f"--stop-address={stop:#x}", image],
        check=True, stdout=subprocess.PIPE, text=True).stdout
    bad = []
    count = 0
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        text = parts[2]
        if STRING_OP.search(text):
            count += 1
            if SIXTEEN.search(text):
                bad.append(line.strip())
    return count, bad


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    image, map_path = argv[1], argv[2]
    syms = symbols(map_path)
    need = ["__text_end", "_image_end", "__bss_start", "__bss_end", "__stack_bottom",
            "__stack_top", "_end"]
    missing = [s for s in need if s not in syms]
    errors = []
    if missing:
        errors.append(f"map lacks {', '.join(missing)}")
    else:
        count, bad = unprefixed_string_ops(image, 0x100, syms["__text_end"])
        for b in bad:
            errors.append(f"string instruction without addr32: {b}")
        size = os.path.getsize(image)
        with open(image, "rb") as f:
            if f.read(2) in (b"MZ", b"ZM"):
                errors.append("the image starts with an MZ signature")
        if size != syms["_image_end"] - 0x100:
            errors.append(f"image is {size} bytes, the map says {syms['_image_end'] - 0x100}")
        if size > 0xFE00:
            errors.append(f"image of {size} bytes is too large for a .COM load")
        if not (syms["_image_end"] <= syms["__bss_start"] <= syms["__bss_end"]
                <= syms["__stack_bottom"] < syms["__stack_top"] <= syms["_end"]):
            errors.append("image, bss and stack overlap or are out of order")
        if syms["__stack_top"] > 0xFFF0:
            errors.append(f"stack ends at {syms['__stack_top']:#x}, beyond the segment")
        print(f"zorax.exe: {size} bytes (code {syms['__text_end'] - 0x100}, "
              f"data {syms['_image_end'] - syms['__text_end']}, "
              f"bss {syms['__bss_end'] - syms['__bss_start']}, "
              f"stack {syms['__stack_top'] - syms['__stack_bottom']}); "
              f"segment used to {syms['_end']:#06x} of 0x10000; "
              f"{count} string instructions, all addr32")
    if errors:
        for e in errors:
            print(f"check_image: {e}", file=sys.stderr)
        try:
            os.unlink(image)
        except OSError:
            pass
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
