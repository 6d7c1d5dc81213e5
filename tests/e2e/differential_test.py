#!/usr/bin/env python3
"""The Linux and the Windows build, given the same files and locale, write
byte-identical destinations.

    differential_test.py --native-exe build/native/linesubst \
        --windows-exe build/windows/linesubst.exe
"""
import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import LOCALES, Program, Scratch  # noqa: E402

NATIVE = WINDOWS = None

def fixtures(codec, text):
    """(name, bytes) pairs: the same text in every encoding the program reads,
    with every kind of line end."""
    body = text + "\r\n" + text.upper() + "\n\n" + text.lower() + "\r" + "\x00tail %1"
    yield "ansi", body.encode(codec)
    yield "utf8", b"\xef\xbb\xbf" + body.encode("utf-8")
    yield "utf16le", b"\xff\xfe" + body.encode("utf-16-le") + b"\x00"
    yield "utf16be", b"\xfe\xff" + body.encode("utf-16-be")
    yield "empty", b""
    # Characters most code pages lack: best fit, defaults, a pair.
    yield "outside", ("\ufeffŁódź ＡＢＣ ı ς ‐ − ß é 中 😀 " + text).encode("utf-8")
    if codec.startswith("cp12"):
        # Every byte value, undefined ones included, survives the trip.
        yield "all-bytes", bytes(range(256))


class Differential(unittest.TestCase):
    def test_same_bytes_for_every_locale_and_encoding(self):
        for locale, codec, text in LOCALES:
            for name, data in fixtures(codec, text):
                with self.subTest(locale=locale, fixture=name):
                    outputs = []
                    for program in (NATIVE, WINDOWS):
                        scratch = Scratch()
                        self.addCleanup(scratch.close)
                        scratch.write("s.txt", data)
                        result = program.run(["s.txt", "d.txt", "%1", "=ok="], scratch.path,
                                             locale=locale)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        outputs.append(scratch.read("d.txt"))
                    self.assertEqual(outputs[0], outputs[1])
                    self.assertNotEqual(outputs[0] if data else b"x", b"")


def main():
    global NATIVE, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--native-exe", required=True)
    parser.add_argument("--windows-exe", required=True)
    args, rest = parser.parse_known_args()
    NATIVE = Program(args.native_exe)
    WINDOWS = Program(args.windows_exe, wine=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
