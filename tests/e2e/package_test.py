#!/usr/bin/env python3
"""The packages in build/packages install, what they install works, and
they are what a packager checks for: lintian passes the .deb, the programs
are hardened and need no newer C library than Debian 11's, the archives are
in their fixed form, SHA256SUMS holds.

    package_test.py --packages build/packages --version 0.1.0 \
        --version-probe build/windows/version_probe.exe --source-date-epoch 1797362183 \
        --arm64-emulator "qemu-aarch64-static -L /usr/aarch64-linux-gnu"
"""
import argparse
import gzip
import io
import os
import re
import struct
import subprocess
import sys
import tarfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Program, Scratch, ScratchTest, start_wine  # noqa: E402

ARGS = None
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")
# The Linux packages of each processor: Debian's name for it, the archive's,
# and the ELF machine number of the program in them.
LINUX = [("amd64", "x86_64", 62), ("arm64", "arm64", 183)]
PACKAGES = ["linesubst_%%s_%s.deb" % deb for deb, _, _ in LINUX] + \
    ["linesubst-%%s-linux-%s.tar.gz" % tar for _, tar, _ in LINUX] + \
    ["linesubst-%s-windows-x86_64.zip"]
# The newest C library the Linux programs may need: glibc 2.31, Debian 11's
# and Ubuntu 20.04's.
NEWEST_GLIBC = (2, 31)
# The Windows image's DllCharacteristics that it must have: a high-entropy
# relocatable image (ASLR), data not executable (DEP).
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x20, 0x40, 0x100
SOURCE = "\ufeffset f=%1\r\nCall %1 \u00e9\n".encode("utf-8")
EXPECTED = b"set f=C:\\x\r\nCall C:\\x \xe9\r\n"


def version(text):
    return tuple(int(part) for part in text.split("."))


def package(name):
    path = os.path.join(ARGS.packages, name % ARGS.version)
    if not os.path.exists(path):
        raise unittest.SkipTest("not built: %s (run `make package`)" % path)
    return path


