#!/usr/bin/env python3
"""The packages in build/packages install, and what they install works.

    package_test.py --packages build/packages --version 0.1.0 \
        --version-probe build/windows/version_probe.exe
"""
import argparse
import gzip
import os
import subprocess
import sys
import tarfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Program, Scratch, ScratchTest, start_wine  # noqa: E402

ARGS = None
SOURCE = "\ufeffset f=%1\r\nCall %1 \u00e9\n".encode("utf-8")
EXPECTED = b"set f=C:\\x\r\nCall C:\\x \xe9\r\n"


def package(name):
    path = os.path.join(ARGS.packages, name % ARGS.version)
    if not os.path.exists(path):
        raise unittest.SkipTest("not built: %s (run `make package`)" % path)
    return path


class Packages(ScratchTest):
    def setUp(self):
        super().setUp()

    def rewrite_with(self, program):
        work = Scratch()
        self.addCleanup(work.close)
        work.write("s.bat", SOURCE)
        result = program.run(["s.bat", "d.bat", "%1", "C:\\x"], work.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(work.read("d.bat"), EXPECTED)

    def check_manual_page(self, path):
        with gzip.open(path, "rt", encoding="utf-8") as f:
            self.assertIn('"linesubst %s"' % ARGS.version, f.read())
        warnings = subprocess.run(["man", "--warnings", "-l", path], capture_output=True,
                                  text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8",
                                                      LANG="C.UTF-8"))
        self.assertEqual(warnings.returncode, 0)
        self.assertEqual(warnings.stderr, "")

    def check_version_tag(self, binary):
        with open(binary, "rb") as f:
            self.assertIn(b"linesubst version " + ARGS.version.encode(), f.read())

    def test_debian_package(self):
        deb = package("linesubst_%s_amd64.deb")
        fields = {}
        for field in ("Package", "Version", "Depends", "Recommends"):
            fields[field] = subprocess.run(["dpkg-deb", "-f", deb, field], capture_output=True,
                                           text=True, check=True).stdout.strip()
        self.assertEqual(fields["Package"], "linesubst")
        self.assertEqual(fields["Version"], ARGS.version)
        self.assertNotIn("gtk", fields["Depends"])
        self.assertIn("libc6", fields["Depends"])
        self.assertEqual(fields["Recommends"], "libgtk-3-0")
        root = self.dir.file("root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        files = sorted(os.path.relpath(os.path.join(d, f), root)
                       for d, _, names in os.walk(root) for f in names)
        self.assertEqual(files, ["usr/bin/linesubst", "usr/share/man/man1/linesubst.1.gz"])
        self.check_manual_page(os.path.join(root, "usr/share/man/man1/linesubst.1.gz"))
        self.check_version_tag(os.path.join(root, "usr/bin/linesubst"))
        self.rewrite_with(Program(os.path.join(root, "usr/bin/linesubst")))

    def test_linux_archive(self):
        archive = package("linesubst-%s-linux-x86_64.tar.gz")
        with tarfile.open(archive) as tar:
            tar.extractall(self.dir.path)
        top = "linesubst-%s-linux-x86_64" % ARGS.version
        binary = self.dir.file(os.path.join(top, "bin", "linesubst"))
        self.assertTrue(os.path.exists(self.dir.file(
            os.path.join(top, "share/man/man1/linesubst.1.gz"))))
        self.rewrite_with(Program(binary))

    def test_windows_archive(self):
        archive = package("linesubst-%s-windows-x86_64.zip")
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(sorted(z.namelist()), ["LICENSE", "README.md", "linesubst.exe"])
            z.extractall(self.dir.path)
        exe = self.dir.file("linesubst.exe")
        self.check_version_tag(exe)
        self.rewrite_with(Program(exe, wine=True))
        probe = subprocess.run(["wine", ARGS.version_probe, exe], capture_output=True,
                               env=dict(os.environ, WINEDEBUG="-all"))
        self.assertEqual(probe.returncode, 0)
        text = probe.stdout.decode("utf-8")
        values = dict(line.split("=", 1) for line in text.splitlines()
                      if "=" in line and not line.startswith(("<", " ")))
        self.assertEqual(values["FileVersion"], ARGS.version)
        self.assertEqual(values["ProductVersion"], ARGS.version)
        self.assertEqual(values["ProductName"], "linesubst")
        self.assertTrue(values["FileDescription"].startswith("linesubst"))
        self.assertIn("MIT", values["LegalCopyright"])
        manifest = text[text.index("manifest="):]
        self.assertIn("supportedOS", manifest)
        self.assertNotIn("activeCodePage", manifest)

    def test_cmake_install(self):
        if not ARGS.native_build:
            self.skipTest("no native build given")
        prefix = self.dir.file("prefix")
        subprocess.run(["cmake", "--install", ARGS.native_build, "--prefix", prefix],
                       check=True, capture_output=True)
        self.assertTrue(os.path.exists(os.path.join(prefix, "share/man/man1/linesubst.1.gz")))
        self.rewrite_with(Program(os.path.join(prefix, "bin/linesubst")))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--packages", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--version-probe", required=True)
    parser.add_argument("--native-build")
    ARGS, rest = parser.parse_known_args()
    start_wine()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
