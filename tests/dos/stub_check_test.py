#!/usr/bin/env python3
"""The stub image check that guards the build accepts the built stub and
turns away each kind of unfit image."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.environ.get("ZORAX_SOURCE_DIR",
                                   os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")),
                    "src", "sfx", "stub_tool.py")


def mz(length, declared=None):
    """An image of `length` bytes whose header declares `declared` bytes."""
    declared = length if declared is None else declared
    img = bytearray(length)
    img[0:2] = b"MZ"
    img[2:4] = (declared % 512).to_bytes(2, "little")
    img[4:6] = ((declared + 511) // 512).to_bytes(2, "little")
    img[8:10] = (2).to_bytes(2, "little")
    return bytes(img)


class Check(unittest.TestCase):
    def verdict(self, image):
        with tempfile.NamedTemporaryFile(suffix=".exe", delete=False) as f:
            f.write(image)
        try:
            return subprocess.run([sys.executable, TOOL, "check", f.name],
                                  capture_output=True).returncode == 0
        finally:
            os.unlink(f.name)

    def test_images(self):
        sig = b"Zorax by Q.W.S."
        cases = [
            ("129 bytes", mz(129), True),
            ("19985 bytes", mz(19985), True),
            ("1024 bytes, a full last page", mz(1024), True),
            ("128 bytes", mz(128), False),
            ("19986 bytes", mz(19986), False),
            ("declares one byte more", mz(600, 601), False),
            ("declares a page less", mz(1100, 1100 - 512), False),
            ("holds the signature", mz(600)[:300] + sig + mz(600)[315:], False),
            ("signature at the very end", mz(600)[:585] + sig, False),
            ("no MZ", b"ZM" + mz(600)[2:], False),
            ("empty", b"", False),
        ]
        built = os.environ.get("ZORAX_STUB_BIN")
        if built and os.path.exists(built):
            with open(built, "rb") as f:
                cases.append(("the built stub", f.read(), True))
        for what, image, ok in cases:
            with self.subTest(what):
                self.assertEqual(self.verdict(image), ok)


if __name__ == "__main__":
    unittest.main()
