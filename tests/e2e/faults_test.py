#!/usr/bin/env python3
"""Fault injection on Linux: no failure loses or corrupts an existing
destination. Needs root (mounts, chattr, setpriv); skips each case whose
precondition cannot be made, and says why.

    faults_test.py --exe build/native/linesubst
"""
import argparse
import errno
import os
import re
import signal
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (REPORT, Identity, Injection, Program, Scratch, ScratchTest,  # noqa: E402
                     have, kept_copies, strace_wrapper, wait_until_blocked)

PROGRAM = None
OLD = b"old content\r\n" * 10
# What the system's loader says, with status 127, when it cannot start a
# program for want of address space: before any of its code runs.
LOADER_REFUSAL = re.compile(rb"error while loading shared libraries|cannot allocate TLS data "
                            rb"structures for initial thread")


class Mounting(ScratchTest):
    """A test that mounts file systems in its scratch folder."""

    def mount(self, name, kind, size):
        """A file system of `kind` ("tmpfs", or a mkfs command, whose file
        system is made in an image beside it and mounted by a loop device)
        and `size` bytes, mounted at `name` in the scratch folder for this
        test. Skips the test, saying why, where it cannot be made here."""
        tools = ["mount"] + ([] if kind == "tmpfs" else kind[:1])
        if not have(*tools):
            self.skipTest("%s is missing" % " or ".join(tools))
        mount = self.dir.file(name)
        os.mkdir(mount)
        if kind == "tmpfs":
            command = ["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", mount]
        else:
            image = mount + ".img"
            with open(image, "wb") as f:
                f.truncate(size)
            made = subprocess.run(kind + [image], capture_output=True)
            if made.returncode != 0:
                self.skipTest("%s failed here: %s" % (kind[0], made.stderr.decode().strip()))
            command = ["mount", "-o", "loop", image, mount]
        made = subprocess.run(command, capture_output=True)
        if made.returncode != 0:
            self.skipTest("cannot mount a %s here: %s" % (
                "tmpfs" if kind == "tmpfs" else "loop device", made.stderr.decode().strip()))
        self.addCleanup(subprocess.run, ["umount", "-l", mount])
        return mount


class Faults(Mounting):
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

    def strace(self, injection):
        return strace_wrapper(self, injection)

    def run_on(self, destination, wrapper=(), faults=()):
        return PROGRAM.run([self.dir.file("s.txt"), destination, "%1", "X"], self.dir.path,
                           wrapper=wrapper,
                           faults=Injection(self, PROGRAM, *faults) if faults else None)

    def test_full_disk(self):
        mount = self.mount("mnt", "tmpfs", 64 << 10)
        destination = os.path.join(mount, "d.txt")
        self.prepare_destination(destination)
        self.dir.write("s.txt", b"line %1\n" * 20000)
        result = self.run_on(destination)
        self.assert_failed_and_untouched(result, "EWriteError", destination)
        self.assertEqual(REPORT.match(result.stderr).group(2),
                         b"Stream write error. No space left on device.")

    def test_read_only_mount(self):
        mount = self.mount("mnt", "tmpfs", 1 << 20)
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

    def test_source_that_cannot_be_looked_at(self):
        # A source whose state cannot be read for a reason other than that it
        # is not there is no missing source: the open fails and says why.
        # (who runs, the source's folder's mode, the injection, the reason)
        if not have("setpriv"):
            self.skipTest("setpriv is missing")
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        hidden = self.dir.file("hidden")
        os.mkdir(hidden)
        source = os.path.join(hidden, "s.txt")
        with open(source, "wb") as f:
            f.write(b"line %1\n")
        os.chmod(source, 0o644)
        os.chmod(self.dir.path, 0o755)
        self.addCleanup(os.chmod, hidden, 0o755)
        failing = ["-P", source, "-e", "inject=stat,newfstatat,statx,openat:error=EIO"]
        cases = [
            ("a folder on its way that the user may not search", as_nobody, 0o700, None,
             "Permission denied"),
            ("an input/output error", (), 0o755, failing, "Input/output error"),
        ]
        destination = self.dir.file("d.txt")
        for what, who, mode, injection, reason in cases:
            with self.subTest(what):
                os.chmod(hidden, mode)
                self.prepare_destination(destination)
                wrapper = list(self.strace(injection) if injection else ()) + list(who)
                result = PROGRAM.run([source, destination, "%1", "X"], "/", wrapper=wrapper)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(REPORT.match(result.stderr).groups(), (
                    b"EFOpenError", b'Cannot open file "%s". %s.' % (source.encode(),
                                                                     reason.encode())))
                with open(destination, "rb") as f:
                    self.assertEqual(f.read(), OLD)
                self.assertEqual(sorted(os.listdir(self.dir.path)), ["d.txt", "hidden", "s.txt"])

    def test_input_output_errors(self):
        # (call, what it touches, how it fails, failure class, message): a
        # write of the new file (without a name beside the destination)
        # refused twice, every write of it refused, its flush to disk, the
        # exchange into place.
        self.dir.write("s.txt", b"line %1\n" * 100000)
        new_file = os.path.join(self.dir.path, "#*")
        destination = self.dir.file("d.txt")
        cases = [
            ("write", new_file, errno.EIO, "1-2", "EWriteError",
             b"Stream write error. Input/output error."),
            ("write", new_file, errno.ENOSPC, "1+", "EWriteError",
             b"Stream write error. No space left on device."),
            ("fsync", new_file, errno.EIO, "1", "EWriteError",
             b"Stream write error. Input/output error."),
            ("rename", destination, errno.EACCES, "1", "EFCreateError",
             b'Cannot create file "%s". Permission denied.' % destination.encode()),
        ]
        for call, touched, code, which, failure_class, message in cases:
            with self.subTest(call=call, which=which):
                self.prepare_destination(destination)
                result = self.run_on(destination,
                                     faults=[(call, touched, "error=%d" % code, which)])
                self.assert_failed_and_untouched(result, failure_class, destination)
                self.assertEqual(REPORT.match(result.stderr).group(2), message)

    def test_source_that_shrinks_or_grows_while_read(self):
        destination = self.dir.file("d.txt")
        # A read that finds the end before the length the file told, as
        # when another program cuts it short, or when it is cut and grows
        # again before anyone looks: the run fails and the destination is
        # kept. (Only the files of /proc, /sys and the like, which tell
        # lengths they do not hold, are read to whatever end they have.)
        self.prepare_destination(destination)
        wrapper = self.strace(["-P", self.dir.file("s.txt"), "-e", "trace=read",
                               "-e", "inject=read:retval=0"])
        self.assert_failed_and_untouched(self.run_on(destination, wrapper=wrapper),
                                         "EReadError", destination)
        # The same with a real cut, made while the program holds before its
        # second read of the source: to a few bytes, and by one byte alone.
        self.dir.write("s.txt", b"line %1\n" * 200000)
        for what, cut in (("to 100 bytes", 100), ("by one byte", 200000 * 8 - 1)):
            with self.subTest("a real cut " + what):
                self.dir.write("s.txt", b"line %1\n" * 200000)
                faults = Injection(self, PROGRAM, ("read", self.dir.file("s.txt"), "hold", "2"))
                process = PROGRAM.start([self.dir.file("s.txt"), destination, "%1", "X"],
                                        self.dir.path, faults=faults, stderr=subprocess.PIPE)
                faults.wait_held(process)
                os.truncate(self.dir.file("s.txt"), cut)
                faults.release()
                _, stderr = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 1, stderr)
                self.assertEqual(REPORT.match(stderr).groups(),
                                 (b"EReadError", b"Stream read error."))
                with open(destination, "rb") as f:
                    self.assertEqual(f.read(), OLD)
        # Bytes added while it is read are read when they come before its
        # end, as a pipe's are: the result is the file as it was at the open
        # or with them.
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
        # Killed before the names are exchanged the old content stays; after
        # it the new content is complete. Never anything between. What is
        # left beside it: the new file, named just before the exchange, and
        # the old one under that name just after it, until it is removed.
        # (call, what it touches, what the destination holds, what is left)
        new = b"line X\r\n" * 1000
        folder = self.dir.path
        destination = self.dir.file("d.txt")
        new_file = os.path.join(folder, "#*")
        named = os.path.join(folder, ".linesubst-new-*")
        cases = [("write", new_file, OLD, None), ("fsync", new_file, OLD, None),
                 ("rename", destination, OLD, new), ("unlink", named, new, OLD),
                 ("fsync", folder, new, None)]
        for call, touched, expected, left in cases:
            with self.subTest(call=call, touched=touched):
                self.prepare_destination(destination)
                result = self.run_on(destination, faults=[
                    (call, touched, "signal=%d" % signal.SIGKILL, "1")])
                self.assertEqual(result.returncode, -signal.SIGKILL, result.stderr)
                with open(destination, "rb") as f:
                    self.assertEqual(f.read(), expected)
                strays = [n for n in os.listdir(self.dir.path) if n.startswith(".linesubst-")]
                self.assertEqual([self.dir.read(n) for n in strays], [left] if left else [])
                self.assertTrue(all(re.match(r"^\.linesubst-new-[a-z0-9]{8}$", n)
                                    for n in strays), strays)
                for name in strays:
                    os.unlink(self.dir.file(name))


