#!/usr/bin/env python3
"""Both builds convert and fold letters exactly as Windows does: helpers dump
every conversion of every code page the Linux build has tables for
(tests/helpers/codepage_dump.h): Windows' own services under Wine, the Linux
build's generated tables, and the tables the Windows build asks of the
system at start-up. The dumps must not differ in a single entry.

    codepage_differential_test.py --windows-dump codepage_dump.exe \
        --native-dump build/native/codepage_dump \
        --windows-tables-dump codepage_dump_tables.exe --double-byte 932,936,949,950 437 850 ...
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import WINE_ENV, start_wine  # noqa: E402

ARGS = None
SEQUENCES = 2000
# Windows' own services first: the others are compared with them.
SIDES = ("windows", "native", "windows-tables")


def read_dump(path, pairs):
    """The dump's sections: name -> list of entries (tuples of units or bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0

    def entries(count, width):
        nonlocal at
        out = []
        for _ in range(count):
            n = int.from_bytes(data[at:at + 2], "little")
            at += 2
            out.append(tuple(data[at:at + n * width][k:k + width]
                             for k in range(0, n * width, width)))
            at += n * width
        return out

    sections = {"byte": entries(256, 2)}
    if pairs:
        sections["pair"] = entries(65536, 2)
    sections["unit"] = entries(65536, 1)
    sections["byte string"] = entries(SEQUENCES, 2)
    sections["unit string"] = entries(SEQUENCES, 1)
    if at != len(data):
        raise ValueError("%s: %d bytes left over" % (path, len(data) - at))
    return sections


def show(entry):
    return " ".join(x.hex().upper() for x in entry) or "(nothing)"


class CodePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="linesubst-codepages-")
        for side in SIDES:
            os.mkdir(os.path.join(cls.folder, side))
        what = ["case"] + ["%d%s" % (cp, ":pairs" if cp in ARGS.double_byte else "")
                           for cp in ARGS.code_pages]
        start_wine()
        # One Wine start for every code page.
        subprocess.run(["wine", ARGS.windows_dump,
                        "Z:" + os.path.join(cls.folder, "windows").replace("/", "\\")] + what,
                       check=True, env=dict(os.environ, **WINE_ENV), timeout=600)
        subprocess.run(["wine", ARGS.windows_tables_dump,
                        "Z:" + os.path.join(cls.folder, "windows-tables").replace("/", "\\")] +
                       what, check=True, env=dict(os.environ, **WINE_ENV), timeout=600)
        subprocess.run([ARGS.native_dump, os.path.join(cls.folder, "native")] + what,
                       check=True, timeout=600)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder])

    def dumps(self, name, pairs):
        return [read_dump(os.path.join(self.folder, side, name), pairs) for side in SIDES]

    def test_every_code_page_converts_as_windows_does(self):
        for cp in ARGS.code_pages:
            for side in SIDES[1:]:
                with self.subTest(code_page=cp, build=side):
                    dumps = self.dumps("cp%d.bin" % cp, cp in ARGS.double_byte)
                    windows, ours = dumps[0], dumps[SIDES.index(side)]
                    differences = []
                    for section, entries in windows.items():
                        for k, (w, n) in enumerate(zip(entries, ours[section])):
                            if w != n:
                                differences.append("%s %04X: Windows %s, %s %s"
                                                   % (section, k, show(w), side, show(n)))
                    if differences:
                        self.fail("%d differences, first: %s"
                                  % (len(differences), differences[:8]))

    def test_case_folds_as_windows_does(self):
        with open(os.path.join(self.folder, "windows", "case.bin"), "rb") as f:
            windows = f.read()
        self.assertEqual(len(windows), 0x40000)
        for side in SIDES[1:]:
            with self.subTest(build=side):
                with open(os.path.join(self.folder, side, "case.bin"), "rb") as f:
                    ours = f.read()
                differences = []
                for k in range(0, len(windows), 2):
                    if windows[k:k + 2] != ours[k:k + 2]:
                        unit = (k // 2) % 0x10000
                        differences.append("%s U+%04X: Windows %s, %s %s" % (
                            "upper" if k < 0x20000 else "lower", unit,
                            windows[k:k + 2][::-1].hex(), side, ours[k:k + 2][::-1].hex()))
                if differences:
                    self.fail("%d differences, first: %s" % (len(differences), differences[:8]))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-dump", required=True)
    parser.add_argument("--native-dump", required=True)
    parser.add_argument("--windows-tables-dump", required=True)
    parser.add_argument("--double-byte", default="",
                        type=lambda s: {int(x) for x in s.split(",") if x})
    parser.add_argument("code_pages", nargs="+", type=int)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
