#!/usr/bin/env python3
"""Checks the linked DOS image; on a failure removes it and exits 1.

  check_image.py IMAGE MAP

- The MZ header (dos.ld) is whole: its page count and last-page bytes give
  the file's length, it has no relocations, and its CS:IP and SS:SP are the
  entry point and the top of the stack in the data segment.
- Every string instruction of the code addresses through ESI/EDI: one that
  walks SI/DI is not what the compiler meant (g++ -m16 emits 32-bit
  addresses). None lies in the codec's functions, which borrow ES for the
  encoder's table. The code is disassembled as 16-bit code.
- Each segment stays below 64 KB: the code segment holds the code; the data
  segment the constants, data, bss, stack and heap.
Prints the image's size and the room left in each segment.
"""
import os
import re
import struct
import subprocess
import sys

STRING_OP = re.compile(r"\b(movs|stos|lods|scas|cmps|ins|outs)[bwld]?\b")
SIXTEEN = re.compile(r"\(%(si|di)\)")
HEADER = 32
# Input sections of the map: name, address, size, object (the address may
# start the next line when the name is long).
SECTION = re.compile(r"^ (\.text\S*)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S+)$", re.M)


def symbols(map_text):
    syms = {}
    pat = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+([A-Za-z_][A-Za-z0-9_]*)\s*(=|$)")
    for line in map_text.splitlines():
        m = pat.match(line)
        if m:
            syms.setdefault(m.group(2), int(m.group(1), 16))
    return syms


def string_ops(image, start, stop):
    """(code offset, text) of every string instruction in the code."""
    out = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-m", "i8086",
         f"--start-address={start + HEADER:#x}", f"--stop-address={stop + HEADER:#x}", image],
        check=True, stdout=subprocess.PIPE, text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        if STRING_OP.search(parts[2]):
            found.append((int(parts[0].strip()[:-1], 16) - HEADER, line.strip()))
    return found


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    image, map_path = argv[1], argv[2]
    with open(map_path) as f:
        map_text = f.read()
    syms = symbols(map_text)
    need = ["_start", "__text_end", "__data_para", "__data_end", "__bss_start", "__bss_end",
            "__stack_bottom", "__stack_top", "__heap_start", "__heap_end"]
    missing = [s for s in need if s not in syms]
    errors = []
    if missing:
        errors.append(f"map lacks {', '.join(missing)}")
    else:
        with open(image, "rb") as f:
            data = f.read()
        size = len(data)
        (magic, last, pages, relocs, header_paras, _, _, ss, sp, _, ip, cs) = \
            struct.unpack_from("<2s11H", data + bytes(HEADER), 0)
        if magic != b"MZ":
            errors.append("the image does not start with an MZ header")
        if (pages - 1) * 512 + (last or 512) != size:
            errors.append(f"the header's {pages} pages and {last} last bytes do not give the {size} bytes of the file")
        if relocs or header_paras * 16 != HEADER:
            errors.append("the header has relocations or is not 32 bytes")
        if (cs, ip) != (0, syms["_start"]) or (ss, sp) != (syms["__data_para"], syms["__stack_top"]):
            errors.append(f"the header's CS:IP {cs:04x}:{ip:04x} and SS:SP {ss:04x}:{sp:04x} are not the entry and the stack")
        if size != HEADER + syms["__data_para"] * 16 + syms["__data_end"]:
            errors.append(f"image is {size} bytes, the map says otherwise")

        found = string_ops(image, 0x10, syms["__text_end"])
        for _, text in found:
            if SIXTEEN.search(text):
                errors.append(f"string instruction without addr32: {text}")
        for name, addr, length, obj in SECTION.findall(map_text):
            if "compress.cpp" not in obj:   # the encoder's and the decoder's objects
                continue
            lo, hi = int(addr, 16), int(addr, 16) + int(length, 16)
            for at, text in found:
                if lo <= at < hi:
                    errors.append(f"string instruction in the codec ({name}), which borrows ES: {text}")

        if not (syms["__data_end"] <= syms["__bss_start"] <= syms["__bss_end"] <= syms["__stack_bottom"]
                < syms["__stack_top"] <= syms["__heap_start"] < syms["__heap_end"]):
            errors.append("data, bss, stack and heap overlap or are out of order")
        code_left = 0x10000 - syms["__text_end"]
        data_left = 0x10000 - syms["__heap_end"]
        if code_left < 0:
            errors.append("the code passes its 64 KB segment")
        if data_left < 0:
            errors.append("the data segment passes 64 KB")
        print(f"zorax.exe: {size} bytes; code segment: {syms['__text_end'] - 0x10} bytes of code, "
              f"{code_left} left; data segment: {syms['__data_end'] - 0x10} of constants and data, "
              f"bss {syms['__bss_end'] - syms['__bss_start']}, stack {syms['__stack_top'] - syms['__stack_bottom']}, "
              f"heap {syms['__heap_end'] - syms['__heap_start']}, {data_left} left; "
              f"{len(found)} string instructions, all addr32")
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
