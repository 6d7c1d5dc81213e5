#!/usr/bin/env python3
"""Another build of the program, given the same files and code page, writes
the same bytes as the Linux build for x86-64: the Windows build under Wine,
or the Linux build for another processor under its emulator.

    differential_test.py --native-exe build/native/linesubst \
        --other-exe build/windows/linesubst.exe --wine
    differential_test.py --native-exe build/native/linesubst \
        --other-exe build/arm64/linesubst --gen build/native/gen_input \
        --emulator "qemu-aarch64-static -L /usr/aarch64-linux-gnu"
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import LOCALES, Program, Scratch  # noqa: E402

NATIVE = OTHER = GEN = None

# The benchmark's inputs (bench/gen_input.cc), each cut inside a line a
# little past the fourth 256 KiB read block.
BENCH_KINDS = ["ansi", "utf8", "utf16le", "utf16be", "cp932", "cp936", "cp949", "cp950",
               "oneline", "a"]
BENCH_SIZE = (1 << 20) + 777
BENCH_CODE_PAGES = ["1252", "1251", "932", "936", "949", "950", "65001"]
# (search text, replacement): a match a line with a replacement most code
# pages spell differently, a match every few bytes, and the worst case for a
# search that compares position by position.
BENCH_SEARCHES = [("NEEDLE", "Nädel€"), ("e", "EE"), ("a" * 100 + "b", "X")]
# Where a failure report says it was raised differs between builds.
RAISED_AT = re.compile(rb" at [0-9A-F]{8}\.\r\n")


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
    def outcome(self, program, source, args, **run):
        """What a run of `program` on `source` (bytes, or the file that holds
        them) ends with: its exit status, its report and the destination (None
        when there is none)."""
        scratch = Scratch()
        self.addCleanup(scratch.close)
        if isinstance(source, bytes):
            scratch.write("s.txt", source)
        else:
            shutil.copyfile(source, scratch.file("s.txt"))
        result = program.run(["s.txt", "d.txt"] + args, scratch.path, **run)
        written = scratch.read("d.txt") if scratch.exists("d.txt") else None
        return result.returncode, RAISED_AT.sub(b"\r\n", result.stderr), written

    def assertSameOutcome(self, other, native):
        """Fails, naming the first byte that differs, unless the outcomes are
        the same (a difference of whole outputs would take long to show)."""
        if other == native:
            return
        if other[:2] != native[:2]:
            self.fail("exit status and report %r, the x86-64 build's %r" % (other[:2], native[:2]))
        a, b = other[2] or b"", native[2] or b""
        at = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        self.fail("the destinations differ from byte %d on (%d and %d bytes): %r, the x86-64 "
                  "build's %r" % (at, len(a), len(b), a[at:at + 16], b[at:at + 16]))

    def test_same_bytes_for_every_locale_and_encoding(self):
        for locale, codec, text in LOCALES:
            for name, data in fixtures(codec, text):
                with self.subTest(locale=locale, fixture=name):
                    native = self.outcome(NATIVE, data, ["%1", "=ok="], locale=locale)
                    self.assertEqual(native[:2], (0, b""))
                    self.assertNotEqual(native[2] if data else b"x", b"")
                    self.assertSameOutcome(
                        self.outcome(OTHER, data, ["%1", "=ok="], locale=locale), native)

    def test_same_bytes_for_the_benchmark_inputs(self):
        if not GEN:
            self.skipTest("no input generator given (--gen)")
        if OTHER.wine:
            self.skipTest("the Windows program takes its code page from the locale alone")
        inputs = tempfile.mkdtemp(prefix="linesubst-bench-inputs-")
        self.addCleanup(shutil.rmtree, inputs)
        for kind in BENCH_KINDS:
            source = os.path.join(inputs, kind)
            subprocess.run([GEN, kind, str(BENCH_SIZE), source], check=True)
            for code_page in BENCH_CODE_PAGES:
                for search, replacement in BENCH_SEARCHES:
                    with self.subTest(kind=kind, code_page=code_page, search=search[:8]):
                        env = {"LINESUBST_ACP": code_page}
                        native = self.outcome(NATIVE, source, [search, replacement], env=env)
                        self.assertIsNotNone(native[2], native[1])
                        self.assertSameOutcome(
                            self.outcome(OTHER, source, [search, replacement], env=env,
                                         timeout=300), native)


def main():
    global NATIVE, OTHER, GEN
    parser = argparse.ArgumentParser()
    parser.add_argument("--native-exe", required=True)
    parser.add_argument("--other-exe", required=True)
    parser.add_argument("--wine", action="store_true", help="the other build is Windows'")
    parser.add_argument("--emulator", help="the command that runs the other build")
    parser.add_argument("--gen", help="the benchmark's input generator, for its inputs")
    args, rest = parser.parse_known_args()
    NATIVE = Program(args.native_exe)
    OTHER = Program(args.other_exe, wine=args.wine, emulator=args.emulator)
    GEN = args.gen
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
