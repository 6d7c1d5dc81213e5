#!/usr/bin/env python3
"""A file the program rewrites stays the same file: each kind of destination
and source in a table, each row checked for the destination's bytes, its
identity (on Linux device and inode, links, owner, mode, access list,
extended attributes; on Windows the security descriptor) and for any file
left behind. Rows that need root, or a tool that is missing, are skipped with
the reason.

    destinations_test.py --exe build/native/linesubst
    destinations_test.py --exe build/windows/linesubst.exe --wine --file-tool file_tool.exe
"""
import argparse
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (REPORT, Identity, Injection, Program, ScratchTest,  # noqa: E402
                     end_with_test, have, hold_after, kept_copies, output, read_to_end, release,
                     strace_wrapper, wait_for, wait_until_blocked, wait_until_held)

PROGRAM = None
SOURCE = b"old %1\nkeep\n"
NEW = b"old X\r\nkeep\r\n"
OLD = b"previous content\r\n" * 4
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Destinations(ScratchTest):
    """Linux."""

    def setUp(self):
        if PROGRAM.wine:
            self.skipTest("Linux only")
        super().setUp()
        # The temporary folder the program may keep content in, watched too.
        self.tmp = os.path.join(self.dir.path, "tmp")
        os.mkdir(self.tmp)
        os.chmod(self.tmp, 0o1777)
        self.dir.write("src.txt", SOURCE)
        os.chmod(self.dir.file("src.txt"), 0o644)

    def need_root(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")

    def run_program(self, args, wrapper=(), **popen):
        return PROGRAM.run(args, self.dir.path, env={"TMPDIR": self.tmp}, wrapper=wrapper,
                           **popen)

    def start_program(self, args, **popen):
        return PROGRAM.start(args, self.dir.path, env={"TMPDIR": self.tmp}, **popen)

    def listing(self):
        names = set()
        for root, dirs, files in os.walk(self.dir.path):
            for n in dirs + files:
                names.add(os.path.relpath(os.path.join(root, n), self.dir.path))
        return names

    def rewrite(self, destination, wrapper=(), code=0, source="src.txt", **popen):
        """Runs on `destination` and checks that no file was left behind."""
        before = self.listing()
        result = self.run_program([source, destination, "%1", "X"], wrapper=wrapper, **popen)
        self.assertEqual(result.returncode, code, result.stderr)
        left = self.listing() - before - {os.path.relpath(self.dir.file(destination),
                                                          self.dir.path)}
        self.assertEqual(left, set(), "files left behind")
        return result

    def kept_identity(self, path, prepare, wrapper=(), in_place=True):
        """Rewrites `path` (made by `prepare`), expecting the new content and
        an identity that did not change. The atomic write puts a new inode in
        the old one's place, on the same device; in place it is the same."""
        self.dir.write(path, OLD)
        prepare(self.dir.file(path))
        before = Identity(self.dir.file(path))
        self.rewrite(path, wrapper=wrapper)
        self.assertEqual(self.dir.read(path), NEW)
        after = Identity(self.dir.file(path))
        self.assertEqual(after.inode[0], before.inode[0])
        if not in_place:
            after.inode = before.inode
        self.assertEqual(after, before)

    # Destinations that are not regular files.

    def test_character_device_stays_a_device(self):
        self.need_root()
        os.mknod(self.dir.file("null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        before = os.stat(self.dir.file("null"))
        self.rewrite("null")
        after = os.stat(self.dir.file("null"))
        self.assertTrue(stat.S_ISCHR(after.st_mode))
        self.assertEqual((after.st_ino, after.st_rdev), (before.st_ino, before.st_rdev))

    def test_fifo_with_a_reader_gets_the_content(self):
        os.mkfifo(self.dir.file("fifo"))
        # The reader is there before the program opens the FIFO; the content
        # fits in the pipe's buffer.
        reader = os.open(self.dir.file("fifo"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        self.rewrite("fifo")
        self.assertEqual(os.read(reader, 1 << 16), NEW)
        self.assertTrue(stat.S_ISFIFO(os.stat(self.dir.file("fifo")).st_mode))

    def test_fifo_waits_for_its_reader(self):
        # As a plain create does: the reader comes a while after the start.
        os.mkfifo(self.dir.file("fifo"))
        process = subprocess.Popen(PROGRAM.command(["src.txt", "fifo", "%1", "X"]),
                                   cwd=self.dir.path, stdin=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=dict(os.environ, TMPDIR=self.tmp))
        self.addCleanup(process.kill)
        wait_until_blocked(process.pid, ["openat"], "the program to wait in its open of the FIFO",
                           process)
        with open(self.dir.file("fifo"), "rb") as f:
            self.assertEqual(f.read(), NEW)
        _, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, errors)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_own_descriptors_are_written_as_they_stand(self):
        """A name of one of the program's own descriptors is written through
        it: at its offset and in its append mode, the file behind it kept."""
        shell = "{ echo header; \"$@\" src.txt %s %%1 X %s; echo footer; } %s log"
        rows = [
            # (destination, redirection inside, onto the log, what the log holds)
            ("/dev/stdout", "", ">>", b"earlier\nheader\n" + NEW + b"footer\n"),
            ("/dev/stdout", "", ">", b"header\n" + NEW + b"footer\n"),
            ("/dev/fd/1", "", ">>", b"earlier\nheader\n" + NEW + b"footer\n"),
            ("/proc/self/fd/1", "", ">>", b"earlier\nheader\n" + NEW + b"footer\n"),
            ("/dev/stderr", "2>&1", ">>", b"earlier\nheader\n" + NEW + b"footer\n"),
            ("/dev/fd/5", "5>>log", ">>", b"earlier\nheader\n" + NEW + b"footer\n"),
            ("./link-to-stdout", "", ">>", b"earlier\nheader\n" + NEW + b"footer\n"),
            # A relative link is followed from the folder it lies in.
            ("sub/out", "", ">>", b"earlier\nheader\n" + NEW + b"footer\n"),
        ]
        os.symlink("/dev/stdout", self.dir.file("link-to-stdout"))
        os.mkdir(self.dir.file("sub"))
        os.symlink("stdout", self.dir.file("sub/out"))
        os.symlink("/dev/stdout", self.dir.file("sub/stdout"))
        for destination, inside, onto, expected in rows:
            with self.subTest(destination=destination, inside=inside, onto=onto):
                self.dir.write("log", b"earlier\n")
                inode = os.stat(self.dir.file("log")).st_ino
                result = subprocess.run(
                    ["sh", "-c", shell % (destination, inside, onto), "sh"] + PROGRAM.command([]),
                    cwd=self.dir.path, capture_output=True, stdin=subprocess.DEVNULL,
                    env=dict(os.environ, TMPDIR=self.tmp))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.dir.read("log"), expected)
                self.assertEqual(os.stat(self.dir.file("log")).st_ino, inode)
                self.assertEqual(os.listdir(self.tmp), [])
        # The same through another mount of /proc, in a mount namespace of
        # its own so that the mount goes with it.
        if os.geteuid() == 0 and have("unshare"):
            proc = tempfile.mkdtemp(prefix="linesubst-proc-")
            self.addCleanup(os.rmdir, proc)
            self.dir.write("log", b"earlier\n")
            inode = os.stat(self.dir.file("log")).st_ino
            script = ('mount -t proc proc "$0" && '
                      '{ echo header; "$@" src.txt "$0/self/fd/1" %1 X; echo footer; } >> log')
            result = subprocess.run(["unshare", "-m", "sh", "-c", script, proc] +
                                    PROGRAM.command([]), cwd=self.dir.path, capture_output=True,
                                    stdin=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=self.tmp))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.dir.read("log"), b"earlier\nheader\n" + NEW + b"footer\n")
            self.assertEqual(os.stat(self.dir.file("log")).st_ino, inode)
        # A pipe its reader made non-blocking, which fills: it is waited on.
        self.dir.write("big.txt", SOURCE * 100000)
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        process = subprocess.Popen(PROGRAM.command(["big.txt", "/dev/stdout", "%1", "X"]),
                                   cwd=self.dir.path, stdout=write_end, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=self.tmp))
        os.close(write_end)
        self.addCleanup(os.close, read_end)
        wait_until_blocked(process.pid, ["poll", "ppoll"],
                           "the program to wait for room in the full pipe", process)
        got = read_to_end(read_end, "the pipe")
        _, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, errors)
        self.assertEqual(got, NEW * 100000)
        # One that is not open, or open only for reading, here a file's:
        # nothing written. A number as /proc never writes it names no
        # descriptor, and nothing is written to the one it seems to.
        self.dir.write("in.txt", OLD)
        rows = [("/dev/fd/9", "Bad file descriptor"), ("/dev/stdin", "Bad file descriptor"),
                ("/dev/fd/0", "Bad file descriptor"), ("/proc/self/fd/0", "Bad file descriptor"),
                ("/dev/fd/01", "No such file or directory")]
        for destination, reason in rows:
            with self.subTest(destination=destination):
                with open(self.dir.file("in.txt"), "rb") as stdin:
                    result = self.rewrite(destination, code=1, stdin=stdin)
                self.assertEqual(REPORT.match(result.stderr).groups(), (
                    b"EFCreateError", b'Cannot create file "%s". %s.' % (destination.encode(),
                                                                        reason.encode())))
                self.assertEqual((result.stdout, self.dir.read("in.txt")), (b"", OLD))

    def test_another_tree_of_processes_is_not_the_program(self):
        """A mount of /proc of another tree of processes, where the
        program's number is another process that holds the same file as
        its descriptor 1: that is not the program's descriptor, and the
        name is a file's like any other."""
        if os.geteuid() != 0 or not have("unshare") or \
                not os.path.exists("/proc/sys/kernel/ns_last_pid"):
            self.skipTest("a new tree of processes takes root, unshare and ns_last_pid")
        proc = tempfile.mkdtemp(prefix="linesubst-proc-")
        self.addCleanup(os.rmdir, proc)
        self.dir.write("log", b"earlier\n")
        go = self.dir.file("go")
        os.mkfifo(go)
        # The program waits for `go` with its number known; a process of
        # a new tree gets the same number there and holds the log.
        program = subprocess.Popen(
            ["sh", "-c", 'echo $$ > number; read x < go; '
             'exec "$@" src.txt "$0/$$/fd/1" %1 X >> log', proc] + PROGRAM.command([]),
            cwd=self.dir.path, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=dict(os.environ, TMPDIR=self.tmp))

        def told():
            text = self.dir.read("number")
            return text.endswith(b"\n") and int(text)

        number = wait_for(told, "the program's number, written whole", program)
        # The mount is the holder's to make and to undo; the program must
        # see it, so it is made in the mount namespace they share. The
        # holder tells the number its process got there.
        holder = subprocess.Popen(
            ["unshare", "-p", "-f", "sh", "-c",
             'mount -t proc proc "$0" || exit 1; echo $(($1 - 1)) > /proc/sys/kernel/ns_last_pid; '
             'sleep 3600 >> log & echo $!; read x; kill $!; umount "$0"', proc, str(number)],
            cwd=self.dir.path, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if holder.stdout.readline() != b"%d\n" % number:
            holder.communicate(b"done\n", timeout=60)
            program.kill()
            program.communicate()
            self.skipTest("no process of a new tree got the program's number")
        # Until its redirection is made, just after the fork, that process's
        # descriptor 1 is the holder's standard output, a pipe.
        held = os.path.join(proc, str(number), "fd", "1")
        wait_for(lambda: os.path.samefile(held, self.dir.file("log")),
                 "the holder's descriptor 1 to lead to the log", holder)
        with open(go, "w") as f:
            f.write("go\n")
        _, errors = program.communicate(timeout=60)
        holder.communicate(b"done\n", timeout=60)
        self.assertEqual(program.returncode, 0, errors)
        self.assertEqual(self.dir.read("log"), NEW)

    def test_socket_is_refused(self):
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(self.dir.file("sock"))
        result = self.rewrite("sock", code=1)
        self.assertIn(b"Exception EFCreateError", result.stderr)
        self.assertTrue(stat.S_ISSOCK(os.stat(self.dir.file("sock")).st_mode))

    # Sources that are not regular files: read to their end.

    def test_pipe_fifo_and_stdin_sources(self):
        self.dir.write("keep", OLD)
        read_end, write_end = os.pipe()
        os.write(write_end, SOURCE)
        os.close(write_end)
        self.rewrite("keep", source="/dev/fd/%d" % read_end, pass_fds=(read_end,))
        os.close(read_end)
        self.assertEqual(self.dir.read("keep"), NEW)

        self.dir.write("keep", OLD)
        os.mkfifo(self.dir.file("in.fifo"))
        def feed():
            with open(self.dir.file("in.fifo"), "wb") as f:
                f.write(SOURCE)

        writer = threading.Thread(target=feed)
        writer.start()
        self.rewrite("keep", source="in.fifo")
        writer.join(10)
        self.assertEqual(self.dir.read("keep"), NEW)

        self.dir.write("keep", OLD)
        before = self.listing()
        result = subprocess.run(PROGRAM.command(["/dev/stdin", "keep", "%1", "X"]),
                                cwd=self.dir.path, input=SOURCE, capture_output=True,
                                env=dict(os.environ, TMPDIR=self.tmp))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.listing(), before)
        self.assertEqual(self.dir.read("keep"), NEW)

    def test_files_that_tell_a_wrong_length(self):
        """Files of /proc tell a length of 0, those of /sys 4096: each is read
        to its end, whatever it tells."""
        rows = [("/proc/self/stat", 0), ("/proc/version", 0),
                ("/sys/kernel/mm/transparent_hugepage/enabled", 4096),
                ("/sys/devices/system/cpu/online", 4096)]
        for source, told in rows:
            with self.subTest(source=source):
                if not os.path.exists(source):
                    self.skipTest("%s is missing here" % source)
                self.assertEqual(os.stat(source).st_size, told, "precondition")
                with open(source, "rb") as f:
                    held = f.read()
                self.assertNotEqual(len(held), told, "precondition")
                self.dir.write("keep", OLD)
                self.run_program([source, "keep", "%1", "X"])
                got = self.dir.read("keep")
                self.assertTrue(got.endswith(b"\r\n"), got)
                lines = got.split(b"\r\n")[:-1]
                if source != "/proc/self/stat":  # that one is the program's own
                    self.assertEqual(lines, held.splitlines())
                else:
                    self.assertEqual(len(lines), 1)
                    self.assertGreater(len(lines[0]), 40)

    def test_a_message_queue_tells_more_than_it_holds(self):
        """A message queue's file tells 80 bytes and holds fewer: it is
        read to its end, as the files of /proc and /sys are."""
        if os.geteuid() != 0 or not have("unshare"):
            self.skipTest("mounting a queue's file system takes root and unshare")
        queues = os.path.join(self.tmp, "queues")
        os.mkdir(queues)
        # In namespaces of its own, so that neither the mount nor the queue
        # outlives the run.
        make_queue = ("import ctypes, os; "
                      "ctypes.CDLL('librt.so.1').mq_open(b'/q', os.O_CREAT | os.O_RDWR, 0o600, None)")
        script = ('mount -t mqueue none "$0" && %s -c "%s" && '
                  'test "$(stat -c %%s "$0/q")" -gt "$(cat "$0/q" | wc -c)" && exec "$@"'
                  % (sys.executable, make_queue))
        self.dir.write("keep", OLD)
        result = self.run_program([os.path.join(queues, "q"), "keep", "QSIZE", "size"],
                                  wrapper=["unshare", "-m", "-i", "sh", "-c", script, queues])
        self.assertEqual(result.returncode, 0, result.stderr)
        got = self.dir.read("keep")
        self.assertTrue(got.startswith(b"size:0 "), got)
        self.assertTrue(got.endswith(b"\r\n"), got)

    # Regular files whose identity the atomic rename keeps.

    def test_access_list_is_kept_and_grants_no_more(self):
        if not have("setfacl"):
            self.skipTest("setfacl is missing")

        def prepare(path):
            os.chmod(path, 0o600)
            subprocess.run(["setfacl", "-m", "u:daemon:rw", path], check=True)

        self.kept_identity("acl.txt", prepare, in_place=False)
        self.assertIn("group::---", output(["getfacl", self.dir.file("acl.txt")]))

    def test_extended_attributes_are_kept(self):
        if not have("setfattr"):
            self.skipTest("setfattr is missing")
        self.kept_identity("x.txt", lambda path: subprocess.run(
            ["setfattr", "-n", "user.note", "-v", "kept", path], check=True), in_place=False)

    def test_trusted_attributes(self):
        # trusted.* attributes show only to a process with CAP_SYS_ADMIN. Root
        # carries them over, and a file written in place keeps them; a user
        # without it cannot see them, so a new file of theirs lacks them: the
        # limit docs/safety.md states.
        as_nobody = self.unprivileged()
        if not have("setfattr", "getfattr"):
            self.skipTest("setfattr or getfattr is missing")
        os.mkdir(self.dir.file("open"))
        os.chmod(self.dir.file("open"), 0o777)

        def tagged(owner, linked):
            def prepare(path):
                os.chown(path, owner, owner)
                subprocess.run(["setfattr", "-n", "trusted.tag", "-v", "kept", path], check=True)
                if linked:
                    os.link(path, path + ".2")
            return prepare

        # (file, who runs, owner, linked: written in place, what it keeps)
        cases = [
            ("open/root.txt", (), 0, False, True),
            ("open/linked.txt", as_nobody, 65534, True, True),
            ("open/single.txt", as_nobody, 65534, False, False),
        ]
        for name, who, owner, linked, kept in cases:
            with self.subTest(name):
                path = self.dir.file(name)
                self.dir.write(name, OLD)
                tagged(owner, linked)(path)
                before = Identity(path)
                self.assertIn("trusted.tag", before.xattrs)
                self.rewrite(name, wrapper=who)
                self.assertEqual(self.dir.read(name), NEW)
                after = Identity(path)
                self.assertEqual(after.inode == before.inode, linked)
                if kept:
                    after.inode = before.inode
                    self.assertEqual(after, before)
                else:
                    self.assertNotIn("trusted.tag", after.xattrs)
                    self.assertEqual((after.owner, after.mode), (before.owner, before.mode))

    def test_new_file_gets_what_a_plain_create_gives(self):
        if not have("setfacl"):
            self.skipTest("setfacl is missing")
        folder = self.dir.file("shared")
        os.mkdir(folder)
        subprocess.run(["setfacl", "-d", "-m", "u::rw,g::rw,o::-", folder], check=True)
        with open(os.path.join(folder, "plain.txt"), "wb"):
            pass
        self.rewrite("shared/new.txt")
        plain = Identity(os.path.join(folder, "plain.txt"))
        made = Identity(os.path.join(folder, "new.txt"))
        self.assertEqual((made.mode, made.owner), (plain.mode, plain.owner))
        self.assertEqual(made.acl.replace("new.txt", ""), plain.acl.replace("plain.txt", ""))
        self.assertEqual(self.dir.read("shared/new.txt"), NEW)

    # Regular files a rename would not keep: written in place.

    def test_hard_link_keeps_both_names(self):
        self.kept_identity("one.txt", lambda path: os.link(path, self.dir.file("two.txt")))
        self.assertEqual(self.dir.read("two.txt"), NEW)

    def unprivileged(self):
        self.need_root()
        if not have("setpriv"):
            self.skipTest("setpriv is missing")
        os.chmod(self.dir.path, 0o755)
        return NOBODY

    def test_another_users_writable_file_keeps_its_owner(self):
        as_nobody = self.unprivileged()
        os.mkdir(self.dir.file("open"))
        os.chmod(self.dir.file("open"), 0o777)
        self.kept_identity("open/theirs.txt", lambda path: os.chmod(path, 0o666), as_nobody)

    def test_writable_file_in_a_folder_the_user_cannot_write(self):
        as_nobody = self.unprivileged()
        os.mkdir(self.dir.file("closed"))
        os.chmod(self.dir.file("closed"), 0o755)
        self.kept_identity("closed/f.txt", lambda path: os.chmod(path, 0o666), as_nobody)

    def test_another_users_file_in_a_sticky_folder(self):
        as_nobody = self.unprivileged()
        os.mkdir(self.dir.file("sticky"))
        os.chmod(self.dir.file("sticky"), 0o1777)
        self.kept_identity("sticky/f.txt", lambda path: os.chmod(path, 0o666), as_nobody)

    def test_bind_mounted_file(self):
        self.need_root()
        if not have("unshare", "mount"):
            self.skipTest("unshare or mount is missing")
        self.dir.write("real.txt", OLD)
        self.dir.write("mounted.txt", b"")
        script = 'mount --bind real.txt mounted.txt && exec "$@"'
        wrapper = ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"]
        probe = subprocess.run(wrapper + ["true"], cwd=self.dir.path, capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot bind-mount here: %s" % probe.stderr.decode().strip())
        before = os.stat(self.dir.file("real.txt")).st_ino
        self.rewrite("mounted.txt", wrapper=wrapper)
        self.assertEqual(self.dir.read("real.txt"), NEW)
        self.assertEqual(os.stat(self.dir.file("real.txt")).st_ino, before)

    def test_rename_refusals(self):
        # The names are exchanged in one step (renameat2); a name that may
        # not be replaced is written in place, and a file system that cannot
        # exchange names gets a plain rename.
        for refusal, in_place in (("EXDEV", True), ("EBUSY", True), ("EPERM", True),
                                  ("EINVAL", False)):
            with self.subTest(refusal=refusal):
                wrapper = strace_wrapper(self, ["-e", "trace=renameat2,renameat", "-e",
                                                "inject=renameat2:error=%s" % refusal])
                self.kept_identity("r.txt", lambda path: os.chmod(path, 0o640), wrapper,
                                   in_place=in_place)

    def test_in_place_failures(self):
        # A full disk when the space is reserved: nothing has changed yet,
        # and the copies made for the write are gone.
        self.dir.write("one.txt", OLD)
        os.link(self.dir.file("one.txt"), self.dir.file("two.txt"))
        before = Identity(self.dir.file("one.txt"))
        wrapper = strace_wrapper(self, ["-e", "trace=fallocate",
                                        "-e", "inject=fallocate:error=ENOSPC"])
        result = self.rewrite("one.txt", wrapper=wrapper, code=1)
        self.assertEqual(result.stderr.split(b"\r\n")[1].decode(),
                         "Stream write error. The space for the new content could not be made "
                         'sure of: No space left on device. "%s" is unchanged.'
                         % self.dir.file("one.txt"))
        self.assertEqual(self.dir.read("two.txt"), OLD)
        # A write into it that fails: the old content is put back.
        wrapper = strace_wrapper(self, ["-P", self.dir.file("one.txt"), "-e", "trace=pwrite64",
                                        "-e", "inject=pwrite64:error=EIO:when=1"])
        result = self.rewrite("one.txt", wrapper=wrapper, code=1)
        self.assertEqual(result.stderr.split(b"\r\n")[1].decode(),
                         'Stream write error. Input/output error. "%s" was put back as it was.'
                         % self.dir.file("one.txt"))
        self.assertEqual(self.dir.read("two.txt"), OLD)
        self.assertEqual(Identity(self.dir.file("one.txt")), before)

    # What a write takes away, and what a replacement must carry over.

    def test_privileges_a_write_takes_away_are_kept(self):
        self.need_root()
        if not have("setcap", "setpriv"):
            self.skipTest("setcap or setpriv is missing")
        os.chmod(self.dir.path, 0o755)

        def capable(path):
            subprocess.run(["setcap", "cap_net_raw+ep", path], check=True)

        def linked(prepare):
            def both(path):
                prepare(path)
                os.link(path, path + ".2")
            return both

        def setuid_of_nobody(path):
            os.chown(path, 65534, 65534)
            os.chmod(path, 0o6755)

        # (file, how it is made, who runs, the write mode)
        cases = [
            ("cap-linked", linked(capable), (), True),
            ("cap-single", capable, (), False),
            ("setid-linked", linked(setuid_of_nobody), NOBODY, True),
        ]
        for name, prepare, who, in_place in cases:
            with self.subTest(name):
                self.kept_identity(name, prepare, who, in_place=in_place)
                self.assertIn("security.capability" if name.startswith("cap")
                              else "", Identity(self.dir.file(name)).xattrs)

    def test_privileges_are_not_set_again_for_another_programs_bytes(self):
        """Another program writes into a set-user-ID file while it is written
        in place: the bit the write took away is not set again, since the
        bytes may be that program's, and both contents are kept."""
        as_nobody = self.unprivileged()
        os.mkdir(self.dir.file("open"))
        os.chmod(self.dir.file("open"), 0o777)
        path = self.dir.file("open/f")
        self.dir.write("open/f", OLD)
        os.chown(path, 65534, 65534)
        os.chmod(path, 0o4755)
        os.link(path, path + ".2")
        self.dir.write("big.txt", SOURCE * 100000)
        os.chmod(self.dir.file("big.txt"), 0o644)
        # Held at its second write into the file, the first done.
        faults = Injection(self, PROGRAM, ("pwrite", path, "hold", "2"))
        program = PROGRAM.start(["big.txt", path, "%1", "X"], self.dir.path,
                                env={"TMPDIR": self.tmp}, wrapper=as_nobody, faults=faults,
                                stderr=subprocess.PIPE)
        faults.wait_held(program)
        with open(path, "r+b") as f:
            f.write(b"theirs")
        faults.release()
        _, errors = program.communicate(timeout=60)
        self.assertEqual(program.returncode, 1, errors)
        copies = {kind: path for path, (kind, _) in
                  kept_copies(self, self.dir.file("open"), self.tmp, owner=65534).items()}
        self.assertEqual(REPORT.match(errors).groups(), (
            b"EWriteError", b'Stream write error. Another program wrote into it during the run: '
            b'its set-user-ID and set-group-ID bits and file capabilities, which the write took '
            b'away, were not set again. "%s" may be part written. Its old content is kept in '
            b'"%s". Its new content is kept in "%s".'
            % (path.encode(), copies["old"].encode(), copies["new"].encode())))
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o755)

    def test_inode_flags_are_carried_over(self):
        if not have("chattr", "lsattr"):
            self.skipTest("chattr or lsattr is missing")

        def flags(path):
            return output(["lsattr", path]).split()[0]

        def prepare(path):
            made = subprocess.run(["chattr", "+d", "+A", "+S", path], capture_output=True)
            if made.returncode != 0:
                self.skipTest("chattr is refused here: %s" % made.stderr.decode().strip())

        self.dir.write("flags.txt", b"")
        prepare(self.dir.file("flags.txt"))
        before = flags(self.dir.file("flags.txt"))
        self.kept_identity("flags.txt", prepare, in_place=False)
        self.assertEqual(flags(self.dir.file("flags.txt")), before)
        self.assertTrue({"d", "A", "S"} <= set(before), before)

    def test_sticky_folder_protections_apply(self):
        as_nobody = self.unprivileged()
        self.set_system("fs/protected_regular", "1")
        self.set_system("fs/protected_fifos", "1")
        sticky = self.dir.file("S")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        # Planted by another user (daemon): a file anyone may write, and a
        # FIFO with a reader, which would take whatever came.
        self.dir.write("S/out.txt", OLD)
        os.chown(self.dir.file("S/out.txt"), 1, 1)
        os.chmod(self.dir.file("S/out.txt"), 0o666)
        os.mkfifo(self.dir.file("S/out.fifo"), 0o666)
        os.chown(self.dir.file("S/out.fifo"), 1, 1)
        reader = os.open(self.dir.file("S/out.fifo"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        for who in ((), as_nobody):
            for name in ("S/out.txt", "S/out.fifo"):
                with self.subTest(who=who, name=name):
                    before = Identity(self.dir.file(name))
                    result = self.rewrite(name, wrapper=who, code=1)
                    self.assertEqual(result.stderr.split(b"\r\n")[1].decode(),
                                     'Cannot create file "%s". Permission denied.'
                                     % self.dir.file(name))
                    self.assertEqual(Identity(self.dir.file(name)), before)
                    self.assertEqual(self.dir.read("S/out.txt"), OLD)
                    # Nothing reached the FIFO, and no writer has it open.
                    self.assertEqual(os.read(reader, 1), b"")

    def set_system(self, name, value):
        """Sets /proc/sys/`name` for this test, and back afterwards."""
        setting = os.path.join("/proc/sys", name)

        def write(text):
            with open(setting, "w") as f:
                f.write(text)

        with open(setting) as f:
            previous = f.read().strip()
        try:
            write(value)
        except OSError as e:
            self.skipTest("cannot set %s: %s" % (name, e))
        self.addCleanup(write, previous)

    # Systems without what the program would rather use.

    def test_without_proc(self):
        self.need_root()
        if os.environ.get("LINESUBST_SANITIZED"):
            self.skipTest("the sanitizers' runtime needs /proc")
        if not have("unshare", "mount", "setpriv"):
            self.skipTest("unshare, mount or setpriv is missing")
        hidden = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                  'mount -t tmpfs tmpfs /proc && exec "$@"', "sh"]
        probe = subprocess.run(hidden + ["test", "!", "-e", "/proc/self"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot hide /proc here: %s" % probe.stderr.decode().strip())
        as_nobody = self.unprivileged()
        # An older setpriv reads the capabilities' count from /proc.
        probe = subprocess.run(hidden + as_nobody + ["true"], capture_output=True)
        nobody_runs = probe.returncode == 0
        os.mkdir(self.dir.file("open"))
        os.chmod(self.dir.file("open"), 0o777)
        os.symlink("target.txt", self.dir.file("link.txt"))
        self.dir.write("target.txt", b"")
        # Every linkat refused, as where no unnamed file may be named: the new
        # file is named from the start.
        named = strace_wrapper(self, ["-e", "trace=linkat", "-e", "inject=linkat:error=ENOENT"])
        cases = [
            ("single.txt", (), False, lambda path: None),
            ("linked.txt", (), True, lambda path: os.link(path, path + ".2")),
            ("target.txt", (), False, lambda path: None),
            ("open/theirs.txt", as_nobody, True, lambda path: os.chmod(path, 0o666)),
            ("open/mine.txt", as_nobody, False, lambda path: os.chown(path, 65534, 65534)),
            ("named.txt", named, False, lambda path: None),
        ]
        for name, who, in_place, prepare in cases:
            with self.subTest(name):
                if who is as_nobody and not nobody_runs:
                    self.skipTest("setpriv needs /proc here: %s" % probe.stderr.decode().strip())
                self.kept_identity(name, prepare, hidden + list(who), in_place=in_place)
        for name, who in (("link.txt", ()), ("open/fresh.txt", as_nobody)):
            with self.subTest(name):
                if who is as_nobody and not nobody_runs:
                    self.skipTest("setpriv needs /proc here: %s" % probe.stderr.decode().strip())
                self.rewrite(name, wrapper=hidden + list(who))
                self.assertEqual(self.dir.read(name), NEW)
        self.assertTrue(os.path.islink(self.dir.file("link.txt")))

    def test_lease_is_waited_for(self):
        import fcntl
        import signal
        self.dir.write("leased.txt", OLD)
        holder = os.open(self.dir.file("leased.txt"), os.O_RDONLY)
        self.addCleanup(os.close, holder)
        set_lease = getattr(fcntl, "F_SETLEASE", 1024)
        broken = []

        def on_break(signum, frame):
            broken.append(signum)
            fcntl.fcntl(holder, set_lease, fcntl.F_UNLCK)

        previous = signal.signal(signal.SIGIO, on_break)
        self.addCleanup(signal.signal, signal.SIGIO, previous)
        before = Identity(self.dir.file("leased.txt"))
        try:
            fcntl.fcntl(holder, set_lease, fcntl.F_RDLCK)
        except OSError as e:
            self.skipTest("no lease here: %s" % e)
        self.rewrite("leased.txt")
        self.assertEqual(broken, [signal.SIGIO])
        self.assertEqual(self.dir.read("leased.txt"), NEW)
        after = Identity(self.dir.file("leased.txt"))
        self.assertNotEqual(after.inode, before.inode)
        after.inode = before.inode
        self.assertEqual(after, before)

    def test_proc_file_that_takes_no_positioned_write(self):
        # /proc/self/comm, the process's own name, takes a write only where
        # it stands. Its bytes show in the system calls.
        handle, log = tempfile.mkstemp()
        os.close(handle)
        self.addCleanup(os.unlink, log)
        wrapper = strace_wrapper(self, ["-e", "trace=write,pwrite64", "-e", "signal=none"], log)
        result = self.rewrite("/proc/self/comm", wrapper=wrapper)
        self.assertEqual(result.stderr, b"")
        with open(log) as f:
            calls = f.read()
        # Refused at a position, written where it stands.
        refused = re.search(r'^(?:\d+ +)?pwrite64\((\d+), "old X\\r\\nkeep\\r\\n", 13, 0\) += '
                            r'-1 ESPIPE', calls, re.M)
        self.assertIsNotNone(refused, calls)
        self.assertRegex(calls, r'(?m)^(?:\d+ +)?write\(%s, "old X\\r\\nkeep\\r\\n", 13\) += 13$'
                         % refused.group(1))

    # Links and names.

    def test_protected_link_is_not_followed(self):
        as_nobody = self.unprivileged()
        self.set_system("fs/protected_symlinks", "1")
        os.mkdir(self.dir.file("secret"))
        os.chmod(self.dir.file("secret"), 0o700)
        self.dir.write("secret/file.txt", OLD)
        os.mkdir(self.dir.file("public"))
        os.chmod(self.dir.file("public"), 0o1777)
        subprocess.run(as_nobody + ["ln", "-s", self.dir.file("secret/file.txt"),
                                    self.dir.file("public/report.txt")], check=True)
        result = self.rewrite("public/report.txt", code=1)
        self.assertIn(b"Exception EFCreateError", result.stderr)
        self.assertEqual(self.dir.read("secret/file.txt"), OLD)
        self.assertTrue(os.path.islink(self.dir.file("public/report.txt")))

    def test_long_names(self):
        for length in (237, 238, 255):
            with self.subTest(length=length):
                name = "n" * (length - 4) + ".txt"
                self.dir.write(name, OLD)
                before = Identity(self.dir.file(name))
                self.rewrite(name)
                self.assertEqual(self.dir.read(name), NEW)
                self.assertEqual(Identity(self.dir.file(name)).mode, before.mode)
                os.unlink(self.dir.file(name))
                self.rewrite(name)
                self.assertEqual(self.dir.read(name), NEW)

    # What another program does during the run.

    def test_identity_as_it_is_when_the_new_content_takes_its_place(self):
        """Another program changes the destination's mode, owner, access
        list or capabilities while the run reads its source, or in the
        instant before the new file takes its place: the change stays. A
        file written in place keeps what it has then, and gets back only
        what the write itself takes away."""
        self.need_root()
        if not have("setfacl", "setcap"):
            self.skipTest("setfacl or setcap is missing")

        def chmod(path):
            os.chmod(path, 0o600)

        def chown(path):
            os.chown(path, 65534, 65534)

        def acl(path):
            subprocess.run(["setfacl", "-m", "u:daemon:r", path], check=True)

        def uncap(path):
            subprocess.run(["setcap", "-r", path], check=True)

        def unset_id(path):
            os.chmod(path, 0o755)

        def capable(path):
            subprocess.run(["setcap", "cap_net_raw+ep", path], check=True)

        def set_id(path):
            os.chmod(path, 0o6755)

        def plain(path):
            pass

        src = self.dir.file("src.txt")
        # (what, how the file starts, its second name, where the run is held,
        # what the other program does)
        cases = [
            ("narrowed", plain, False, ("read", src, "hold"), chmod),
            ("narrowed just before", plain, False, ("rename", "*/d.txt", "hold"), chmod),
            ("another owner", plain, False, ("read", src, "hold"), chown),
            ("another owner just before", plain, False, ("rename", "*/d.txt", "hold"), chown),
            ("an access list", plain, False, ("read", src, "hold"), acl),
            ("an access list just before", plain, False, ("rename", "*/d.txt", "hold"), acl),
            ("capabilities taken away", capable, False, ("read", src, "hold"), uncap),
            ("narrowed in place", plain, True, ("read", src, "hold"), chmod),
            ("narrowed as it is written", plain, True, ("pwrite", "*/d.txt", "hold"), chmod),
            ("another owner in place", plain, True, ("read", src, "hold"), chown),
            ("capabilities taken away in place", capable, True, ("read", src, "hold"), uncap),
            ("set-ID bits taken away in place", set_id, True, ("read", src, "hold"), unset_id),
            # While the copies are made, after the in-place write has begun.
            ("capabilities taken away as the copies are made", capable, True,
             ("link", "*/.linesubst-new-*", "hold"), uncap),
            ("set-ID bits taken away as the copies are made", set_id, True,
             ("link", "*/.linesubst-new-*", "hold"), unset_id),
            ("narrowed as the copies are made", plain, True,
             ("link", "*/.linesubst-new-*", "hold"), chmod),
        ]
        for what, prepare, linked, hold, does in cases:
            with self.subTest(what):
                path = self.dir.file("d.txt")
                for name in ("d.txt", "d2.txt"):
                    if os.path.exists(self.dir.file(name)):
                        os.unlink(self.dir.file(name))
                self.dir.write("d.txt", OLD)
                os.chmod(path, 0o644)
                prepare(path)
                if linked:
                    os.link(path, self.dir.file("d2.txt"))
                faults = Injection(self, PROGRAM, hold + ("1",))
                program = self.start_program(["src.txt", "d.txt", "%1", "X"], faults=faults,
                                             stderr=subprocess.PIPE)
                faults.wait_held(program)
                does(path)
                expected = Identity(path)
                faults.release()
                _, errors = program.communicate(timeout=60)
                self.assertEqual(program.returncode, 0, errors)
                self.assertEqual(self.dir.read("d.txt"), NEW)
                after = Identity(path)
                self.assertEqual(after.inode == expected.inode, linked)
                after.inode = expected.inode
                self.assertEqual(after, expected)

    def test_names_and_mounts_given_to_it_during_the_run(self):
        """Another program gives the destination a second name, or mounts it
        on another name, while the run reads its source or in the instant
        before the new file would take its place: a rename would not keep
        that name, so the file is written in place, and every name and the
        mount show the new content."""
        self.need_root()
        src = self.dir.file("src.txt")

        def link(path):
            os.link(path, path + ".2")
            return path + ".2"

        def mount(path):
            seen = path + ".seen"
            with open(seen, "wb"):
                pass
            subprocess.run(["mount", "--bind", path, seen], check=True)
            self.addCleanup(subprocess.run, ["umount", "-l", seen])
            return seen

        cases = [("a second name", link, "read"), ("a second name just before", link, "rename"),
                 ("a mount", mount, "read"), ("a mount just before", mount, "rename")]
        for number, (what, does, moment) in enumerate(cases):
            with self.subTest(what):
                os.mkdir(self.dir.file(str(number)))
                path = self.dir.file("%d/d.txt" % number)
                self.dir.write(path, OLD)
                before = os.stat(path).st_ino
                hold = ("read", src, "hold", "1") if moment == "read" else \
                    ("rename", path, "hold", "1")
                faults = Injection(self, PROGRAM, hold)
                program = self.start_program(["src.txt", path, "%1", "X"], faults=faults,
                                             stderr=subprocess.PIPE)
                faults.wait_held(program)
                other = does(path)
                faults.release()
                _, errors = program.communicate(timeout=60)
                self.assertEqual(program.returncode, 0, errors)
                self.assertEqual((self.dir.read(path), self.dir.read(other)), (NEW, NEW))
                self.assertEqual(os.stat(path).st_ino, before)

    def test_source_of_a_bind_mount_is_written_in_place(self):
        """`mount --bind real.txt mounted.txt`: the mount shows real.txt's
        file, so rewriting real.txt, the mount's source, writes that file,
        as rewriting mounted.txt does."""
        self.need_root()
        if not have("unshare", "mount"):
            self.skipTest("unshare or mount is missing")
        script = 'mount --bind real.txt mounted.txt && "$@" && cat mounted.txt'
        wrapper = ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"]
        for name in ("real.txt", "mounted.txt"):
            with self.subTest(name):
                self.dir.write("real.txt", OLD)
                self.dir.write("mounted.txt", b"")
                before = os.stat(self.dir.file("real.txt")).st_ino
                result = self.rewrite(name, wrapper=wrapper)
                self.assertEqual(result.stdout, NEW, "what the mount shows")
                self.assertEqual(self.dir.read("real.txt"), NEW)
                self.assertEqual(os.stat(self.dir.file("real.txt")).st_ino, before)
                self.assertEqual(self.dir.read("mounted.txt"), b"")

    def test_a_destination_that_cannot_be_made_fails_before_the_source_is_read(self):
        """The source, a FIFO whose writer writes nothing yet, is opened, and
        the destination, in a folder that does not exist, fails then: the
        run does not wait for the source."""
        os.mkfifo(self.dir.file("in.fifo"))
        program = self.start_program(["in.fifo", "missing/d.txt", "%1", "X"],
                                     stderr=subprocess.PIPE)
        self.addCleanup(program.kill)
        with open(self.dir.file("in.fifo"), "wb"):
            # Held open, and nothing written.
            _, errors = program.communicate(timeout=30)
        self.assertEqual(program.returncode, 1, errors)
        self.assertEqual(REPORT.match(errors).groups(), (
            b"EFCreateError", b'Cannot create file "%s". No such file or directory.'
            % self.dir.file("missing/d.txt").encode()))

    def test_a_pipeline_that_writes_the_source_before_it_reads_the_destination(self):
        """Both FIFOs: the other end writes the whole source, more than a
        pipe holds, then reads the destination. The destination is opened
        only with its content complete, so nothing waits for the other."""
        os.mkfifo(self.dir.file("in.fifo"))
        os.mkfifo(self.dir.file("out.fifo"))
        big = SOURCE * 100000
        got = []

        def other_end():
            with open(self.dir.file("in.fifo"), "wb") as f:
                f.write(big)
            with open(self.dir.file("out.fifo"), "rb") as f:
                got.append(f.read())

        worker = threading.Thread(target=other_end, daemon=True)
        worker.start()
        program = self.start_program(["in.fifo", "out.fifo", "%1", "X"], stderr=subprocess.PIPE)
        self.addCleanup(program.kill)
        _, errors = program.communicate(timeout=60)
        self.assertEqual(program.returncode, 0, errors)
        worker.join(60)
        self.assertEqual(got, [NEW * 100000])
        self.assertEqual(os.listdir(self.tmp), [])

    # Interrupted runs.

    def test_each_signal_mid_write_leaves_nothing(self):
        import signal
        self.dir.write("src.txt", SOURCE * 200000)
        # The signal comes at the second write of the new file, which has no
        # name beside the destination.
        new_file = os.path.join(self.dir.path, "#*")
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                       signal.SIGKILL):
            for destination in ("d.txt", "fresh.txt"):
                with self.subTest(signal=number, destination=destination):
                    if destination == "d.txt":
                        self.dir.write("d.txt", OLD)
                    faults = Injection(self, PROGRAM, ("write", new_file, "signal=%d" % number,
                                                       "2"))
                    before = self.listing()
                    result = self.run_program(["src.txt", destination, "%1", "X"],
                                              faults=faults)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertEqual(self.listing(), before)
                    if destination == "d.txt":
                        self.assertEqual(self.dir.read("d.txt"), OLD)


class WindowsDestinations(ScratchTest):
    """Windows, under Wine."""

    def setUp(self):
        if not PROGRAM.wine:
            self.skipTest("Windows only")
        super().setUp()
        self.dir.write("src.txt", SOURCE)

    def rewrite(self, destination, code=0):
        before = set(os.listdir(self.dir.path))
        result = PROGRAM.run(["src.txt", destination, "%1", "X"], self.dir.path)
        self.assertEqual(result.returncode, code, result.stderr)
        left = set(os.listdir(self.dir.path)) - before - {destination}
        self.assertEqual(left, set(), "files left behind")
        return result

    def sddl(self, name, new=None):
        tool = PROGRAM.tool("sddl", name, *([new] if new else []), cwd=self.dir.path,
                            stdout=subprocess.PIPE)
        text = tool.communicate()[0].decode().strip()
        self.assertEqual(tool.returncode, 0, "the helper failed")
        return text

    def test_devices_are_written_as_they_are(self):
        self.rewrite("NUL")
        # CON is the console, which Wine gives a program on a terminal.
        import pty
        leader, follower = pty.openpty()
        process = subprocess.Popen(PROGRAM.command(["src.txt", "CON", "%1", "X"]),
                                   cwd=self.dir.path, stdin=follower, stdout=follower,
                                   stderr=follower, env=PROGRAM._env("en_US.UTF-8", None),
                                   start_new_session=True)
        os.close(follower)
        shown = read_to_end(leader, "the console")
        os.close(leader)
        self.assertEqual(process.wait(timeout=60), 0, shown)
        self.assertIn(b"old X\r\r\nkeep\r\r\n", shown)
        self.assertEqual(sorted(os.listdir(self.dir.path)), ["src.txt"])

    def test_access_list_is_kept(self):
        self.dir.write("d.txt", OLD)
        owner = self.sddl("d.txt").split("D:")[0][2:]
        restricted = "D:P(A;;FA;;;%s)(A;;FA;;;SY)" % owner
        before = self.sddl("d.txt", restricted)
        self.assertNotIn(";;;WD)", before, "precondition: Everyone may not read it")
        self.rewrite("d.txt")
        self.assertEqual(self.dir.read("d.txt"), NEW)
        self.assertEqual(self.sddl("d.txt"), before)

    def test_link_target_is_rewritten(self):
        self.dir.write("real.txt", OLD)
        os.symlink("real.txt", self.dir.file("link.txt"))
        self.rewrite("link.txt")
        self.assertTrue(os.path.islink(self.dir.file("link.txt")))
        self.assertEqual(self.dir.read("real.txt"), NEW)

    def test_link_to_a_file_that_is_not_there(self):
        """A link stays a link, and its final target is made, as a plain
        create makes it; where that cannot be made, or the run fails, the
        link still leads nowhere and nothing is left."""
        os.mkdir(self.dir.file("sub"))
        self.dir.write("bad.txt", b"\xef\xbb\xbf\xff\n")
        # (the links, name: where it leads; the source; the target made, or
        # None where the run fails)
        rows = [
            ({"link.txt": "made.txt"}, "src.txt", "made.txt"),
            ({"link.txt": "sub/made.txt"}, "src.txt", "sub/made.txt"),
            ({"sub/link.txt": "../made.txt"}, "src.txt", "made.txt"),
            ({"link.txt": "sub/second", "sub/second": "../made.txt"}, "src.txt", "made.txt"),
            ({"link.txt": "missing/made.txt"}, "src.txt", None),
            ({"link.txt": "made.txt"}, "bad.txt", None),
        ]
        def names():
            return {os.path.relpath(os.path.join(root, n), self.dir.path)
                    for root, dirs, files in os.walk(self.dir.path) for n in dirs + files}

        for links, source, made in rows:
            with self.subTest(links=links, source=source):
                before = names()
                for name, to in links.items():
                    os.symlink(to, self.dir.file(name))
                first = next(iter(links))
                result = PROGRAM.run([source, first.replace("/", "\\"), "%1", "X"],
                                     self.dir.path)
                for name, to in links.items():
                    self.assertEqual(os.readlink(self.dir.file(name)), to, name)
                after = names()
                if made is None:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(after, before | set(links), "files left behind")
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.dir.read(made), NEW)
                    self.assertEqual(after, before | set(links) | {made}, "files left behind")
                    os.unlink(self.dir.file(made))
                for name in links:
                    os.unlink(self.dir.file(name))

    def test_long_name(self):
        name = "n" * 246 + ".txt"
        self.dir.write(name, OLD)
        self.rewrite(name)
        self.assertEqual(self.dir.read(name), NEW)
        # A long source name is opened, never taken for a missing file.
        source = "s" * 246 + ".txt"
        self.dir.write(source, SOURCE)
        result = PROGRAM.run([source, "d.txt", "%1", "X"], self.dir.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.dir.read("d.txt"), NEW)

    def start_held(self, source, **popen):
        """Starts a run from `source` (a Linux path) into d.txt, held still
        after its first read of the source: its new file is made by then,
        and the rest of the source is still to come. Returns strace's
        process and the id to release()."""
        handle, log = tempfile.mkstemp()
        os.close(handle)
        self.addCleanup(os.unlink, log)
        wrapper = strace_wrapper(self, ["-P", source, "-e", "trace=read"] +
                                 hold_after("read", 1), log)
        process = subprocess.Popen(
            wrapper + PROGRAM.command(["Z:" + source.replace("/", "\\"), "d.txt", "%1", "X"]),
            cwd=self.dir.path, env=PROGRAM._env("en_US.UTF-8", None), start_new_session=True,
            **popen)
        end_with_test(self, process)
        held = wait_until_held(log, "the run held after its first read of the source", process)
        return process, held

    def test_file_put_in_its_place_during_the_run_is_left_alone(self):
        # Once the new file is there, another program saves its own file
        # under the destination's name, over the old one or where there was
        # none: the run fails, and that file stays as it was.
        self.dir.write("big.txt", SOURCE * 2000000)
        for existed in (True, False):
            with self.subTest(existed=existed):
                if existed:
                    self.dir.write("d.txt", OLD)
                before = set(os.listdir(self.dir.path))
                process, held = self.start_held(self.dir.file("big.txt"), stderr=subprocess.PIPE)
                self.assertNotEqual(set(os.listdir(self.dir.path)), before, "no new file")
                theirs = self.dir.save_as("d.txt", b"their content\n")
                release(held)
                error = process.stderr.read()
                process.stderr.close()
                self.assertEqual(process.wait(timeout=120), 1, error)
                lines = error.split(b"\r\n")
                self.assertTrue(lines[0].startswith(b"Exception EFCreateError in module "), error)
                self.assertRegex(lines[1], rb'^Cannot create file ".*d\.txt"\. Another program '
                                 rb"put a file in its place during the run\.$")
                self.assertEqual(self.dir.read("d.txt"), b"their content\n")
                self.assertEqual(os.stat(self.dir.file("d.txt")).st_ino, theirs)
                self.assertEqual(set(os.listdir(self.dir.path)), before | {"d.txt"})
                os.unlink(self.dir.file("d.txt"))

    def test_ctrl_c_and_kill_leave_nothing(self):
        import signal
        for sig in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=sig):
                self.dir.write("d.txt", OLD)
                before = set(os.listdir(self.dir.path))
                # Interrupted while the new file is written, from a source
                # without end: only the signal ends the run.
                process, held = self.start_held("/dev/zero")
                self.assertNotEqual(set(os.listdir(self.dir.path)), before, "no new file")
                os.killpg(process.pid, sig)
                if sig != signal.SIGKILL:
                    # Held, the program takes the signal once it is let go.
                    release(held)
                process.wait(timeout=60)
                # Wine's server removes the new file once the program's
                # handles are closed.
                wait_for(lambda: set(os.listdir(self.dir.path)) == before,
                         "the new file to be removed")
                self.assertEqual(self.dir.read("d.txt"), OLD)


def main():
    global PROGRAM
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--file-tool")
    parser.add_argument("--emulator", help="the command that runs a program built for "
                        "another processor")
    parser.add_argument("--injector", help="the fault injector to preload into the program")
    args, rest = parser.parse_known_args()
    PROGRAM = Program(args.exe, args.wine, file_tool=args.file_tool, emulator=args.emulator,
                      injector=args.injector)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
