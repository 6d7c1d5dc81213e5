#!/usr/bin/env python3
"""Fault injection on Linux: no failure loses or corrupts an existing
destination. Needs root (mounts, chattr, setpriv); skips each case whose
precondition cannot be made, and says why.

    faults_test.py --exe build/native/linesubst
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Program, Scratch, ScratchTest, strace_wrapper  # noqa: E402

PROGRAM = None
OLD = b"old content\r\n" * 10
REPORT = re.compile(rb"^Exception (\w+) in module linesubst at [0-9A-F]{8}\.\r\n(.*)\r\n\r\n$",
                    re.S)


def have(tool):
    return shutil.which(tool) is not None


class Faults(ScratchTest):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("fault injection needs root")
        super().setUp()
        self.dir.write("s.txt", b"line %1\n" * 1000)

    def prepare_destination(self, path):
        with open(path, "wb") as f:
            f.write(OLD)
        os.chmod(path, 0o640)

    def assert_failed_and_untouched(self, result, failure_class, path):
        self.assertEqual(result.returncode, 1, result.stderr)
        report = REPORT.match(result.stderr)
        self.assertIsNotNone(report, result.stderr)
        self.assertEqual(report.group(1).decode(), failure_class)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o640)
        folder = os.path.dirname(path)
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(n for n in os.listdir(folder) if "linesubst-" not in n),
                         "a stray new file was left")

    def mount_tmpfs(self, options):
        mount = self.dir.file("mnt")
        os.mkdir(mount)
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", mount],
                              capture_output=True)
        if made.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % made.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", mount])
        return mount

    def strace(self, injection):
        return strace_wrapper(self, injection)

    def run_on(self, destination, wrapper=()):
        return PROGRAM.run([self.dir.file("s.txt"), destination, "%1", "X"], self.dir.path,
                           wrapper=wrapper)

    def test_full_disk(self):
        mount = self.mount_tmpfs("size=64k")
        destination = os.path.join(mount, "d.txt")
        self.prepare_destination(destination)
        self.dir.write("s.txt", b"line %1\n" * 20000)
        self.assert_failed_and_untouched(self.run_on(destination), "EWriteError", destination)

    def test_read_only_mount(self):
        mount = self.mount_tmpfs("size=1m")
        destination = os.path.join(mount, "d.txt")
        self.prepare_destination(destination)
        subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
        with self.assertRaises(OSError, msg="precondition: the mount is read-only"):
            open(destination, "ab").close()
        self.assert_failed_and_untouched(self.run_on(destination), "EFCreateError", destination)

    def test_immutable_destination(self):
        destination = self.dir.file("d.txt")
        self.prepare_destination(destination)
        made = subprocess.run(["chattr", "+i", destination], capture_output=True)
        if made.returncode != 0:
            self.skipTest("chattr +i is refused here: %s" % made.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["chattr", "-i", destination])
        self.assert_failed_and_untouched(self.run_on(destination), "EFCreateError", destination)

    def test_read_only_file_for_an_unprivileged_user(self):
        if not have("setpriv"):
            self.skipTest("setpriv is missing")
        os.chmod(self.dir.path, 0o777)
        destination = self.dir.file("d.txt")
        self.prepare_destination(destination)
        os.chmod(destination, 0o444)
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        can_write = subprocess.run(as_nobody + ["test", "-w", destination])
        self.assertNotEqual(can_write.returncode, 0, "precondition: nobody cannot write it")
        can_read = subprocess.run(as_nobody + ["test", "-r", self.dir.file("s.txt")])
        self.assertEqual(can_read.returncode, 0, "precondition: nobody can read the source")
        result = self.run_on(destination, wrapper=as_nobody)
        os.chmod(destination, 0o640)
        self.assert_failed_and_untouched(result, "EFCreateError", destination)

    def test_unreadable_source_and_unwritable_folder_for_an_unprivileged_user(self):
        if not have("setpriv"):
            self.skipTest("setpriv is missing")
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        os.chmod(self.dir.path, 0o755)
        os.chmod(self.dir.file("s.txt"), 0o600)
        self.assertNotEqual(subprocess.run(as_nobody + ["test", "-r", self.dir.file("s.txt")])
                            .returncode, 0, "precondition: nobody cannot read the source")
        result = PROGRAM.run([self.dir.file("s.txt"), self.dir.file("d.txt"), "a", "b"],
                             "/", wrapper=as_nobody)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"Exception EFOpenError"), result.stderr)
        os.chmod(self.dir.file("s.txt"), 0o644)
        self.assertNotEqual(subprocess.run(as_nobody + ["test", "-w", self.dir.path])
                            .returncode, 0, "precondition: nobody cannot write the folder")
        result = PROGRAM.run([self.dir.file("s.txt"), self.dir.file("d.txt"), "a", "b"],
                             "/", wrapper=as_nobody)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"Exception EFCreateError"), result.stderr)
        self.assertFalse(os.path.exists(self.dir.file("d.txt")))

    def test_input_output_errors(self):
        # (system call, how it fails, failure class): a write of the body
        # refused twice, the flush to disk, the rename into place. The body's
        # first two blocks go through, its third is refused with its retry,
        # and the report's two writes come after them.
        self.dir.write("s.txt", b"line %1\n" * 100000)
        cases = [
            ("write", "error=EIO:when=3..4", "EWriteError"),
            ("write", "error=ENOSPC", "EWriteError"),
            ("fsync", "error=EIO", "EWriteError"),
            ("renameat", "error=EACCES", "EFCreateError"),
        ]
        destination = self.dir.file("d.txt")
        for call, how, failure_class in cases:
            with self.subTest(call=call, how=how):
                if call == "write" and os.environ.get("LINESUBST_SANITIZED"):
                    # The sanitizers' runtime makes write calls of its own,
                    # which the count of calls would hit first.
                    self.skipTest("write injection counts the sanitizers' own writes")
                self.prepare_destination(destination)
                wrapper = self.strace(["-e", "trace=" + call,
                                       "-e", "inject=%s:%s" % (call, how)])
                if call == "write" and "when" not in how:
                    # Every write fails, the report's too: only the status tells.
                    result = self.run_on(destination, wrapper=wrapper)
                    self.assertEqual(result.returncode, 1)
                    with open(destination, "rb") as f:
                        self.assertEqual(f.read(), OLD)
                    continue
                self.assert_failed_and_untouched(self.run_on(destination, wrapper=wrapper),
                                                 failure_class, destination)

    def test_source_that_shrinks_or_grows_while_read(self):
        destination = self.dir.file("d.txt")
        # A read that finds the end early, as when another program cuts the
        # file short: the run fails and the destination is kept.
        self.prepare_destination(destination)
        wrapper = self.strace(["-P", self.dir.file("s.txt"), "-e", "trace=read",
                               "-e", "inject=read:retval=0"])
        self.assert_failed_and_untouched(self.run_on(destination, wrapper=wrapper),
                                         "EReadError", destination)
        # Bytes added after the open are not read: the result is the file as
        # it was at the open or, if the addition came first, with it.
        original = b"line %1\n" * 2000000
        self.dir.write("s.txt", original)
        process = subprocess.Popen(PROGRAM.command([self.dir.file("s.txt"), destination, "%1",
                                                    "X"]), cwd=self.dir.path)
        with open(self.dir.file("s.txt"), "ab") as f:
            f.write(b"extra %1\n")
        self.assertEqual(process.wait(timeout=60), 0)
        with open(destination, "rb") as f:
            written = f.read()
        before = original.replace(b"%1\n", b"X\r\n")
        self.assertIn(written, (before, before + b"extra X\r\n"))

    def test_killed_at_every_step(self):
        # Killed before the rename the old content stays; after it the new
        # content is complete. Never anything between.
        new = b"line X\r\n" * 1000
        cases = [("write", "when=1", OLD), ("fsync", "when=1", OLD),
                 ("renameat", "when=1", OLD), ("fsync", "when=2", new)]
        destination = self.dir.file("d.txt")
        for call, when, expected in cases:
            with self.subTest(call=call, when=when):
                self.prepare_destination(destination)
                wrapper = self.strace(["-e", "trace=" + call,
                                       "-e", "inject=%s:signal=KILL:%s" % (call, when)])
                result = self.run_on(destination, wrapper=wrapper)
                self.assertNotEqual(result.returncode, 0)
                with open(destination, "rb") as f:
                    self.assertEqual(f.read(), expected)


class Memory(unittest.TestCase):
    def test_out_of_memory_is_reported_and_the_destination_kept(self):
        if os.environ.get("LINESUBST_SANITIZED"):
            self.skipTest("the sanitizers reserve more address space than any limit allows")
        if not have("prlimit"):
            self.skipTest("prlimit is missing")
        scratch = Scratch()
        self.addCleanup(scratch.close)
        scratch.write("s.txt", b"line %1 here\n" * 1000000)
        # Streaming needs little memory: lower the limit until the run runs
        # out of it, then look at how it ended.
        for megabytes in list(range(64, 8, -4)) + list(range(8, 0, -1)):
            scratch.write("d.txt", OLD)
            result = PROGRAM.run(["s.txt", "d.txt", "%1", "X"], scratch.path,
                                 wrapper=["prlimit", "--as=%d" % (megabytes << 20)])
            if result.returncode != 0:
                break
        else:
            self.fail("never ran out of memory")
        self.assertEqual(result.returncode, 1, result.stderr)
        report = REPORT.match(result.stderr)
        self.assertIsNotNone(report, result.stderr)
        self.assertEqual(report.groups(), (b"EOutOfMemory", b"Out of memory."))
        self.assertEqual(scratch.read("d.txt"), OLD)
        self.assertEqual(scratch.listing(), ["d.txt", "s.txt"])


def main():
    global PROGRAM
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM = Program(args.exe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
