#!/usr/bin/env python3
"""The .deb installs with apt on the system it is run on, bringing nothing
else; what it installs works; and it is removed without a trace. Run as root
in the Debian 11 root (scripts/in-debian11.sh), the oldest system the
downloads are for.

    install_test.py --deb build/packages/linesubst_0.1.0_amd64.deb
"""
import argparse
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Program, ScratchTest  # noqa: E402

DEB = None
INSTALLED = ["/usr/bin/linesubst", "/usr/share/man/man1/linesubst.1.gz",
             "/usr/share/doc/linesubst/copyright", "/usr/share/doc/linesubst/changelog.gz"]


def installed_packages():
    listing = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Status}\\n"],
                             capture_output=True, text=True, check=True).stdout
    return {line.split()[0] for line in listing.splitlines() if line.endswith(" installed")}


def apt_get(*args):
    return subprocess.run(["apt-get", "-y", "-q", *args], capture_output=True, text=True,
                          env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


class Install(ScratchTest):
    def test_installs_works_and_goes(self):
        self.assertEqual(os.geteuid(), 0, "apt installs as root")
        before = installed_packages()
        self.assertNotIn("linesubst", before, "installed already: remove it first")
        self.addCleanup(apt_get, "purge", "linesubst")
        result = apt_get("install", "--no-install-recommends", os.path.abspath(DEB))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Its one dependency, the C library, is there already.
        self.assertEqual(installed_packages() - before, {"linesubst"})
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(path), path)

        self.dir.write("s.bat", b"Call %1\r\nset f=%1\n")
        result = Program("/usr/bin/linesubst").run(["s.bat", "d.bat", "%1", "C:\\x"],
                                                   self.dir.path)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.dir.read("d.bat"), b"Call C:\\x\r\nset f=C:\\x\r\n")

        result = apt_get("purge", "linesubst")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(installed_packages(), before)
        for path in INSTALLED:
            self.assertFalse(os.path.exists(path), path)


def main():
    global DEB
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    args, rest = parser.parse_known_args()
    DEB = args.deb
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
