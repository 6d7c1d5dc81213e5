#!/usr/bin/env python3
"""End-to-end tests: the built program run as a process on real files.

    e2e_test.py --exe build/native/linesubst
    e2e_test.py --exe build/windows/linesubst.exe --wine --spawn spawn_exact.exe
    e2e_test.py --exe build/arm64/linesubst \
        --emulator "qemu-aarch64-static -L /usr/aarch64-linux-gnu"
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (LOCALES, Program, ScratchTest, destination_codec,  # noqa: E402
                     expected_bytes, wait_until_blocked)

PROGRAM = None
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLE = os.path.join(ROOT, "examples", "toprn.bat")
DEFAULT_TO = "%UserProfile%\\Downloads\\txt.txt"
REPORT_HEAD = re.compile(rb"^Exception (\w+) in module ([^ ]+) at [0-9A-F]{8}\.\r\n")


class E2E(ScratchTest):
    def run_ok(self, args, **kw):
        result = PROGRAM.run(args, self.dir.path, **kw)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"")
        return result

    def run_failing(self, args, failure_class, **kw):
        """Runs, expects the report of `failure_class`, and returns its
        message line."""
        result = PROGRAM.run(args, self.dir.path, **kw)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        head = REPORT_HEAD.match(result.stderr)
        self.assertIsNotNone(head, result.stderr)
        self.assertEqual(head.group(1).decode(), failure_class)
        self.assertEqual(head.group(2).decode(), PROGRAM.name)
        self.assertTrue(result.stderr.endswith(b"\r\n\r\n"), result.stderr)
        return result.stderr[head.end():-4]

    def test_no_arguments_rewrite_the_example_with_the_defaults(self):
        # With no display and no terminal the usage message cannot be shown
        # to anyone, so the run does not wait for it.
        with open(EXAMPLE, "rb") as f:
            original = f.read()
        self.dir.write("toprn.bat", original)
        self.run_ok([])
        self.assertEqual(self.dir.read("toprn1.bat"),
                         original.replace(b"%1", DEFAULT_TO.encode()))
        self.assertEqual(self.dir.read("toprn.bat"), original)

    def test_fewer_than_four_arguments_are_ignored(self):
        self.dir.write("toprn.bat", b"x %1")
        self.dir.write("a.txt", b"a")
        for args in (["a.txt"], ["a.txt", "b.txt"], ["a.txt", "b.txt", "a"]):
            self.run_ok(args)
            self.assertFalse(self.dir.exists("b.txt"), args)
        self.assertEqual(self.dir.read("toprn1.bat"), b"x " + DEFAULT_TO.encode() + b"\r\n")

    def test_defaults_without_a_source_do_nothing(self):
        self.run_ok([])
        self.assertEqual(self.dir.listing(), [])

    def test_sources_in_every_encoding(self):
        # (source bytes, destination bytes) with "ab" replaced by "X" in cp1252.
        cases = [
            (b"", b""),
            (b"\xef\xbb\xbf", b""),
            (b"\xff\xfe", b""),
            (b"\xfe\xff", b""),
            (b"AB cd\r\nab", b"X cd\r\nX\r\n"),
            (b"caf\xe9 ab\n\rlast", b"caf\xe9 X\r\n\r\nlast\r\n"),
            ("\ufeffcafé ab 中\r\n".encode("utf-8"), b"caf\xe9 X ?\r\n"),
            ("\ufeffAb\rÄb\r\n".encode("utf-16-le"), b"X\r\n\xc4b\r\n"),
            ("\ufeffaB\n".encode("utf-16-be") + b"\x00", b"X\r\n"),
            (b"a\x00b\x00ab\r\n", b"a\x00b\x00X\r\n"),
            (b"\xff", b"\xff\r\n"),
            ("café".encode("utf-8"), "café".encode("utf-8") + b"\r\n"),
        ]
        for source, destination in cases:
            with self.subTest(source=source):
                self.dir.write("src.txt", source)
                self.run_ok(["src.txt", "dst.txt", "ab", "X"])
                self.assertEqual(self.dir.read("dst.txt"), destination)

    def test_replacement_is_taken_literally_and_case_kept(self):
        self.dir.write("s.bat", b"set f=%1 %1%1 %10\r\nHELLO hello HeLLo\r\n")
        self.run_ok(["s.bat", "d.bat", "%1", "%UserProfile%\\x"])
        self.assertEqual(self.dir.read("d.bat"),
                         b"set f=%UserProfile%\\x %UserProfile%\\x%UserProfile%\\x "
                         b"%UserProfile%\\x0\r\nHELLO hello HeLLo\r\n")
        self.run_ok(["s.bat", "d.bat", "hello", "Bye"])
        self.assertEqual(self.dir.read("d.bat"), b"set f=%1 %1%1 %10\r\nBye Bye Bye\r\n")

    def test_missing_source_or_folder_leaves_the_destination_alone(self):
        os.mkdir(self.dir.file("folder"))
        self.dir.write("dst.txt", b"keep")
        for source in ("missing.txt", "folder", "no/such/file.txt"):
            self.run_ok([source, "dst.txt", "a", "b"])
            self.assertEqual(self.dir.read("dst.txt"), b"keep")
        self.run_ok(["missing.txt", "new.txt", "a", "b"])
        self.assertFalse(self.dir.exists("new.txt"))

    def test_destination_may_be_the_source(self):
        self.dir.write("f.txt", "\ufeffone %1\ntwo".encode("utf-16-le"))
        self.run_ok(["f.txt", "f.txt", "%1", "1"])
        self.assertEqual(self.dir.read("f.txt"), b"one 1\r\ntwo\r\n")

    def test_existing_longer_destination_keeps_nothing_old(self):
        self.dir.write("s.txt", b"a")
        self.dir.write("d.txt", b"0123456789" * 100)
        self.run_ok(["s.txt", "d.txt", "x", "y"])
        self.assertEqual(self.dir.read("d.txt"), b"a\r\n")

    def test_invalid_utf8_after_the_signature_fails_and_writes_nothing(self):
        for source, offset in ((b"\xef\xbb\xbfab\xc3", 5), (b"\xef\xbb\xbf\x80ok", 3),
                               (b"\xef\xbb\xbfok\r\n\xed\xa0\x80", 7)):
            with self.subTest(source=source):
                self.dir.write("s.txt", source)
                self.dir.write("d.txt", b"old")
                message = self.run_failing(["s.txt", "d.txt", "a", "b"], "EEncodingError")
                self.assertTrue(message.startswith(b"Cannot read file \""), message)
                self.assertTrue(message.endswith(
                    b"s.txt\". Invalid UTF-8 at byte %d." % offset), message)
                self.assertEqual(self.dir.read("d.txt"), b"old")

    def test_destination_in_a_missing_folder(self):
        self.dir.write("s.txt", b"a")
        message = self.run_failing(["s.txt", "nowhere/d.txt", "a", "b"], "EFCreateError")
        self.assertRegex(message, rb'^Cannot create file ".*d\.txt"\. \S.*[^.]\.$')
        self.assertEqual(self.dir.listing(), ["s.txt"])

    def test_source_of_two_gibibytes_is_refused(self):
        with open(self.dir.file("big.txt"), "wb") as f:
            f.truncate(2147483640)
        message = self.run_failing(["big.txt", "d.txt", "a", "b"], "ERangeError")
        self.assertEqual(message, b"Range check error.")
        self.assertFalse(self.dir.exists("d.txt"))

    def test_locales_choose_the_code_page(self):
        for locale, codec, line in LOCALES:
            with self.subTest(locale=locale):
                self.dir.write("s.txt", ("\ufeff" + line + "\n" + line).encode("utf-8"))
                self.run_ok(["s.txt", "d.txt", "%1", "=ok"], locale=locale)
                replaced = line.replace("%1", "=ok")
                self.assertEqual(self.dir.read("d.txt"),
                                 expected_bytes([replaced, replaced], destination_codec(codec)))

    def test_ansi_source_is_read_in_the_locale_code_page(self):
        for locale, codec, text in (("ru_RU.UTF-8", "cp1251", "Ёж и %1"),
                                    ("ja_JP.UTF-8", "cp932", "表示 %1 ソ")):
            with self.subTest(locale=locale):
                self.dir.write("s.txt", text.encode(codec))
                self.run_ok(["s.txt", "d.txt", "%1", "ok"], locale=locale)
                self.assertEqual(self.dir.read("d.txt"),
                                 expected_bytes([text.replace("%1", "ok")], codec))


def normalised(data):
    """What the destination holds for signature-less cp1252 bytes with no
    match: every line end made CR LF, and one after the last line."""
    out = re.sub(rb"\r\n|\r|\n", b"\r\n", data)
    if out and not out.endswith(b"\r\n"):
        out += b"\r\n"
    return out


class BadInputs(ScratchTest):
    """Inputs nobody should give, and nothing lost with them."""

    def rewrite(self, source, search="absent", replacement="X"):
        self.dir.write("s.bin", source)
        self.dir.write("d.bin", b"previous")
        result = PROGRAM.run(["s.bin", "d.bin", search, replacement], self.dir.path,
                             timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr[:500])
        self.assertEqual(result.stderr, b"")
        self.assertEqual(self.dir.listing(), ["d.bin", "s.bin"])
        return self.dir.read("d.bin")

    def test_random_binary_files(self):
        import random
        generator = random.Random(6)
        for size in (1, 2, 3, 100, 4099, 70000):
            with self.subTest(size=size):
                data = b"x" + bytes(generator.randrange(256) for _ in range(size))
                self.assertEqual(self.rewrite(data), normalised(data))

    def test_degenerate_texts(self):
        cases = [
            (b"\x00" * 5000, b"\x00" * 5000 + b"\r\n"),
            (b"\r" * 3000, b"\r\n" * 3000),
            (b"\n" * 3000, b"\r\n" * 3000),
            (b"\n\r" * 1000, b"\r\n" * 1001),  # LF, then CR LF pairs, then CR
        ]
        for source, expected in cases:
            with self.subTest(source=source[:4]):
                self.assertEqual(self.rewrite(source), expected)

    def test_a_100_mib_single_line(self):
        line = (b"0123456789 needle " * 6000000)[:100 << 20]
        out = self.rewrite(line, "NEEDLE", "n")
        self.assertEqual(out, line.replace(b"needle", b"n") + b"\r\n")

    def test_unpaired_surrogates_in_utf16(self):
        source = b"\xff\xfe" + "a".encode("utf-16-le") + b"\x00\xd8" + b"b\x00" + \
            b"\x00\xdc\r\x00\n\x00" + b"\x3d\xd8\x00\xde"
        out = self.rewrite(source)
        # A lone surrogate is a character no code page has; how many "?"
        # stand for a whole pair is the system's choice.
        self.assertIn(out, (b"a?b?\r\n?\r\n", b"a?b?\r\n??\r\n"))

    def test_control_characters_and_no_break_space_in_arguments(self):
        if PROGRAM.wine:
            self.skipTest("Windows splits its command line; see WindowsCommandLine")
        self.assertEqual(self.rewrite(b"a\x07b\x07", "\x07", "\u00a0"), b"a\xa0b\xa0\r\n")
        self.assertEqual(self.rewrite(b'say "hi', '"', "'"), b"say 'hi\r\n")


# Three lines of a CSV export, 84 bytes: more than the vector scan's step.
MACHINE = b"Machine Name,Policy Target\r\n" * 3


def nls_encode(code_page, text):
    """`text` in `code_page` as Windows' own table has it, for code pages
    Python has no codec for."""
    path = "/usr/share/wine/nls/c_%d.nls" % code_page
    if not os.path.exists(path):
        raise unittest.SkipTest("Wine's code-page files are not here: %s" % path)
    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    from gen_codepage_tables import CodePage  # noqa: E402
    page = CodePage(path)
    return bytes(page.to_bytes[ord(c)] for c in text)


class WindowsConversions(ScratchTest):
    """Conversions and case as Windows has them, the same bytes from both
    builds: the system's tables and best fit, its case mapping."""

    def run_exactly(self, args, locale):
        """Runs with `args`, passed exactly, also non-ASCII ones under Wine."""
        if PROGRAM.wine:
            return PROGRAM.run_command_line(" ".join('"%s"' % a for a in args), self.dir.path,
                                            locale=locale)
        return PROGRAM.run(args, self.dir.path, locale=locale)

    def test_rows(self):
        # (locale, source bytes, search text, replacement, destination bytes)
        rows = [
            # A lead byte before a zero byte: both stay, the lead byte as
            # the code page's default character.
            ("ja_JP.UTF-8", b"A\x81\x00B\r\n", "zz", "y", b"A\x81\x45\x00B\r\n"),
            # Bytes and pairs that only Windows' tables have come back as
            # they were.
            ("zh_CN.UTF-8", b"\xff\r\n", "zz", "y", b"\xff\r\n"),
            ("zh_TW.UTF-8", b"\x81\x40 \xfa\x40\r\n", "zz", "y", b"\x81\x40 \xfa\x40\r\n"),
            # Best fit: the nearest character the code page has.
            ("en_US.UTF-8", "\ufeffŁódź\n".encode("utf-8"), "zz", "y", b"L\xf3dz\r\n"),
            # Dotless i and final sigma have no uppercase of their own.
            ("tr_TR.UTF-8", "\ufeffkadın KADIN\n".encode("utf-8"), "IN", "X",
             "kadın KADX\r\n".encode("cp1254")),
            ("el_GR.UTF-8", "\ufeffλόγος ΛΌΓΟΣ\n".encode("utf-8"), "Σ", "s",
             "λόγος ΛΌΓΟs\r\n".encode("cp1253")),
            # A search text whose second character the code page lacks
            # matches nothing in text of that code page, however many
            # lines the vector scan takes at once.
            ("en_US.UTF-8", MACHINE, "aā", "#", MACHINE),
            ("en_US.UTF-8", MACHINE * 40, "a∞", "#", MACHINE * 40),
            ("el_GR.UTF-8", MACHINE, "cü", "#", MACHINE),
            ("ja_JP.UTF-8", MACHINE + "中文\r\n".encode("cp932"), "aā", "#",
             MACHINE + "中文\r\n".encode("cp932")),
            # In 936 a lead byte and a byte that is no trail byte after it
            # (here CR, and "?") are one "?", which a search text matches.
            ("zh_CN.UTF-8", b"a\x81\r\nx\x81?B\r\n", "?", "X", b"aX\r\nxXB\r\n"),
            # Under 65001 every character can be there: only a real one
            # matches.
            ("hi_IN.UTF-8", MACHINE + "aāb\r\n".encode("utf-8"), "aā", "#",
             b"\xef\xbb\xbf" + MACHINE + b"#b\r\n"),
            # A bad byte, then a character across the 4 KiB steps the text
            # is converted in, and only ASCII after it: nothing but the
            # file's own bytes comes out.
            ("hi_IN.UTF-8", b"\xff" + b"a" * 4094 + "€".encode("utf-8") + b"b" * 1000 + b"\r\n",
             "zz", "y", b"\xef\xbb\xbf\xef\xbf\xbd" + b"a" * 4094 + "€".encode("utf-8")
             + b"b" * 1000 + b"\r\n"),
        ]
        for locale, source, search, replacement, expected in rows:
            with self.subTest(locale=locale, source=source):
                self.dir.write("s.txt", source)
                result = self.run_exactly(["s.txt", "d.txt", search, replacement], locale)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.dir.read("d.txt"), expected)

    def test_report_in_oem_720(self):
        folder = "مجلد"
        self.dir.write("s.txt", b"a")
        result = self.run_exactly(["s.txt", folder + "/d.txt", "a", "b"], "ar_SA.UTF-8")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b'Cannot create file "', result.stderr)
        self.assertIn(nls_encode(720, folder), result.stderr)


