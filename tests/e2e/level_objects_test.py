#!/usr/bin/env python3
"""The objects compiled for a vector level share no code with the others.

A function that several objects define inline (a weak symbol) is kept from
one of them by the linker, and the others call that copy: from an object
compiled for AVX-512 it would run AVX-512 instructions on a processor that
took the plain level. So an object of a vector level may define weak data,
never weak code.

    level_objects_test.py --nm NM OBJECT...
"""
import argparse
import os
import re
import subprocess
import sys

LEVEL_OBJECT = re.compile(r"_avx(2|512)\.cc\.(o|obj)$")


def shared_code(nm, path):
    listing = subprocess.run([nm, "--defined-only", "-C", path], capture_output=True, text=True,
                             check=True).stdout
    found = []
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("W", "u", "i"):
            found.append(parts[2])
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    objects = [o for o in args.objects if LEVEL_OBJECT.search(o)]
    if not objects:
        print("no object of a vector level among the %d given" % len(args.objects))
        return 1
    failed = 0
    for path in objects:
        symbols = shared_code(args.nm, path)
        for symbol in symbols:
            print("%s: shares %s" % (os.path.basename(path), symbol))
        failed += 1 if symbols else 0
    print("%d passed, %d failed" % (len(objects) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
