#!/usr/bin/env python3
"""Compares the artifacts of two builds of linesubst byte for byte.

    compare_builds.py TREE_A TREE_B

The artifacts are every file in build/packages and the three executables
in them as built, build/x86_64/linesubst, build/arm64/linesubst and
build/windows/linesubst.exe.
Prints each artifact that is the same; at the first that is not, names it,
the first byte that differs and, inside an archive, the first entry that
differs and how, then exits with 1. Exits with 0 when all are the same.
"""
import hashlib
import os
import sys

import archives

EXECUTABLES = ["build/x86_64/linesubst", "build/arm64/linesubst", "build/windows/linesubst.exe"]
PACKAGES = "build/packages"


def artifacts(tree):
    folder = os.path.join(tree, PACKAGES)
    names = sorted(os.path.join(PACKAGES, n) for n in os.listdir(folder)) if os.path.isdir(
        folder) else []
    return names + EXECUTABLES


def first_byte_difference(a, b):
    for at, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return at
    return min(len(a), len(b))


def tar_entries(data, prefix):
    result = []
    for info, content in archives.read_tar(data):
        facts = "mode %o, owner %d/%d (%s/%s), mtime %d, %s" % (
            info.mode, info.uid, info.gid, info.uname, info.gname, info.mtime,
            hashlib.sha256(content).hexdigest() if content is not None else "no content")
        result.append((prefix + info.name, facts))
    return result


def entries(name, data):
    """An archive's entries as (path, facts), in archive order; None if not an archive."""
    if name.endswith(".deb"):
        result = []
        for member, content in archives.read_ar(data):
            # A member's entries first, so that the innermost difference is named.
            if member.startswith(("control.tar", "data.tar")):
                result += tar_entries(content, member + ":")
            result.append((member, hashlib.sha256(content).hexdigest()))
        return result
    if name.endswith(".tar.gz"):
        return tar_entries(data, "")
    if name.endswith(".zip"):
        return [(info.filename, "date %s, attributes %x, system %d, %s" % (
            info.date_time, info.external_attr, info.create_system,
            hashlib.sha256(content).hexdigest())) for info, content in archives.read_zip(data)]
    return None


def explain(name, a, b):
    """Lines that say where two different artifacts part."""
    lines = ["%s differs: first at byte %d (sizes %d and %d)" % (
        name, first_byte_difference(a, b), len(a), len(b))]
    try:
        entries_a, entries_b = entries(name, a), entries(name, b)
    except ValueError as e:
        return lines + ["  cannot read it as an archive: %s" % e]
    if entries_a is None:
        return lines
    for k in range(max(len(entries_a), len(entries_b))):
        ea = entries_a[k] if k < len(entries_a) else ("(none)", "")
        eb = entries_b[k] if k < len(entries_b) else ("(none)", "")
        if ea != eb:
            return lines + ["  first different entry, number %d:" % (k + 1),
                            "    %s: %s" % ea, "    %s: %s" % eb]
    return lines + ["  its entries are the same; the archive's own bytes differ"]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tree_a, tree_b = sys.argv[1:]
    names_a, names_b = artifacts(tree_a), artifacts(tree_b)
    if names_a != names_b:
        print("the builds made different files:\n  %s\n  %s" % (names_a, names_b))
        return 1
    if len(names_a) == len(EXECUTABLES):
        print("no packages in %s" % os.path.join(tree_a, PACKAGES))
        return 1
    for name in names_a:
        try:
            with open(os.path.join(tree_a, name), "rb") as f:
                a = f.read()
            with open(os.path.join(tree_b, name), "rb") as f:
                b = f.read()
        except OSError as e:
            print("%s: %s" % (name, e))
            return 1
        if a != b:
            print("\n".join(explain(name, a, b)))
            return 1
        print("same: %s (sha256 %s)" % (name, hashlib.sha256(a).hexdigest()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