class Reports(ScratchTest):
    """The failure report: where it goes, in which code page."""

    def setUp(self):
        super().setUp()
        self.dir.write("s.txt", b"a")

    def test_report_is_in_the_oem_code_page(self):
        # (locale, a folder that does not exist, how the report spells it)
        cases = [
            ("en_US.UTF-8", "café", "café".encode("cp437")),
            ("de_DE.UTF-8", "café", "café".encode("cp850")),
            ("ru_RU.UTF-8", "папка", "папка".encode("cp866")),
            ("en_US.UTF-8", "中", b"?"),
        ]
        for locale, folder, spelled in cases:
            with self.subTest(locale=locale, folder=folder):
                if PROGRAM.wine:
                    # Wine would pass the name through the host's character
                    # set; the exact command line keeps it.
                    result = PROGRAM.run_command_line('s.txt "%s/d.txt" a b' % folder,
                                                      self.dir.path, locale=locale)
                else:
                    result = PROGRAM.run(["s.txt", folder + "/d.txt", "a", "b"],
                                         self.dir.path, locale=locale)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.split(b"\r\n")
                self.assertEqual(len(lines), 4, result.stderr)
                self.assertTrue(lines[0].startswith(b"Exception EFCreateError in module "))
                self.assertTrue(lines[1].startswith(b'Cannot create file "'), lines[1])
                self.assertIn(spelled + (b"\\" if PROGRAM.wine else b"/") + b'd.txt". ',
                              lines[1])
                self.assertEqual(lines[2:], [b"", b""])
                self.assertEqual(self.dir.listing(), ["s.txt"])

    def test_closed_standard_error_still_ends_with_status_1(self):
        self.dir.write("d.txt", b"old")
        result = PROGRAM.run(["s.txt", "no/d.txt", "a", "b"], self.dir.path,
                             wrapper=["sh", "-c", 'exec "$0" "$@" 2>&-'],
                             stdout=subprocess.PIPE)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.dir.read("d.txt"), b"old")