class InPlace(Mounting):
    """Writing a file in place, under faults. The destination
    has a second name, so it is written in place. Its old content is 104000
    bytes, copied in one write; its new content 600000, written into it in
    three. Whatever happens, its complete old content is in it or in a named
    copy, and so is its complete new content once it may be part written;
    a run that ends leaves no other file behind."""

    OLD = b"old content\r\n" * 8000
    NEW = b"line X\r\n" * 75000

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("fault injection needs root")
        super().setUp()
        self.tmp = self.dir.file("tmp")
        os.mkdir(self.tmp)
        os.chmod(self.tmp, 0o1777)
        self.dir.write("s.txt", b"line %1\n" * 75000)
        self.dest = self.dir.file("d.txt")
        self.dir.write("d.txt", self.OLD)
        os.link(self.dest, self.dir.file("d2.txt"))
        self.identity = Identity(self.dest)

    def reset(self):
        """The old content again, in the same file; no copies."""
        for path in kept_copies(self, self.dir.path, self.tmp):
            os.unlink(path)
        with open(self.dest, "r+b") as f:
            f.truncate(0)
            f.write(self.OLD)

    def run_on(self, faults=(), tmpdir=None):
        """Runs on d.txt, under the fault injector's rules `faults`."""
        return PROGRAM.run(["s.txt", "d.txt", "%1", "X"], self.dir.path,
                           env={"TMPDIR": tmpdir or self.tmp},
                           faults=Injection(self, PROGRAM, *faults) if faults else None)

    def copy(self, content, folder=None):
        """The pattern of the name of the copy of `content` ("old" or "new"),
        beside the file or in `folder`."""
        return os.path.join(folder or self.dir.path, ".linesubst-%s-*" % content)

    def left(self):
        """Every name in the folder and the temporary folder that the test
        did not make."""
        names = {os.path.join(self.dir.path, n) for n in os.listdir(self.dir.path)}
        names |= {os.path.join(self.tmp, n) for n in os.listdir(self.tmp)}
        return names - {self.dir.file(n) for n in ("s.txt", "d.txt", "d2.txt", "tmp")}

    def describe(self, data):
        """Which content `data` is, shortly."""
        return {self.OLD: "old", self.NEW: "new"}.get(data, "%d other bytes" % len(data))

    def check(self, result, status, content, message):
        """A row's checks: the status and the report (`message` with {dest},
        {dir}, {tmp}, {old} and {new}, the copies' names, filled in; None for
        none), the destination's bytes (None: neither its old nor its new
        content) and identity, and the copies, the only files left."""
        self.assertEqual(result.returncode, status, result.stderr)
        copies = kept_copies(self, self.dir.path, self.tmp)
        self.assertEqual(self.left(), set(copies), "files left behind")
        kept = {kind: (path, data) for path, (kind, data) in copies.items()}
        self.assertEqual(len(kept), len(copies), "one copy of each content")
        if message is None:
            self.assertEqual(result.stderr, b"")
        else:
            report = REPORT.match(result.stderr)
            self.assertIsNotNone(report, result.stderr)
            self.assertEqual(report.group(1), b"EWriteError")
            self.assertEqual(report.group(2).decode(), message.format(
                dest=self.dest, dir=self.dir.path, tmp=self.tmp,
                old=kept.get("old", ("",))[0], new=kept.get("new", ("",))[0]) + ".")
        data = self.describe(self.dir.read("d.txt"))
        if content is None:
            self.assertNotIn(data, ("old", "new"))
            self.assertEqual((self.describe(kept["old"][1]), self.describe(kept["new"][1])),
                             ("old", "new"))
        else:
            self.assertEqual(data, self.describe(content))
        self.assertEqual(Identity(self.dest), self.identity)
        return kept

    def test_copies_that_cannot_be_named_beside_it(self):
        # The old content's copy cannot be named beside the file, as a full
        # folder refuses it: it goes to the temporary folder.
        refused = ("link", self.copy("old"), "error=%d" % errno.ENOSPC, "1")
        missing = self.dir.file("missing")
        cases = [
            ("neither beside nor in the temporary folder", [refused], missing, 1, self.OLD,
             'Stream write error. The old content could not be kept in "{dir}": No space left '
             'on device, nor in "%s": No such file or directory. "{dest}" is unchanged' % missing),
            ("a write fails: the old content is put back",
             [refused, ("pwrite", self.dest, "error=%d" % errno.EIO, "2")], None, 1, self.OLD,
             'Stream write error. Input/output error. "{dest}" was put back as it was'),
            ("it cannot be put back: the copies stay",
             [refused, ("pwrite", self.dest, "error=%d" % errno.EIO, "2+")], None, 1, None,
             'Stream write error. Input/output error. "{dest}" may be part written. Its old '
             'content is kept in "{old}". Its new content is kept in "{new}"'),
            # No file may be named later, not the probes either: each is named
            # from the start, and the copy that meets a failed write is made
            # again in the temporary folder.
            ("no file may be named later",
             [("link", "*", "error=%d" % errno.ENOSPC, "1+"),
              ("pwrite", os.path.join(self.dir.path, ".linesubst-part-*"),
               "error=%d" % errno.EIO, "1")],
             None, 0, self.NEW, None),
        ]
        for what, faults, tmpdir, status, content, message in cases:
            with self.subTest(what):
                self.reset()
                kept = self.check(self.run_on(faults, tmpdir), status, content, message)
                if content is None:
                    # The one beside the file could not be named.
                    self.assertEqual(os.path.dirname(kept["old"][0]), self.tmp)
                    self.assertEqual(os.path.dirname(kept["new"][0]), self.dir.path)
                    old_letters = os.path.basename(kept["old"][0])[-8:]
                    self.assertEqual(os.path.basename(kept["new"][0])[-8:], old_letters)

    def test_copy_whose_removal_fails(self):
        # Each copy's removal is tried twice; the report names only what is
        # left.
        cases = [
            ("once", "1", 0, None),
            ("twice", "1-2", 1, 'Stream write error. The copies could not be removed: '
             'Input/output error. "{dest}" holds the new content. Its old content is kept in '
             '"{old}"'),
        ]
        for what, which, status, message in cases:
            with self.subTest(what):
                self.reset()
                kept = self.check(self.run_on([("unlink", self.copy("old"),
                                                "error=%d" % errno.EIO, which)]),
                                  status, self.NEW, message)
                self.assertEqual(sorted(kept), [] if status == 0 else ["old"])

    def test_killed_or_failing_at_each_moment(self):
        # (the moment: the call and what it touches, which of those calls;
        # what the file holds afterwards, None for part written; the copies
        # left). Before the first byte of the file changes it is as it was,
        # and after the last it holds the new content; between, the copies
        # hold both. The new content goes into the file in three writes, and
        # it is whole once the longer new content is in.
        both = {"old", "new"}
        moments = [
            ("the old content's copy is named", "link", self.copy("old"), 1, self.OLD, set()),
            ("the new content's copy is named", "link", self.copy("new"), 1, self.OLD, {"old"}),
            ("the space is reserved", "fallocate", self.dest, 1, self.OLD, both),
            ("the file's first write", "pwrite", self.dest, 1, self.OLD, both),
            ("its second write", "pwrite", self.dest, 2, None, both),
            ("its third write", "pwrite", self.dest, 3, None, both),
            ("it is cut to its new length", "ftruncate", self.dest, 1, self.NEW, both),
            ("the old content's copy is removed", "unlink", self.copy("old"), 1, self.NEW, both),
            ("the new content's copy is removed", "unlink", self.copy("new"), 1, self.NEW,
             {"new"}),
        ]
        if have("setfacl"):
            # What the folder would give a new file is not what the copies get.
            subprocess.run(["setfacl", "-d", "-m", "u:daemon:rw,o::r", self.dir.path], check=True)
        kill = "signal=%d" % signal.SIGKILL
        for what, call, touched, which, content, copies in moments:
            with self.subTest("killed as " + what):
                self.reset()
                result = self.run_on([(call, touched, kill, which)])
                kept = self.check(result, -signal.SIGKILL, content, None)
                self.assertEqual(set(kept), copies)
        with self.subTest("named from the start, killed while the old content is copied"):
            self.reset()
            result = self.run_on([("link", "*", "error=%d" % errno.ENOENT, "1+"),
                                  ("pwrite", os.path.join(self.dir.path, ".linesubst-part-*"),
                                   kill, "1")])
            self.assertEqual(result.returncode, -signal.SIGKILL, result.stderr)
            self.assertEqual(self.describe(self.dir.read("d.txt")), "old")
            left = {os.path.basename(path) for path in self.left()}
            self.assertEqual(len(left), 2, left)
            for name in left:
                self.assertRegex(name, r"^\.linesubst-part-[a-z0-9]{8}$")
                os.unlink(os.path.join(self.dir.path, name))
        with self.subTest("an input/output error in the middle"):
            self.reset()
            self.check(self.run_on([("pwrite", self.dest, "error=%d" % errno.EIO, "2")]), 1,
                       self.OLD,
                       'Stream write error. Input/output error. "{dest}" was put back as it was')

    def test_failures_beside_it_give_the_reason(self):
        # The new content's first write, refused outright and so asked for
        # twice, or its flush, fails.
        new_file = os.path.join(self.dir.path, "#*")
        for call, which in (("write", "1-2"), ("fsync", "1")):
            with self.subTest(call=call):
                self.reset()
                result = self.run_on([(call, new_file, "error=%d" % errno.EIO, which)])
                self.check(result, 1, self.OLD, "Stream write error. Input/output error")

    def test_file_saved_over_the_name_during_the_run(self):
        """Another program saves its own file under the name, or removes the
        name, while the copies are made, once the file's first bytes are
        written, or after its last: that file stays, and the one written in
        place gets its old content back. The run holds still at the call
        given until the other program is done."""
        saved = "Another program put a file in its place during the run"
        removed = "Another program removed or renamed it during the run"
        not_put_back = (". The file that had its name could not be put back as it was: "
                        "Input/output error. Its old content is kept in \"{old}\". Its new "
                        "content is kept in \"{new}\"")
        # (moment, the call held at and what it touches, what the other
        # program does, whether the file itself was written, more faults,
        # the report's reason)
        moments = [
            ("the copies are made", ("link", self.copy("new")), "save", False, [], saved),
            ("its first byte is written", ("pwrite", self.dest), "save", True, [], saved),
            ("its last byte is written", ("ftruncate", self.dest), "save", True, [], saved),
            ("its last byte is written, the name removed", ("ftruncate", self.dest), "remove",
             True, [], removed),
            # The new content goes in in three writes; those after them put
            # the old content back.
            ("its last byte is written, and it cannot be put back", ("ftruncate", self.dest),
             "save", True, [("pwrite", self.dest + "*", "error=%d" % errno.EIO, "4+")],
             saved + not_put_back),
        ]
        for what, (call, touched), does, written, faults, reason in moments:
            with self.subTest(what):
                for name in kept_copies(self, self.dir.path, self.tmp):
                    os.unlink(name)
                if os.path.exists(self.dest):
                    os.unlink(self.dest)
                os.link(self.dir.file("d2.txt"), self.dest)
                self.reset()
                # A time long past, which any write moves.
                os.utime(self.dest, (1000000000, 1000000000))
                before = os.stat(self.dest).st_mtime_ns
                injection = Injection(self, PROGRAM, (call, touched, "hold", "1"), *faults)
                program = PROGRAM.start(["s.txt", "d.txt", "%1", "X"], self.dir.path,
                                        env={"TMPDIR": self.tmp}, faults=injection,
                                        stderr=subprocess.PIPE)
                injection.wait_held(program)
                theirs = None
                if does == "save":
                    theirs = self.dir.save_as("d.txt", b"their content\n")
                else:
                    os.unlink(self.dest)
                injection.release()
                error = program.stderr.read()
                program.stderr.close()
                self.assertEqual(program.wait(timeout=60), 1, error)
                copies = kept_copies(self, self.dir.path, self.tmp)
                kept = {kind: path for path, (kind, _) in copies.items()}
                self.assertEqual(REPORT.match(error).groups(), (
                    b"EFCreateError", b'Cannot create file "%s". %s.' % (
                        self.dest.encode(), reason.format(old=kept.get("old"),
                                                          new=kept.get("new")).encode())))
                if theirs:
                    self.assertEqual(self.dir.read("d.txt"), b"their content\n")
                    self.assertEqual(os.stat(self.dest).st_ino, theirs)
                else:
                    self.assertFalse(os.path.exists(self.dest))
                linked = os.stat(self.dir.file("d2.txt"))
                self.assertEqual(linked.st_ino, self.identity.inode[1])
                self.assertEqual(linked.st_mtime_ns != before, written,
                                 "whether the file itself was written")
                if faults:
                    # Part written: the copies stay, and hold both contents.
                    self.assertEqual({kind: data for kind, data in copies.values()},
                                     {"old": self.OLD, "new": self.NEW})
                else:
                    self.assertEqual(self.dir.read("d2.txt"), self.OLD)
                    self.assertEqual(self.left(), set(), "files left behind")

    def test_copies_go_where_there_is_room(self):
        """The file is on a nearly full file system, where it needs room only
        to grow; the temporary folder is elsewhere. The copies go where they
        leave that room, and no copy is left."""
        ext4 = ["mkfs.ext4", "-q", "-F", "-m", "0"]
        # (what, file system, room left beside the file, the temporary
        # folder's size or None for the scratch folder's, old and new
        # content)
        grows = (self.OLD, self.NEW)  # grows by 496000 bytes
        shrinks = (b"old content\r\n" * 62500, b"line X\r\n" * 46875)  # 875000 to 375000
        cases = [
            ("the new content fits beside it, not with the old copy and the growth", "tmpfs",
             800000, None, grows),
            ("the new content does not fit beside it", "tmpfs", 550000, None, grows),
            # ext4 tells root of blocks it keeps from root too (some 300 KiB
            # here): counted, they would leave the old copy beside the file.
            ("ext4's free blocks are more than root may take", ext4, 950000, None, grows),
            ("it shrinks: the new content stays, the old copy goes", "tmpfs", 500000,
             900000 + (64 << 10), shrinks),
        ]
        for what, kind, room, tmp_size, (old, new) in cases:
            with self.subTest(what):
                here = self.dir.file("case%d" % cases.index((what, kind, room, tmp_size,
                                                             (old, new))))
                os.mkdir(here)
                mount = self.mount(os.path.join(here, "mnt"), kind, 4 << 20 if kind == "tmpfs"
                                   else 16 << 20)
                tmp = self.mount(os.path.join(here, "tmp"), "tmpfs", tmp_size) if tmp_size \
                    else self.tmp
                self.dir.write("s.txt", new.replace(b"X\r\n", b"%1\n"))
                dest = self.linked(mount, old)
                identity = Identity(dest)
                names = set(os.listdir(mount)) | {os.path.basename(n)
                                                  for n in self.fill(mount, leave=room)}
                result = PROGRAM.run(["s.txt", dest, "%1", "X"], self.dir.path,
                                     env={"TMPDIR": tmp})
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(dest, "rb") as f:
                    self.assertTrue(f.read() == new, "the file's content")
                self.assertEqual(Identity(dest), identity)
                self.assertEqual(set(os.listdir(mount)), names)
                self.assertEqual(os.listdir(tmp), [])

    def small_file_system(self, mkfs, size):
        """A new file system of `size` bytes, made by the command `mkfs` in an
        image and mounted for this test, with an append-only folder "f" in
        it, so that a file there is written in place with its copies in the
        temporary folder. Returns the mount and the folder."""
        if not have("chattr"):
            self.skipTest("chattr is missing")
        mount = self.mount("mnt", mkfs, size)
        folder = os.path.join(mount, "f")
        os.mkdir(folder)
        self.addCleanup(subprocess.run, ["chattr", "-a", folder])
        return mount, folder

    @staticmethod
    def linked(folder, data):
        """d.txt in `folder`, holding `data`, with a second name d2.txt."""
        dest = os.path.join(folder, "d.txt")
        with open(dest, "wb") as f:
            f.write(data)
        os.link(dest, os.path.join(folder, "d2.txt"))
        return dest

    @staticmethod
    def fill(mount, leave=0):
        """Fills the file system at `mount` but for about `leave` bytes, in
        files of 20000 bytes after one large one; returns their names, the
        large one first."""
        def free():
            os.sync()
            space = os.statvfs(mount)
            return space.f_bavail * space.f_frsize

        filler = [os.path.join(mount, "filler")]
        large = free() - leave - (1 << 20)
        with open(filler[0], "wb") as f:
            while large > 0:
                try:
                    os.posix_fallocate(f.fileno(), 0, large)
                    break
                except OSError:
                    # Less than the file system told: a little less again.
                    large -= large // 8 + 1
        while leave == 0 or free() > leave:
            try:
                with open(os.path.join(mount, "filler%d" % len(filler)), "wb") as f:
                    filler.append(f.name)
                    f.write(b"x" * 20000)
            except OSError:
                break
        os.sync()
        return filler

    def run_in(self, folder, dest, status, content, message, identity, wrapper=()):
        """Runs on `dest` in `folder` (see small_file_system) and checks a
        row: the status, the report (`message`, with {dest}), the content,
        the identity, and that no copy is left."""
        result = PROGRAM.run(["s.txt", dest, "%1", "X"], self.dir.path, env={"TMPDIR": self.tmp},
                             wrapper=wrapper)
        self.assertEqual(result.returncode, status, result.stderr)
        report = REPORT.match(result.stderr)
        self.assertEqual(report and report.group(2).decode(),
                         message and message.replace("{dest}", dest))
        with open(dest, "rb") as f:
            self.assertTrue(f.read() == content, "the file's content")
        self.assertEqual(Identity(dest), identity)
        self.assertEqual(sorted(os.listdir(folder)), ["d.txt", "d2.txt"])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_full_file_system_without_fallocate(self):
        # ext2 reserves no space ahead. A file of 240 KB, linked twice, is
        # rewritten to 400 KB on a small ext2 image.
        mount, folder = self.small_file_system(
            ["mkfs.ext2", "-q", "-F", "-m", "0", "-b", "1024"], 2 << 20)
        old = b"old content\r\n" * 18462
        new = b"line X\r\n" * 50000
        self.dir.write("s.txt", b"line %1\n" * 50000)
        dest = self.linked(folder, old)
        filler = self.fill(mount)
        identity = Identity(dest)

        def run(status, content, message, free=0, append_only=False):
            while free > 0 and filler:
                os.unlink(filler.pop())
                free -= 20000
            subprocess.run(["chattr", ("+" if append_only else "-") + "a", folder], check=True)
            self.run_in(folder, dest, status, content, message, identity)

        with self.subTest("full: the new content goes to the temporary folder, and the file "
                          "has no room to grow"):
            run(1, old, 'Stream write error. The space for the new content could not be made '
                'sure of: No space left on device. "{dest}" is unchanged.')
        with self.subTest("copies in the temporary folder, too little room to grow"):
            run(1, old, 'Stream write error. The space for the new content could not be made '
                'sure of: No space left on device. "{dest}" is unchanged.', free=100000,
                append_only=True)
        with self.subTest("room enough"):
            run(0, new, None, free=1 << 30, append_only=True)
            identity = Identity(dest)
            with open(dest, "r+b") as f:
                f.truncate(0)
                f.write(old)
            run(0, new, None)

    def test_holes_without_fallocate(self):
        # A sparse file on ext2, whose 16 KiB hole lies in the part that the
        # new content, 20 KiB shorter, writes over: the hole takes space
        # then. Put back after a failed write, it is a hole again.
        mount, folder = self.small_file_system(
            ["mkfs.ext2", "-q", "-F", "-m", "0", "-b", "1024"], 8 << 20)
        part = (b"old content\r\n" * 30000)[:300 << 10]
        hole = (300 << 10, 316 << 10)
        old = part + bytes(hole[1] - hole[0]) + part
        lines = (len(old) - (20 << 10)) // 8
        new = b"line X\r\n" * lines
        self.dir.write("s.txt", b"line %1\n" * lines)
        dest = os.path.join(folder, "d.txt")
        with open(dest, "wb") as f:
            f.write(part)
            f.seek(hole[1])
            f.write(part)
        os.link(dest, os.path.join(folder, "d2.txt"))
        subprocess.run(["chattr", "+a", folder], check=True)
        filler = self.fill(mount)
        identity = Identity(dest)
        blocks = os.stat(dest).st_blocks

        unchanged = ('Stream write error. The space for the new content could not be made sure '
                     'of: No space left on device. "{dest}" is unchanged.')
        put_back = 'Stream write error. Input/output error. "{dest}" was put back as it was.'
        # (what, the write into the file that fails, status, content, report): the
        # new content goes in three writes, the second over the hole
        cases = [
            ("a full disk, found before the first byte changes", None, 1, old, unchanged),
            ("a write fails before the hole is written over", 1, 1, old, put_back),
            ("a write fails after it", 3, 1, old, put_back),
            ("room enough", None, 0, new, None),
        ]
        for what, failing, status, content, message in cases:
            with self.subTest(what):
                if status == 0 or failing:
                    while filler:
                        os.unlink(filler.pop())
                wrapper = strace_wrapper(self, [
                    "-P", dest, "-e", "trace=pwrite64",
                    "-e", "inject=pwrite64:error=EIO:when=%d" % failing]) if failing else ()
                self.run_in(folder, dest, status, content, message, identity, wrapper)
                if content == old:
                    with open(dest, "rb") as f:
                        where = (os.lseek(f.fileno(), 0, os.SEEK_HOLE),
                                 os.lseek(f.fileno(), hole[0], os.SEEK_DATA))
                    self.assertEqual((where, os.stat(dest).st_blocks), (hole, blocks),
                                     "the hole is kept")

    def test_copy_on_write_file_system(self):
        # btrfs writes every overwritten block anew, and fallocate reserves
        # nothing for that: the whole new content must fit in what is free,
        # found before the first byte changes.
        mount, folder = self.small_file_system(["mkfs.btrfs", "-q", "-f"], 300 << 20)
        old = b"old content\r\n" * 240000
        new = b"line X\r\n" * 280000
        self.dir.write("s.txt", b"line %1\n" * 280000)
        dest = self.linked(folder, old)
        subprocess.run(["chattr", "+a", folder], check=True)
        filler = self.fill(mount, leave=1800 << 10)
        identity = Identity(dest)
        with self.subTest("too little room for the whole new content"):
            self.run_in(folder, dest, 1, old, 'Stream write error. The space for the new content '
                        'could not be made sure of: No space left on device. "{dest}" is '
                        'unchanged.', identity)
        with self.subTest("room enough"):
            for name in filler:
                os.unlink(name)
            os.sync()
            self.run_in(folder, dest, 0, new, None, identity)

    def test_folders_that_keep_names(self):
        # An append-only folder gives no name back: the atomic write cannot
        # replace a name there, and no copy may go there.
        if not have("chattr"):
            self.skipTest("chattr is missing")
        folder = self.dir.file("a")
        os.mkdir(folder)
        dest = os.path.join(folder, "one.txt")
        with open(dest, "wb") as f:
            f.write(self.OLD)
        identity = Identity(dest)
        if subprocess.run(["chattr", "+a", folder], capture_output=True).returncode != 0:
            self.skipTest("chattr +a is refused here")
        self.addCleanup(subprocess.run, ["chattr", "-a", folder, self.tmp])
        cases = [
            (dest, 0, self.NEW, None),
            (os.path.join(folder, "fresh.txt"), 0, self.NEW, None),
            # Nowhere for the copies: found before anything is read.
            (dest, 1, self.OLD, 'Cannot create file "%s". The temporary folder "%s" cannot hold '
             'the new content: Operation not permitted.' % (dest, self.tmp)),
        ]
        for path, status, content, message in cases:
            with self.subTest(path=path, message=message):
                if message:
                    subprocess.run(["chattr", "+a", self.tmp], check=True)
                    with open(dest, "r+b") as f:
                        f.truncate(0)
                        f.write(self.OLD)
                names = sorted(set(os.listdir(folder)) | {os.path.basename(path)})
                result = PROGRAM.run(["s.txt", path, "%1", "X"], self.dir.path,
                                     env={"TMPDIR": self.tmp})
                self.assertEqual(result.returncode, status, result.stderr)
                report = REPORT.match(result.stderr)
                self.assertEqual(report and report.group(2).decode(), message)
                with open(path, "rb") as f:
                    self.assertTrue(f.read() == content, "the file's content")
                if path == dest:
                    self.assertEqual(Identity(dest), identity)
                self.assertEqual(sorted(os.listdir(folder)), names)
                self.assertEqual(os.listdir(self.tmp), [])