class Packages(ScratchTest):
    def linux_program(self, path, machine):
        """The Linux program at `path`, checked to be built for `machine` and
        run under the emulator when this is not that machine."""
        with open(path, "rb") as f:
            elf = f.read(20)
        self.assertEqual(elf[:4], b"\x7fELF", path)
        self.assertEqual(struct.unpack_from("<H", elf, 18)[0], machine, path)
        return Program(path, emulator=ARGS.arm64_emulator if machine == 183 else None)

    def rewrite_with(self, program):
        work = Scratch()
        self.addCleanup(work.close)
        work.write("s.bat", SOURCE)
        result = program.run(["s.bat", "d.bat", "%1", "C:\\x"], work.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(work.read("d.bat"), EXPECTED)

    def check_c_library(self, binary):
        """The program asks for no symbol of a newer C library than Debian 11's."""
        versions = re.findall(r"Name: GLIBC_([0-9.]+)", subprocess.run(
            ["readelf", "--version-info", "--wide", binary], capture_output=True, text=True,
            check=True).stdout)
        self.assertTrue(versions, binary)
        self.assertLessEqual(max(map(version, versions)), NEWEST_GLIBC, binary)

    def check_hardening(self, binary, machine):
        """Hardened as Debian's packages are. hardening-check's other two lines
        cannot say yes: a stack clash probe goes only into a frame of a page or
        more, which the program has not; and the property of control-flow
        protection is set only when every object linked has it, which
        Debian's C start files (crt1.o, crti.o) have not, for any program of
        Debian's own. Its landing marks are checked instead, on x86-64."""
        report = subprocess.run(["hardening-check", binary], capture_output=True,
                                text=True).stdout
        for line in ("Position Independent Executable: yes", "Stack protected: yes",
                     "Read-only relocations: yes", "Immediate binding: yes"):
            self.assertIn(" %s\n" % line, report, binary)
        if machine == 62:
            code = subprocess.run(["objdump", "--disassemble", binary], capture_output=True,
                                  text=True, check=True).stdout
            self.assertGreater(code.count("\tendbr64"), 100, binary)

    def check_manual_page(self, path):
        with gzip.open(path, "rt", encoding="utf-8") as f:
            page = f.read()
        self.assertIn('"linesubst %s"' % ARGS.version, page)
        # Dated by the last commit, not by the build.
        month = time.strftime("%B %Y", time.gmtime(ARGS.source_date_epoch))
        self.assertIn('.TH LINESUBST 1 "%s"' % month, page)
        warnings = subprocess.run(["man", "--warnings", "-l", path], capture_output=True,
                                  text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8",
                                                      LANG="C.UTF-8"))
        self.assertEqual(warnings.returncode, 0)
        self.assertEqual(warnings.stderr, "")

    def check_version_tag(self, binary):
        with open(binary, "rb") as f:
            self.assertIn(b"linesubst version " + ARGS.version.encode(), f.read())

    def test_debian_packages(self):
        for architecture, _, machine in LINUX:
            with self.subTest(architecture=architecture):
                self.check_debian_package(architecture, machine)

    def check_debian_package(self, architecture, machine):
        deb = package("linesubst_%%s_%s.deb" % architecture)
        fields = {}
        for field in ("Package", "Version", "Architecture", "Depends", "Recommends",
                      "Suggests"):
            fields[field] = subprocess.run(["dpkg-deb", "-f", deb, field], capture_output=True,
                                           text=True, check=True).stdout.strip()
        self.assertEqual(fields["Package"], "linesubst")
        self.assertEqual(fields["Version"], ARGS.version)
        self.assertEqual(fields["Architecture"], architecture)
        self.assertNotIn("gtk", fields["Depends"])
        # Only the plain package name: one that names an architecture
        # (libc6:arm64) is not installable.
        self.assertRegex(fields["Depends"], r"^libc6 \(>= [0-9.]+\)$")
        self.assertLessEqual(version(re.search(r"\(>= ([0-9.]+)\)", fields["Depends"]).group(1)),
                             NEWEST_GLIBC)
        # apt installs what a package recommends: GTK is only suggested.
        self.assertEqual(fields["Recommends"], "")
        self.assertEqual(fields["Suggests"], "libgtk-3-0")
        root = self.dir.file("root-" + architecture)
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        files = sorted(os.path.relpath(os.path.join(d, f), root)
                       for d, _, names in os.walk(root) for f in names)
        self.assertEqual(files, ["usr/bin/linesubst", "usr/share/doc/linesubst/changelog.gz",
                                 "usr/share/doc/linesubst/copyright",
                                 "usr/share/lintian/overrides/linesubst",
                                 "usr/share/man/man1/linesubst.1.gz"])
        self.check_manual_page(os.path.join(root, "usr/share/man/man1/linesubst.1.gz"))
        self.check_copyright(os.path.join(root, "usr/share/doc/linesubst/copyright"))
        self.check_changelog(os.path.join(root, "usr/share/doc/linesubst/changelog.gz"))
        self.check_version_tag(os.path.join(root, "usr/bin/linesubst"))
        self.check_c_library(os.path.join(root, "usr/bin/linesubst"))
        self.check_hardening(os.path.join(root, "usr/bin/linesubst"), machine)
        self.rewrite_with(self.linux_program(os.path.join(root, "usr/bin/linesubst"), machine))

    def check_copyright(self, path):
        """Debian's machine-readable form, with LICENSE's notice and terms."""
        with open(path, encoding="utf-8") as f:
            paragraphs = [dict(re.findall(r"^(\S+): ?(.*(?:\n .*)*)", p, re.M))
                          for p in f.read().split("\n\n")]
        self.assertEqual(paragraphs[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(paragraphs[0]["Upstream-Name"], "linesubst")
        files = [p for p in paragraphs if p.get("Files") == "*"]
        self.assertEqual(len(files), 1)
        with open(LICENSE, encoding="utf-8") as f:
            license = f.read()
        notice = re.search(r"Copyright \(c\) (.*)", license).group(1)
        self.assertEqual(files[0]["Copyright"], notice)
        self.assertEqual(files[0]["License"], "Expat")
        terms = [p["License"] for p in paragraphs if p.get("License", "").startswith("Expat\n")]
        self.assertEqual(len(terms), 1)
        text = terms[0].split("\n", 1)[1].replace("\n .\n", "\n\n").replace("\n ", "\n")
        self.assertEqual(text.strip(), license[license.index("Permission"):].strip())

    def check_changelog(self, path):
        """A Debian changelog whose latest entry is this version."""
        plain = self.dir.file("changelog")
        with gzip.open(path) as f, open(plain, "wb") as out:
            out.write(f.read())
        version = subprocess.run(["dpkg-parsechangelog", "-l", plain, "-S", "Version"],
                                 capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(version, ARGS.version)

    def test_lintian(self):
        """No error, no warning and no note on hardening; an override, if any,
        says why."""
        for architecture, _, _ in LINUX:
            with self.subTest(architecture=architecture):
                deb = package("linesubst_%%s_%s.deb" % architecture)
                result = subprocess.run(["lintian", "--info", "--fail-on", "error,warning", deb],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout, r"(?m)^[EW]: ")
                self.assertNotIn(" hardening-", result.stdout)
                root = self.dir.file("root-" + architecture)
                subprocess.run(["dpkg", "-x", deb, root], check=True)
                overrides = os.path.join(root, "usr/share/lintian/overrides/linesubst")
                if os.path.exists(overrides):
                    with open(overrides, encoding="utf-8") as f:
                        lines = [line.strip() for line in f if line.strip()]
                    for before, line in zip([""] + lines, lines):
                        if not line.startswith("#"):
                            self.assertTrue(before.startswith("#"),
                                            "override without a reason: " + line)

    def test_fixed_form(self):
        """Entries sorted, owned by root, of mode 0755 or 0644, dated by the
        last commit: what makes two builds of a commit the same bytes."""
        tars = {}
        for architecture, archive, _ in LINUX:
            with open(package("linesubst-%%s-linux-%s.tar.gz" % archive), "rb") as f:
                tars[archive + " tar.gz"] = f.read()
            deb = package("linesubst_%%s_%s.deb" % architecture)
            for part in ("--ctrl-tarfile", "--fsys-tarfile"):
                tars[architecture + " deb " + part] = subprocess.run(
                    ["dpkg-deb", part, deb], capture_output=True, check=True).stdout
        for what, data in tars.items():
            with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                members = tar.getmembers()
            names = [m.name.split("/") for m in members]
            self.assertEqual(names, sorted(names), what)
            for m in members:
                facts = (m.uid, m.gid, m.uname, m.gname, m.mtime)
                self.assertEqual(facts, (0, 0, "root", "root", ARGS.source_date_epoch),
                                 "%s: %s" % (what, m.name))
                wanted = 0o755 if m.isdir() or "/bin/" in m.name else 0o644
                self.assertEqual(m.mode, wanted, "%s: %s" % (what, m.name))
        with zipfile.ZipFile(package("linesubst-%s-windows-x86_64.zip")) as z:
            infos = z.infolist()
        self.assertEqual([i.filename for i in infos], sorted(i.filename for i in infos))
        day = time.gmtime(ARGS.source_date_epoch)
        for info in infos:
            self.assertEqual(info.date_time, day[:5] + (day[5] - day[5] % 2,), info.filename)

    def test_checksums(self):
        """SHA256SUMS names every package, and `sha256sum -c` passes it."""
        for name in PACKAGES:
            package(name)
        with open(os.path.join(ARGS.packages, "SHA256SUMS"), encoding="utf-8") as f:
            names = [line.rstrip("\n").split("  ", 1)[1] for line in f]
        self.assertEqual(sorted(names), sorted(name % ARGS.version for name in PACKAGES))
        result = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                                cwd=ARGS.packages, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_linux_archives(self):
        for _, name, machine in LINUX:
            with self.subTest(archive=name):
                archive = package("linesubst-%%s-linux-%s.tar.gz" % name)
                with tarfile.open(archive) as tar:
                    self.assertEqual({m.name.split("/")[0] for m in tar.getmembers()},
                                     {"linesubst-%s-linux-%s" % (ARGS.version, name)})
                    tar.extractall(self.dir.path)
                top = "linesubst-%s-linux-%s" % (ARGS.version, name)
                binary = self.dir.file(os.path.join(top, "bin", "linesubst"))
                self.assertTrue(os.path.exists(self.dir.file(
                    os.path.join(top, "share/man/man1/linesubst.1.gz"))))
                self.check_c_library(binary)
                self.rewrite_with(self.linux_program(binary, machine))

    def test_windows_archive(self):
        archive = package("linesubst-%s-windows-x86_64.zip")
        # One folder, of the archive's name, holds everything.
        top = "linesubst-%s-windows-x86_64/" % ARGS.version
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(sorted(z.namelist()), [top + name for name in [
                "LICENSE", "README.md", "docs/", "docs/development.md", "docs/performance.md",
                "docs/safety.md", "docs/usage-linux.png", "docs/usage-windows.png",
                "linesubst.exe"]])
            z.extractall(self.dir.path)
        # Every link of the documents leads to a file in the archive.
        for doc in ("README.md", "docs/development.md", "docs/performance.md", "docs/safety.md"):
            with open(self.dir.file(top + doc), encoding="utf-8") as f:
                links = re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", f.read())
            for link in links:
                target = os.path.normpath(os.path.join(top, os.path.dirname(doc), link))
                self.assertTrue(os.path.exists(self.dir.file(target)), "%s: %s" % (doc, link))
        exe = self.dir.file(top + "linesubst.exe")
        self.check_version_tag(exe)
        with open(exe, "rb") as f:
            image = f.read()
        # The COFF header's time stamp, after the "PE\0\0" signature and two words.
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        self.assertEqual(image[pe:pe + 4], b"PE\0\0")
        self.assertEqual(struct.unpack_from("<I", image, pe + 8)[0], ARGS.source_date_epoch)
        # The optional header, after the COFF header's 20 bytes, holds the
        # DllCharacteristics at 70.
        characteristics = struct.unpack_from("<H", image, pe + 24 + 70)[0]
        wanted = HIGH_ENTROPY_VA | DYNAMIC_BASE | NX_COMPAT
        self.assertEqual(characteristics & wanted, wanted, hex(characteristics))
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
    parser.add_argument("--source-date-epoch", type=int, required=True)
    parser.add_argument("--arm64-emulator", required=True,
                        help="the command that runs the program for 64-bit ARM")
    ARGS, rest = parser.parse_known_args()
    start_wine()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