class WindowsFiles(ScratchTest):
    """Files that Windows refuses to overwrite, and sharing (Wine only)."""

    def setUp(self):
        if not PROGRAM.file_tool:
            self.skipTest("Windows only")
        super().setUp()
        self.dir.write("s.txt", b"new %1")

    def hold(self, name, share=None, milliseconds=None):
        """Starts a holder of `name` (see tests/helpers/file_tool.cc) and waits
        until it holds the file: for `milliseconds`, or until its standard
        input is closed. The caller lets it go (release)."""
        holder = PROGRAM.tool("hold", name, share or "-", str(milliseconds or 0),
                              cwd=self.dir.path, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        held = holder.stdout.readline().strip()
        if held != b"held":
            self.release(holder)
            self.fail("the holder could not hold %s" % name)
        return holder

    @staticmethod
    def release(holder):
        holder.stdin.close()
        holder.stdout.close()
        holder.wait(timeout=60)

    def failing(self, failure_class):
        result = PROGRAM.run(["s.txt", "d.txt", "%1", "X"], self.dir.path)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"Exception " + failure_class.encode()),
                        result.stderr)
        return result.stderr.split(b"\r\n")[1]

    def run_while_held(self, when, held, share, milliseconds):
        """Runs on s.txt, or on a FIFO, into d.txt while `held` is held (see
        the test below). Returns the run's status, its standard error, and
        whether the file was still held when it ended."""
        start = lambda source: subprocess.Popen(  # noqa: E731
            PROGRAM.command([source, "d.txt", "%1", "X"]), cwd=self.dir.path,
            env=PROGRAM._env("en_US.UTF-8", None), stdin=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True)
        holder = writer = run = None
        try:
            if when == "before":
                holder = self.hold(held, share, milliseconds)
                run = start("s.txt")
            else:
                # The source is a FIFO that ends when the test says, so that
                # the hold starts before the rename.
                os.mkfifo(self.dir.file("s.fifo"))
                writer = os.open(self.dir.file("s.fifo"), os.O_RDWR)
                run = start("s.fifo")
                # The new file beside the destination: the run has begun it.
                deadline = time.monotonic() + 60
                while not any(n.startswith("~ls") for n in self.dir.listing()):
                    self.assertIsNone(run.poll(), "the run ended before its new file appeared")
                    self.assertLess(time.monotonic(), deadline, "the new file never appeared")
                    time.sleep(0.005)
                os.write(writer, b"new %1")
                holder = self.hold(held, share, milliseconds)
                os.close(writer)
                writer = None
            error = run.stderr.read()
            status = run.wait(timeout=120)
            return status, error, holder.poll() is None
        finally:
            if writer is not None:
                os.close(writer)
            if run is not None:
                if run.poll() is None:
                    os.killpg(run.pid, signal.SIGKILL)
                run.stderr.close()
                run.wait(timeout=60)
            if holder is not None:
                self.release(holder)
            if os.path.exists(self.dir.file("s.fifo")):
                os.unlink(self.dir.file("s.fifo"))

    def test_a_file_another_program_holds_is_waited_for(self):
        """A source or destination that another program holds, with any
        sharing, at the start or when the new file is to take the
        destination's place, is waited for a few seconds: a hold of half a
        second lets the run through. One that outlasts the wait fails it with
        the system's reason while the file is still held, and nothing
        changes."""
        # (when the hold starts: before the run, or before the rename, once
        # the run has begun the destination and before it has read the
        # source's end; the file held, its sharing, for how long (None: until
        # the run has ended); the start of the failure's message then)
        rows = [
            ("before", "d.txt", "-", 500, None),
            ("before", "d.txt", "rw", 500, None),
            ("before", "s.txt", "-", 500, None),
            ("before", "s.txt", "rw", 500, None),
            ("rename", "d.txt", "-", 500, None),
            ("rename", "d.txt", "rw", 500, None),
            ("rename", "d.txt", "rwd", 500, None),
            ("before", "d.txt", "rwd", None, rb'Cannot create file "Z:\\.*\\d\.txt"'),
            ("before", "s.txt", "-", None, rb'Cannot open file "Z:\\.*\\s\.txt"'),
            ("rename", "d.txt", "rw", None, rb'Cannot create file "Z:\\.*\\d\.txt"'),
        ]
        for when, held, share, milliseconds, failure in rows:
            with self.subTest(when=when, held=held, share=share, milliseconds=milliseconds):
                self.dir.write("d.txt", b"old")
                status, error, still_held = self.run_while_held(when, held, share, milliseconds)
                if failure is None:
                    self.assertEqual(status, 0, error)
                    self.assertEqual(self.dir.read("d.txt"), b"new X\r\n")
                else:
                    self.assertTrue(still_held, "the holder let go before the run ended")
                    self.assertEqual(status, 1, error)
                    lines = error.split(b"\r\n")
                    self.assertRegex(lines[0], rb"^Exception EF(Create|Open)Error in module ")
                    self.assertRegex(lines[1], failure + rb"\. \S.*\.$")
                    self.assertEqual(self.dir.read("d.txt"), b"old")
                self.assertEqual(self.dir.listing(), ["d.txt", "s.txt"], "files left behind")

    def test_read_only_hidden_and_system_destinations_are_left_alone(self):
        for attributes in ("r", "h", "s", "rh"):
            with self.subTest(attributes=attributes):
                self.dir.write("d.txt", b"old")
                tool = PROGRAM.tool("attributes", "d.txt", attributes, cwd=self.dir.path)
                self.assertEqual(tool.wait(), 0, "could not set the attributes")
                self.failing("EFCreateError")
                self.assertEqual(self.dir.read("d.txt"), b"old")
                self.assertEqual(self.dir.listing(), ["d.txt", "s.txt"])
                PROGRAM.tool("attributes", "d.txt", "", cwd=self.dir.path).wait()
                os.chmod(self.dir.file("d.txt"), 0o644)