class Streams(ScratchTest):
    """A pipe, a FIFO or a device: the new content waits for it in the
    temporary folder without a name, so nothing is left there, however the
    run ends."""

    def setUp(self):
        super().setUp()
        self.tmp = self.dir.file("tmp")
        os.mkdir(self.tmp)
        self.dir.write("s.txt", b"line %1\n" * 200000)

    def start(self, destination, **popen):
        return subprocess.Popen(PROGRAM.command(["s.txt", destination, "%1", "X"]),
                                cwd=self.dir.path, env=dict(os.environ, TMPDIR=self.tmp),
                                start_new_session=True, **popen)

    def test_pipe_whose_reader_leaves(self):
        program = self.start("/dev/stdout", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        head = subprocess.run(["head", "-c1"], stdin=program.stdout, capture_output=True)
        program.stdout.close()
        error = program.stderr.read()
        program.stderr.close()
        self.assertEqual(program.wait(timeout=60), -signal.SIGPIPE, error)
        self.assertEqual((head.stdout, error), (b"l", b""))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_terminated_while_writing_a_fifo(self):
        fifo = self.dir.file("fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        program = self.start("fifo", stderr=subprocess.PIPE)
        # Once the FIFO is full, the program waits in its write.
        wait_until_blocked(program.pid, ["write"], "the program to wait in its write into the "
                           "full FIFO", program)
        os.killpg(program.pid, signal.SIGTERM)
        self.assertEqual(program.wait(timeout=60), -signal.SIGTERM)
        self.assertEqual(program.stderr.read(), b"")
        program.stderr.close()
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertTrue(os.read(reader, 65536).startswith(b"line X\r\n"))

    def test_device_that_is_full(self):
        before = os.stat("/dev/full")
        result = PROGRAM.run(["s.txt", "/dev/full", "%1", "X"], self.dir.path,
                             env={"TMPDIR": self.tmp})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(REPORT.match(result.stderr).groups(),
                         (b"EWriteError", b"Stream write error. No space left on device."))
        after = os.stat("/dev/full")
        self.assertEqual((after.st_ino, after.st_rdev, after.st_mode),
                         (before.st_ino, before.st_rdev, before.st_mode))
        self.assertEqual(os.listdir(self.tmp), [])


class TemporaryFolder(Mounting):
    """A missing or full temporary folder is named in the report, never
    taken for a fault of the destination."""

    def test_missing_or_full(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a full folder needs root")
        self.dir.write("s.txt", b"line %1\n" * 200000)
        missing = self.dir.file("missing")
        full = self.mount("full", "tmpfs", 64 << 10)
        # A file written in place whose folder takes no copy.
        folder = self.dir.file("a")
        os.mkdir(folder)
        self.dir.write("a/d.txt", OLD)
        os.link(self.dir.file("a/d.txt"), self.dir.file("a/d2.txt"))
        if subprocess.run(["chattr", "+a", folder], capture_output=True).returncode != 0:
            self.skipTest("chattr +a is refused here")
        self.addCleanup(subprocess.run, ["chattr", "-a", folder])
        cannot = 'The temporary folder "%s" cannot hold the new content: '
        cases = [
            ("/dev/null", missing, "EFCreateError", 'Cannot create file "/dev/null". ' + cannot %
             missing + "No such file or directory."),
            ("/dev/null", full, "EWriteError",
             "Stream write error. " + cannot % full + "No space left on device."),
            (self.dir.file("a/d.txt"), missing, "EFCreateError", 'Cannot create file "%s". '
             % self.dir.file("a/d.txt") + cannot % missing + "No such file or directory."),
            (self.dir.file("a/d.txt"), full, "EWriteError",
             "Stream write error. " + cannot % full + "No space left on device."),
        ]
        for destination, tmpdir, failure_class, message in cases:
            with self.subTest(destination=destination, tmpdir=tmpdir):
                before = os.stat(destination)
                result = PROGRAM.run(["s.txt", destination, "%1", "X"], self.dir.path,
                                     env={"TMPDIR": tmpdir})
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(REPORT.match(result.stderr).groups(),
                                 (failure_class.encode(), message.encode()))
                after = os.stat(destination)
                self.assertEqual((after.st_ino, after.st_mode), (before.st_ino, before.st_mode))
                if destination != "/dev/null":
                    self.assertEqual(self.dir.read("a/d.txt"), OLD)
                self.assertEqual(sorted(os.listdir(folder)), ["d.txt", "d2.txt"])
                self.assertEqual(os.listdir(full), [])


class ReplacedMeanwhile(ScratchTest):
    """Another program puts a file in the destination's place, or takes its
    name away, while the run works: the run fails, and leaves every file as
    the other program left it."""

    SAVED = "Another program put a file in its place during the run"
    REMOVED = "Another program removed or renamed it during the run"

    def run_held(self, here, hold, does, faults=()):
        """Runs on d.txt in `here`, held at `hold` (a call, what it touches,
        and hold or hold-after) while `does` is done; returns the report."""
        injection = Injection(self, PROGRAM, hold + ("1",), *faults)
        program = PROGRAM.start(["s.txt", "d.txt", "%1", "X"], here,
                                env={"TMPDIR": os.path.join(here, "tmp")}, faults=injection,
                                stderr=subprocess.PIPE)
        injection.wait_held(program)
        does()
        injection.release()
        error = program.stderr.read()
        program.stderr.close()
        self.assertEqual(program.wait(timeout=60), 1, error)
        return REPORT.match(error).groups()

    def here(self, name, links):
        """A folder for one case: s.txt, a temporary folder, and d.txt with
        `links` names (none: no d.txt yet)."""
        here = self.dir.file(name)
        os.mkdir(here)
        os.mkdir(os.path.join(here, "tmp"))
        with open(os.path.join(here, "s.txt"), "wb") as f:
            f.write(b"line %1\n" * 1000)
        if links:
            with open(os.path.join(here, "d.txt"), "wb") as f:
                f.write(OLD)
        if links == 2:
            os.link(os.path.join(here, "d.txt"), os.path.join(here, "d2.txt"))
        return here

    def test_other_programs_file_is_left_alone(self):
        # Another program saves its file under the name while the source is
        # read, once the destination has been found.
        cases = [("a file", 1), ("a file with a second name", 2), ("no file yet", 0)]
        for what, links in cases:
            with self.subTest(what):
                here = self.here(str(links), links)
                dest = os.path.join(here, "d.txt")
                theirs = []
                report = self.run_held(
                    here, ("read", os.path.join(here, "s.txt"), "hold"),
                    lambda: theirs.append(self.dir.save_as(dest, b"their content\n")))
                self.assertEqual(report, (
                    b"EFCreateError", b'Cannot create file "%s". %s.' % (dest.encode(),
                                                                        self.SAVED.encode())))
                self.assertEqual(self.dir.read(dest), b"their content\n")
                self.assertEqual(os.stat(dest).st_ino, theirs[0])
                if links == 2:
                    self.assertEqual(self.dir.read(os.path.join(here, "d2.txt")), OLD)
                expected = ["d.txt", "s.txt", "tmp"] + (["d2.txt"] if links == 2 else [])
                self.assertEqual(sorted(os.listdir(here)), sorted(expected))
                self.assertEqual(os.listdir(os.path.join(here, "tmp")), [])

    def test_destination_renamed_away_after_it_was_opened(self):
        # As an editor keeps a backup: d.txt is renamed to d.bak, and a new
        # d.txt saved or not, just after the program opened d.txt, or while
        # it reads its source. The run never writes d.bak: that the name is
        # d.txt's no longer is what it finds, however it was opened.
        # (what, the second name's, when, whether a new d.txt is saved)
        cases = [(links, moment, save) for links in (1, 2)
                 for moment in ("opened", "read") for save in (True, False)]
        for links, moment, save in cases:
            with self.subTest(links=links, moment=moment, save=save):
                here = self.here("%d-%s-%s" % (links, moment, save), links)
                dest = os.path.join(here, "d.txt")
                backup = os.path.join(here, "d.bak")

                def does():
                    os.rename(dest, backup)
                    if save:
                        self.dir.save_as(dest, b"their content\n")

                hold = ("open-write", dest, "hold-after") if moment == "opened" else \
                    ("read", os.path.join(here, "s.txt"), "hold")
                report = self.run_held(here, hold, does)
                self.assertEqual(report, (
                    b"EFCreateError", b'Cannot create file "%s". %s.' % (
                        dest.encode(), (self.SAVED if save else self.REMOVED).encode())))
                self.assertEqual(self.dir.read(backup), OLD)
                if save:
                    self.assertEqual(self.dir.read(dest), b"their content\n")
                else:
                    self.assertFalse(os.path.exists(dest))
                expected = ["d.bak", "s.txt", "tmp"] + (["d.txt"] if save else []) + \
                    (["d2.txt"] if links == 2 else [])
                self.assertEqual(sorted(os.listdir(here)), sorted(expected))
                self.assertEqual(os.listdir(os.path.join(here, "tmp")), [])

    def test_other_programs_save_just_before_the_exchange(self):
        # The exchange of the names is held back until the other program has
        # saved its own file under the destination's name, which the look
        # before it did not see: that file comes back, and the run fails.
        here = self.here("exchange", 1)
        dest = os.path.join(here, "d.txt")
        theirs = []
        report = self.run_held(here, ("rename", dest, "hold"),
                               lambda: theirs.append(self.dir.save_as(dest, b"their content\n")))
        self.assertEqual(report, (b"EFCreateError", b'Cannot create file "%s". %s.' % (
            dest.encode(), self.SAVED.encode())))
        self.assertEqual(self.dir.read(dest), b"their content\n")
        self.assertEqual(os.stat(dest).st_ino, theirs[0])
        self.assertEqual(sorted(os.listdir(here)), ["d.txt", "s.txt", "tmp"])


    def test_a_file_of_the_same_inode_number_on_another_file_system(self):
        # Written in place on a fresh tmpfs, where its inode number is that
        # of the first file of another fresh tmpfs: that file, mounted over
        # its name while the copies are made, is another file all the same.
        mounts = []
        for name in ("a", "b"):
            mount = self.dir.file(name)
            os.mkdir(mount)
            made = subprocess.run(["mount", "-t", "tmpfs", "tmpfs", mount], capture_output=True)
            if made.returncode != 0:
                self.skipTest("cannot mount a tmpfs here: %s" % made.stderr.decode().strip())
            self.addCleanup(subprocess.run, ["umount", "-l", mount])
            mounts.append(mount)
        here = mounts[0]
        dest = os.path.join(here, "d.txt")
        with open(dest, "wb") as f:
            f.write(OLD)
        os.link(dest, os.path.join(here, "d2.txt"))
        os.mkdir(os.path.join(here, "tmp"))
        with open(os.path.join(here, "s.txt"), "wb") as f:
            f.write(b"line %1\n" * 1000)
        other = os.path.join(mounts[1], "other.txt")
        with open(other, "wb") as f:
            f.write(b"their content\n")
        self.assertEqual(os.stat(other).st_ino, os.stat(dest).st_ino, "precondition")

        def mount_over():
            subprocess.run(["mount", "--bind", other, dest], check=True)
            self.addCleanup(subprocess.run, ["umount", "-l", dest])

        report = self.run_held(here, ("link", os.path.join(here, ".linesubst-new-*"), "hold"),
                               mount_over)
        self.assertEqual(report, (b"EFCreateError", b'Cannot create file "%s". %s.' % (
            dest.encode(), self.SAVED.encode())))
        self.assertEqual(self.dir.read(dest), b"their content\n")
        self.assertEqual(self.dir.read(os.path.join(here, "d2.txt")), OLD)
        self.assertEqual(sorted(os.listdir(here)), ["d.txt", "d2.txt", "s.txt", "tmp"])


class Messages(ScratchTest):
    """A failure's report names the step that failed."""

    def test_each_step_is_named(self):
        if os.geteuid() != 0:
            self.skipTest("the set-user-ID file needs root")
        dest = self.dir.file("d.txt")
        new_file = os.path.join(self.dir.path, "#*")
        new_copy = os.path.join(self.dir.path, ".linesubst-new-*")
        old_copy = os.path.join(self.dir.path, ".linesubst-old-*")
        eio = "error=%d" % errno.EIO
        looked_at = ('Cannot create file "{dest}". What its name leads to could not be looked '
                     'at: Input/output error.')
        # (what, its names, its mode, the faults, the class, the report, its
        # content afterwards)
        rows = [
            ("its name, before the exchange", 1, 0o644,
             [("fsync", new_file, "pass", "1"), ("stat", dest, eio, "after 0:1+")],
             "EFCreateError", looked_at, OLD),
            ("its name, before it is written in place", 2, 0o644,
             [("link", new_copy, "pass", "1"), ("stat", dest, eio, "after 0:1+")],
             "EFCreateError", looked_at, OLD),
            ("the file, as it is to be written in place", 2, 0o644,
             [("fsync", new_file, "pass", "1"), ("fstat", dest, eio, "after 0:1")],
             "EWriteError", 'Stream write error. The old content could not be read: '
             'Input/output error. "{dest}" is unchanged.', OLD),
            # Once named, the copy is looked at for its length.
            ("the old content's copy", 2, 0o644,
             [("link", old_copy, "pass", "1"), ("fstat", new_file, eio, "after 0:1")],
             "EWriteError", 'Stream write error. The old content could not be kept in "{dir}": '
             'Input/output error. "{dest}" is unchanged.', OLD),
            ("its privileges, before the write", 2, 0o644,
             [("link", new_copy, "pass", "1"), ("fstat", dest, eio, "after 0:1+")],
             "EWriteError", 'Stream write error. Its set-user-ID and set-group-ID bits and file '
             'capabilities could not be read: Input/output error. "{dest}" is unchanged.', OLD),
            # A plain file has none to set again.
            ("the file after the write, which had no privileges", 2, 0o644,
             [("pwrite", dest, "pass", "1"), ("fstat", dest, eio, "after 0:1+")],
             None, None, b"line X\r\n" * 1000),
            ("the file after the write, which had its set-user-ID bit", 2, 0o4755,
             [("pwrite", dest, "pass", "1"), ("fstat", dest, eio, "after 0:1+")],
             "EWriteError", 'Stream write error. Its set-user-ID and set-group-ID bits and file '
             'capabilities, which the write took away, could not be set again: Input/output '
             'error. "{dest}" holds the new content.', b"line X\r\n" * 1000),
        ]
        self.dir.write("s.txt", b"line %1\n" * 1000)
        for what, links, mode, faults, failure_class, message, content in rows:
            with self.subTest("a failed look at " + what):
                for name in ("d.txt", "d2.txt"):
                    if self.dir.exists(name):
                        os.unlink(self.dir.file(name))
                self.dir.write("d.txt", OLD)
                os.chmod(dest, mode)
                if links == 2:
                    os.link(dest, self.dir.file("d2.txt"))
                result = PROGRAM.run(["s.txt", "d.txt", "%1", "X"], self.dir.path,
                                     env={"TMPDIR": self.dir.path},
                                     faults=Injection(self, PROGRAM, *faults))
                if failure_class is None:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(REPORT.match(result.stderr).groups(), (
                        failure_class.encode(),
                        message.format(dest=dest, dir=self.dir.path).encode()))
                self.assertEqual(self.dir.read("d.txt"), content)
                self.assertEqual(sorted(n for n in os.listdir(self.dir.path)),
                                 sorted(["d.txt", "s.txt"] + (["d2.txt"] if links == 2 else [])))


class Memory(unittest.TestCase):
    def setUp(self):
        if os.environ.get("LINESUBST_SANITIZED"):
            self.skipTest("the sanitizers reserve more address space than any limit allows")
        if PROGRAM.emulator:
            self.skipTest("a limit on the address space falls on the emulator, which reserves "
                          "more for itself than the program needs")
        if not have("prlimit"):
            self.skipTest("prlimit is missing")

    def test_every_start_under_too_little_memory_ends_with_the_report(self):
        """Under every limit from one the system's loader cannot start the
        program under to one it runs under, a run ends in one of two ways:
        done, or the EOutOfMemory report and status 1, its files as they were
        and nothing left behind. Only the loader's own refusals, below every
        limit the program started under, are neither."""
        source = b"line %1 here\n" * 1000
        new = b"line X here\r\n" * 1000
        rewrite = ["s.txt", "d.txt", "%1", "X"]
        # (what is run, the files it starts with besides s.txt, a second name
        # for the destination, so that it is written in place; what the
        # destination holds once done)
        rows = [
            ("no arguments: the defaults, and no toprn.bat", [], {}, False, None),
            ("a new destination", rewrite, {}, False, new),
            ("an existing destination", rewrite, {"d.txt": OLD}, False, new),
            ("written in place", rewrite, {"d.txt": OLD}, True, new),
        ]
        for title, args, files, linked, done in rows:
            with self.subTest(title):
                outcomes = []
                for kilobytes in range(1024, 8192 + 1, 16):
                    scratch = Scratch()
                    self.addCleanup(scratch.close)
                    scratch.write("s.txt", source)
                    for name, data in files.items():
                        scratch.write(name, data)
                    if linked:
                        os.link(scratch.file("d.txt"), scratch.file("d2.txt"))
                    before = scratch.listing()
                    result = PROGRAM.run(args, scratch.path,
                                         wrapper=["prlimit", "--as=%d" % (kilobytes << 10)])
                    where = "%s under %d KiB: status %d, %r" % (title, kilobytes,
                                                                 result.returncode, result.stderr)
                    if result.returncode == -signal.SIGSEGV or result.returncode == 127 and \
                            LOADER_REFUSAL.search(result.stderr):
                        self.assertLessEqual(set(outcomes), {"not started"},
                                             where + ": the loader failed above a limit "
                                             "the program started under")
                        outcomes.append("not started")
                    elif result.returncode == 0:
                        self.assertEqual(result.stderr, b"", where)
                        if done is not None:
                            self.assertEqual(scratch.read("d.txt"), done, where)
                            before = sorted(set(before) | {"d.txt"})
                        outcomes.append("done")
                    else:
                        self.assertEqual(result.returncode, 1, where)
                        report = REPORT.match(result.stderr)
                        self.assertIsNotNone(report, where)
                        self.assertEqual(report.groups(), (b"EOutOfMemory", b"Out of memory."),
                                         where)
                        for name, data in files.items():
                            self.assertEqual(scratch.read(name), data, where)
                        outcomes.append("out of memory")
                    self.assertEqual(scratch.listing(), before, where + ": files left behind")
                    scratch.close()
                self.assertEqual(outcomes[0], "not started", "the sweep starts too high")
                self.assertIn("out of memory", outcomes, "never ran out of memory")
                self.assertEqual(outcomes[-1], "done", "the sweep ends too low")

    def test_out_of_memory_is_reported_and_the_destination_kept(self):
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
    parser.add_argument("--emulator", help="the command that runs a program built for "
                        "another processor")
    parser.add_argument("--injector", help="the fault injector to preload into the program")
    args, rest = parser.parse_known_args()
    PROGRAM = Program(args.exe, emulator=args.emulator, injector=args.injector)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
