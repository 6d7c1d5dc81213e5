#!/usr/bin/env python3
"""The program's sources include only their own folder and the folders below
it in README's Layout tree, the order a newcomer is told to rely on. Tests
(`*_test.cc`) may reach up for their support; the program may not."""
import os
import re
import sys
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layers():
    """The folders of README's Layout block, top first."""
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Layout\n", 1)[1]
    block = section.split("```", 2)[1]
    return [line.split()[0] for line in block.splitlines()
            if line and not line[0].isspace() and line.split()[0].endswith("/")]


def folder_of(path):
    return os.path.dirname(path) + "/"


def program_sources(folders):
    """Each source of the program in one of `folders`, its tests left out."""
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(TOP, folder))):
            if name.endswith((".cc", ".h", ".inc")) and not name.endswith("_test.cc"):
                yield folder + name


class Layout(unittest.TestCase):
    def test_the_tree_names_every_folder_of_the_program(self):
        folders = layers()
        self.assertGreater(len(folders), 3, folders)
        for folder in folders:
            self.assertTrue(os.path.isdir(os.path.join(TOP, folder)), folder)
        for top in ("driver", "textio", "failure", "system"):
            for root, _, files in os.walk(os.path.join(TOP, top)):
                if any(f.endswith(".cc") and not f.endswith("_test.cc") for f in files):
                    self.assertIn(os.path.relpath(root, TOP) + "/", folders)

    def test_no_include_runs_back_up(self):
        folders = layers()
        rank = {folder: k for k, folder in enumerate(folders)}
        upward = []
        for source in program_sources(folders):
            with open(os.path.join(TOP, source), encoding="utf-8") as f:
                for included in INCLUDE.findall(f.read()):
                    target = folder_of(included)
                    if target not in rank:
                        upward.append("%s includes %s, outside the tree" % (source, included))
                    elif rank[target] < rank[folder_of(source)]:
                        upward.append("%s includes %s" % (source, included))
        self.assertEqual(upward, [])


if __name__ == "__main__":
    sys.exit(unittest.main(argv=sys.argv[:1], exit=False).result.wasSuccessful() is False)