class LinuxFiles(ScratchTest):
    """Links, modes and owners of the destination (Linux only)."""

    def setUp(self):
        if PROGRAM.wine:
            self.skipTest("Linux only")
        super().setUp()
        self.dir.write("s.txt", b"new %1")

    def rewrite(self, destination, umask=None):
        wrapper = ["sh", "-c", 'umask %s; exec "$0" "$@"' % umask] if umask else ()
        result = PROGRAM.run(["s.txt", destination, "%1", "X"], self.dir.path, wrapper=wrapper)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_linked_destination_stays_a_link(self):
        os.mkdir(self.dir.file("sub"))
        self.dir.write("sub/real.txt", b"old")
        os.symlink("real.txt", self.dir.file("sub/link1"))
        os.symlink("sub/link1", self.dir.file("link2"))
        self.rewrite("link2")
        self.assertEqual(os.readlink(self.dir.file("link2")), "sub/link1")
        self.assertEqual(os.readlink(self.dir.file("sub/link1")), "real.txt")
        self.assertEqual(self.dir.read("sub/real.txt"), b"new X\r\n")
        self.assertEqual(sorted(os.listdir(self.dir.file("sub"))), ["link1", "real.txt"])

    def test_a_dangling_link_gets_its_target(self):
        os.symlink("target.txt", self.dir.file("link"))
        self.rewrite("link")
        self.assertTrue(os.path.islink(self.dir.file("link")))
        self.assertEqual(self.dir.read("target.txt"), b"new X\r\n")

    def test_an_existing_destination_keeps_its_mode(self):
        for mode in (0o640, 0o600, 0o755, 0o664):
            with self.subTest(mode=oct(mode)):
                self.dir.write("d.txt", b"old")
                os.chmod(self.dir.file("d.txt"), mode)
                self.rewrite("d.txt", umask="077")
                self.assertEqual(os.stat(self.dir.file("d.txt")).st_mode & 0o7777, mode)
                self.assertEqual(self.dir.read("d.txt"), b"new X\r\n")
                self.assertEqual(self.dir.listing(), ["d.txt", "s.txt"])

    def test_a_new_destination_gets_the_usual_mode(self):
        for umask, mode in (("022", 0o644), ("077", 0o600), ("002", 0o664)):
            with self.subTest(umask=umask):
                if self.dir.exists("d.txt"):
                    os.unlink(self.dir.file("d.txt"))
                self.rewrite("d.txt", umask=umask)
                self.assertEqual(os.stat(self.dir.file("d.txt")).st_mode & 0o7777, mode)


