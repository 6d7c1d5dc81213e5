#!/usr/bin/env python3
"""The objects compiled for a vector level share no code with the others:
what they take from the headers is inlined.

An object of a vector level (a kernel's form, the byte pass's) compiles its
work in functions that carry the level's target, and the code it shares
with the other levels (the byte pass's steps, the headers' inline helpers)
is meant to be inlined there, compiled for the level with the rest. A
shared inline function that is not inlined is compiled by itself, for no
vector level, as a weak symbol, and the linker keeps one copy of it for
every object: the level's work would call into plain code, once per mark or
per word. So an object of a vector level may define weak data (a static
local's guard), but no weak code and no unique symbol.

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
