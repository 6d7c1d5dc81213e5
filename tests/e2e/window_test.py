#!/usr/bin/env python3
"""The usage and debug messages in real windows, on a real (virtual) display.

Starts its own Xvfb and stops it by its process id. Screenshots of each
window go to the artefacts folder for a person to look at.

    window_test.py --exe build/native/linesubst --artefacts build/native/artefacts
    window_test.py --exe build/windows/linesubst.exe --wine \
        --probe build/windows/window_probe.exe --artefacts build/windows/artefacts
"""
import argparse
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Program, ScratchTest, start_wine, wait_for, wait_until_blocked  # noqa: E402

PROGRAM = None
PROBE = None
ARTEFACTS = None
DISPLAY = None
DEFAULT_TO = b"%UserProfile%\\Downloads\\txt.txt"
USAGE = ("ParamCount=%d\\r\\nlinesubst.exe file_src file_dest from_string to_string debug"
         "\\r\\nlinesubst.exe toprn.bat toprn_new.bat %%%%1 %%UserProfile%%\\Downloads\\txt.txt d")


def on_display(command, **kw):
    env = dict(os.environ, DISPLAY=DISPLAY, WINEDEBUG="-all")
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=60, **kw)


class Windows(ScratchTest):
    def setUp(self):
        super().setUp()
        self.dir.write("toprn.bat", b"call %1")

    def start(self, args):
        env = {"DISPLAY": DISPLAY}
        proc = subprocess.Popen(PROGRAM.command(args), cwd=self.dir.path,
                                env=PROGRAM._env("en_US.UTF-8", env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def wait_for_window(self, proc, caption="linesubst"):
        """Returns the X window id of the visible window called `caption`."""
        def shown():
            found = on_display(["xdotool", "search", "--onlyvisible", "--name",
                                "^%s$" % caption])
            return found.stdout.split()[-1:]

        return wait_for(shown, "a window called %s" % caption, proc, interval=0.2)[0]

    def screenshot(self, name, window):
        os.makedirs(ARTEFACTS, exist_ok=True)
        path = os.path.join(ARTEFACTS, "%s-%s.png" % (
            "windows" if PROGRAM.wine else "linux", name))
        on_display(["import", "-window", window, path], check=True)
        self.assertGreater(os.path.getsize(path), 0)

    def probe(self):
        """Windows: what the message box holds, read through its controls."""
        result = on_display(["wine", PROBE, "linesubst", "60000"])
        self.assertEqual(result.returncode, 0, result.stdout)
        facts = {"child": []}
        for line in result.stdout.splitlines():
            key, _, value = line.partition(" ")
            if key == "child":
                facts["child"].append(value.split(" ", 2))
            else:
                facts[key] = value
        return facts

    def assert_message_box(self, text):
        facts = self.probe()
        self.assertEqual(facts["caption"], "linesubst")
        self.assertEqual(facts["centred"], "yes")
        self.assertEqual(facts.get("icon"), "no")
        buttons = [c for c in facts["child"] if c[0] == "Button"]
        self.assertEqual(len(buttons), 1, facts)
        self.assertEqual(buttons[0][2], "OK")
        self.assertEqual(int(buttons[0][1], 16) & 0xF, 1, "OK is the default button")
        texts = [c[2] for c in facts["child"] if c[0] == "Static" and len(c) == 3 and c[2]]
        self.assertEqual(texts, [text])

    def close_with(self, proc, window, key):
        on_display(["xdotool", "windowfocus", "--sync", window])
        on_display(["xdotool", "key", key])
        self.assertEqual(proc.wait(timeout=60), 0)
        out, err = proc.communicate()
        self.assertEqual((out, err), (b"", b""))

    def test_usage_window_waits_then_the_defaults_apply(self):
        for count, key in ((0, "Return"), (2, "Escape")):
            with self.subTest(key=key):
                if self.dir.exists("toprn1.bat"):
                    os.unlink(self.dir.file("toprn1.bat"))
                proc = self.start(["a.txt", "b.txt"][:count])
                window = self.wait_for_window(proc)
                caption = on_display(["xdotool", "getwindowname", window]).stdout.strip()
                self.assertEqual(caption, "linesubst")
                if PROBE:
                    self.assert_message_box(USAGE % count)
                self.screenshot("usage-%d" % count, window)
                # The run goes no further while the window is open: the
                # program sleeps until the user acts (on Wine, until the
                # server tells it of a message).
                wait_until_blocked(proc.pid, ["read"] if PROGRAM.wine else ["poll", "ppoll"],
                                   "the program to wait for the user", proc)
                self.assertFalse(self.dir.exists("toprn1.bat"))
                self.close_with(proc, window, key)
                self.assertEqual(self.dir.read("toprn1.bat"), b"call " + DEFAULT_TO + b"\r\n")

    def test_debug_window_comes_first(self):
        self.dir.write("in.txt", b"x %1")
        proc = self.start(["in.txt", "out.txt", "%1", "y z", "d"])
        window = self.wait_for_window(proc)
        if PROBE:
            facts = self.probe()
            shown = [c[2] for c in facts["child"] if c[0] == "Static" and len(c) == 3 and c[2]]
            self.assertEqual(len(shown), 1, facts)
            self.assertTrue(shown[0].startswith("ParamStr(0) =Z:\\"), shown)
            self.assertTrue(shown[0].endswith(
                "linesubst.exe\\r\\nfile_src = in.txt\\r\\nfile_dest = out.txt\\r\\n"
                "from_str = %1\\r\\nto_str = y z"), shown)
        self.screenshot("debug", window)
        self.assertFalse(self.dir.exists("out.txt"))
        self.close_with(proc, window, "Return")
        self.assertEqual(self.dir.read("out.txt"), b"x y z\r\n")


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def main():
    global PROGRAM, PROBE, ARTEFACTS, DISPLAY
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--probe")
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM = Program(args.exe, args.wine)
    PROBE = args.probe and os.path.abspath(args.probe)
    ARTEFACTS = os.path.abspath(args.artefacts)
    xvfb, DISPLAY = start_xvfb()
    try:
        if args.wine:
            # A Wine session keeps the display it started with: end any
            # running one, and start one on this display, detached from our
            # pipes.
            subprocess.run(["wineserver", "-k"], capture_output=True)
            subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)
            os.environ["DISPLAY"] = DISPLAY
            start_wine()
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    finally:
        if args.wine:
            subprocess.run(["wineserver", "-k"], capture_output=True)
            subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)
        os.kill(xvfb.pid, signal.SIGTERM)
        xvfb.wait(timeout=10)


if __name__ == "__main__":
    main()