class WindowsCommandLine(ScratchTest):
    """The program splits its own command line (Windows only)."""

    def setUp(self):
        if not PROGRAM.spawn:
            self.skipTest("the command line is split only on Windows")
        super().setUp()

    def test_splitting_examples(self):
        # (command line after the program's name, source, destination, what
        # the destination holds afterwards); the source always holds "ab cd%1".
        cases = [
            ('a.txt b.txt %1 X', "a.txt", "b.txt", b"ab cdX\r\n"),
            ('"my file.txt" out.txt ab "x y"', "my file.txt", "out.txt", b"x y cd%1\r\n"),
            ('s.txt d.txt a"b c"d Z', "s.txt", "d.txt", b"Z%1\r\n"),
            ('s.txt d.txt "" "" %1 Q', "s.txt", "d.txt", b"ab cdQ\r\n"),
            ('s.txt\td.txt\x01CD "\xa0"', "s.txt", "d.txt", b"ab \xa0%1\r\n"),
            ('"s.txt" "d.txt" " cd" "\\"', "s.txt", "d.txt", b"ab\\%1\r\n"),
        ]
        for tail, source, destination, expected in cases:
            with self.subTest(tail=tail):
                for name in self.dir.listing():
                    os.unlink(self.dir.file(name))
                self.dir.write(source, b"ab cd%1")
                result = PROGRAM.run_command_line(tail, self.dir.path)
                self.assertEqual(result.returncode, 0, result.stderr)
                if expected is None:
                    self.assertFalse(self.dir.exists(destination))
                else:
                    self.assertEqual(self.dir.read(destination), expected)

    def test_three_arguments_after_empty_quotes_mean_the_defaults(self):
        self.dir.write("toprn.bat", b"%1")
        self.dir.write("a.txt", b"%1")
        result = PROGRAM.run_command_line('a.txt b.txt "" X', self.dir.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(self.dir.exists("b.txt"))
        self.assertEqual(self.dir.read("toprn1.bat"), DEFAULT_TO.encode() + b"\r\n")

    def test_open_quote_runs_to_the_end(self):
        self.dir.write("s.txt", b"a b")
        result = PROGRAM.run_command_line('s.txt d.txt "a b" "x y', self.dir.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.dir.read("d.txt"), b"x y\r\n")


class Linux(ScratchTest):
    """The Linux program's own ways: argv, settings, the terminal."""

    def setUp(self):
        if PROGRAM.wine:
            self.skipTest("Linux only")
        super().setUp()

    def test_file_names_that_are_not_utf8(self):
        source, destination = b"caf\xe9.txt", b"\xff\xfe-out.txt"
        with open(os.path.join(self.dir.path.encode(), source), "wb") as f:
            f.write(b"x %1")
        result = PROGRAM.run([source, destination, b"%1", b"\xe9"], self.dir.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.dir.path.encode(), destination), "rb") as f:
            # An argument byte that is not UTF-8 has no character to stand for.
            self.assertEqual(f.read(), b"x ?\r\n")

    def test_empty_arguments_count(self):
        # Every argument counts as the shell gave it: an empty variable
        # leaves the others where they are, and never calls up the defaults.
        rows = [
            # (arguments, destination, its bytes)
            (["s.txt", "d.txt", "debug", ""], "d.txt", b"please  this  line\r\n"),
            (["s.txt", "d.txt", "debug", "", "d"], "d.txt", b"please  this  line\r\n"),
            (["s.txt", "d.txt", "", "X"], "d.txt", b"please debug this DEBUG line\r\n"),
            (["", "d.txt", "debug", "X"], "d.txt", None),
        ]
        for args, destination, expected in rows:
            with self.subTest(args=args):
                self.dir.write("toprn.bat", b"%1")
                self.dir.write("s.txt", b"please debug this DEBUG line")
                if self.dir.exists(destination):
                    os.remove(os.path.join(self.dir.path, destination))
                result = PROGRAM.run(args, self.dir.path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                if expected is None:
                    self.assertFalse(self.dir.exists(destination))
                else:
                    self.assertEqual(self.dir.read(destination), expected)
                self.assertFalse(self.dir.exists("toprn1.bat"))

    def test_halves_made_neighbours_are_one_character_in_utf8(self):
        # UTF-16 with a lone high and a lone low surrogate around "a":
        # removing the "a" makes them one character, as encoding the whole
        # text does.
        self.dir.write("s.txt", b"\xff\xfe\x00\xd8a\x00\x00\xdc")
        result = PROGRAM.run(["s.txt", "d.txt", "a", ""], self.dir.path, locale="hi_IN.UTF-8")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.dir.read("d.txt"), b"\xef\xbb\xbf\xf0\x90\x80\x80\r\n")

    def test_an_empty_destination_name_cannot_be_created(self):
        self.dir.write("s.txt", b"a")
        result = PROGRAM.run(["s.txt", "", "a", "b"], self.dir.path)
        self.assertEqual(result.returncode, 1)
        head = REPORT_HEAD.match(result.stderr)
        self.assertIsNotNone(head, result.stderr)
        self.assertEqual(head.group(1), b"EFCreateError")
        self.assertIn(b'Cannot create file "', result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir.path)), ["s.txt"])

    def test_quotes_reach_the_program_as_typed(self):
        self.dir.write("s.txt", b'say "hi"')
        result = PROGRAM.run(["s.txt", "d.txt", '"hi"', "'ok'"], self.dir.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.dir.read("d.txt"), b"say 'ok'\r\n")

    def test_usage_message_waits_for_enter_on_the_terminal(self):
        # With no display, and with a display that cannot be opened, the
        # terminal shows the message.
        for display in (None, ":32767"):
            with self.subTest(display=display):
                self.terminal_round(display)

    def terminal_round(self, display):
        import pty
        import select
        if self.dir.exists("toprn1.bat"):
            os.unlink(self.dir.file("toprn1.bat"))
        self.dir.write("toprn.bat", b"%1")
        leader, follower = pty.openpty()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["LANG"] = "en_US.UTF-8"
        if display:
            env["DISPLAY"] = display
        proc = subprocess.Popen(PROGRAM.command(["only-one"]), cwd=self.dir.path, env=env,
                                stdin=follower, stdout=follower, stderr=follower,
                                start_new_session=True,
                                preexec_fn=lambda: __import__("fcntl").ioctl(
                                    0, __import__("termios").TIOCSCTTY, 0))
        os.close(follower)
        shown = b""
        while b"[ OK ]" not in shown:
            ready, _, _ = select.select([leader], [], [], 60)
            self.assertTrue(ready, shown)
            shown += os.read(leader, 4096)
        self.assertIn(b"[ linesubst ]", shown)
        self.assertIn(b"ParamCount=1\r\nlinesubst.exe file_src file_dest", shown)
        wait_until_blocked(proc.pid, ["read"], "the program to wait for Enter", proc)
        self.assertFalse(self.dir.exists("toprn1.bat"), "wrote before the message was closed")
        os.write(leader, b"\r")
        self.assertEqual(proc.wait(timeout=60), 0)
        os.close(leader)
        self.assertEqual(self.dir.read("toprn1.bat"), DEFAULT_TO.encode() + b"\r\n")

    def test_code_page_settings(self):
        self.dir.write("s.txt", "\ufeffЖ %1".encode("utf-8"))
        self.run_and_check({"LINESUBST_ACP": "1251"}, 0)
        self.assertEqual(self.dir.read("d.txt"), "Ж ok\r\n".encode("cp1251"))
        # The report is written in the OEM code page the setting names.
        result = PROGRAM.run(["s.txt", "нет/d.txt", "%1", "ok"], self.dir.path,
                             env={"LINESUBST_OEMCP": "866"})
        self.assertIn("нет".encode("cp866") + b"/d.txt", result.stderr)
        # The message names the setting and its value, so a typing slip is
        # found where it was made; nothing is written.
        for setting in ("LINESUBST_ACP", "LINESUBST_OEMCP"):
            for bad in ("1200", "99999", "x", "abc"):
                with self.subTest(setting=setting, value=bad):
                    self.dir.write("d.txt", b"kept")
                    result = self.run_and_check({setting: bad}, 1)
                    self.assertIn(b"Exception EEncodingError", result.stderr)
                    self.assertIn(b'\r\nInvalid code page "%s" in %s.\r\n'
                                  % (bad.encode(), setting.encode()), result.stderr)
                    self.assertEqual(self.dir.read("d.txt"), b"kept")

    def run_and_check(self, env, code):
        result = PROGRAM.run(["s.txt", "d.txt", "%1", "ok"], self.dir.path, env=env)
        self.assertEqual(result.returncode, code, result.stderr)
        return result


def main():
    global PROGRAM
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--spawn")
    parser.add_argument("--file-tool")
    parser.add_argument("--emulator", help="the command that runs a program built for "
                        "another processor")
    args, rest = parser.parse_known_args()
    PROGRAM = Program(args.exe, args.wine, args.spawn, args.file_tool, args.emulator)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
