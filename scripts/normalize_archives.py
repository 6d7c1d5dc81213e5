#!/usr/bin/env python3
"""Rewrites packages in place in the fixed form of archives.py, so that two
builds of one commit give the same bytes.

    normalize_archives.py --mtime SECONDS PACKAGE...

A PACKAGE is a .deb, a .tar.gz or a .zip; each of its entries gets the time
SECONDS (since 1970, UTC). Rewriting a package already in that form leaves
its bytes as they are. Exits with 1, naming the package, on one it cannot
read or does not know.
"""
import argparse
import os
import sys

import archives


def normalize_deb(data, mtime):
    members = []
    for name, content in archives.read_ar(data):
        if name.startswith(("control.tar", "data.tar")):
            content = archives.compress(archives.write_tar(archives.read_tar(content), mtime),
                                        name)
        members.append((name, content))
    return archives.write_ar(members, mtime)


def normalize(path, mtime):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".deb"):
        data = normalize_deb(data, mtime)
    elif path.endswith(".tar.gz"):
        data = archives.compress(archives.write_tar(archives.read_tar(data), mtime), path)
    elif path.endswith(".zip"):
        data = archives.write_zip(archives.read_zip(data), mtime)
    else:
        raise ValueError("not a package this knows")
    temporary = path + ".normalizing"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mtime", type=int, required=True)
    parser.add_argument("packages", nargs="+")
    args = parser.parse_args()
    for path in args.packages:
        try:
            normalize(path, args.mtime)
        except (OSError, ValueError) as e:
            sys.exit("%s: %s" % (path, e))


if __name__ == "__main__":
    main()
