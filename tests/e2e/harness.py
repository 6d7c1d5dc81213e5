"""Runs a built linesubst, native or under Wine, as a process on real files."""
import errno
import os
import re
import select
import shlex
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

WINE_ENV = {"WINEDEBUG": "-all"}

# Locales the tests run under: each with its ANSI code page's Python codec
# (what a source without signature is read in) and a line that the code page
# holds whole, with "%1" in it, so that no character needs a substitute.
LOCALES = [
    ("en_US.UTF-8", "cp1252", "Naïve café – “quoted” € %1 ÆØÅ"),
    ("de_DE.UTF-8", "cp1252", "Größe Übermaß %1 Straße"),
    ("pl_PL.UTF-8", "cp1250", "Zażółć gęślą jaźń %1"),
    ("ru_RU.UTF-8", "cp1251", "Съешь же ещё этих %1 булок"),
    ("el_GR.UTF-8", "cp1253", "Ξεσκεπάζω την %1 ψυχοφθόρα"),
    ("tr_TR.UTF-8", "cp1254", "Pijamalı hasta %1 yağız şoföre"),
    ("ja_JP.UTF-8", "cp932", "いろはにほへと %1 ｲﾛﾊ 漢字"),
    ("zh_CN.UTF-8", "gbk", "我能吞下玻璃 %1 而不伤身体"),
    ("ko_KR.UTF-8", "cp949", "다람쥐 헌 쳇바퀴에 %1 타고파"),
    ("hi_IN.UTF-8", "utf-8", "नमस्ते %1 दुनिया 😀"),
]


def destination_codec(codec):
    """The codec of what the program writes in a code page: UTF-8 (65001)
    starts with its signature."""
    return "utf-8-sig" if codec == "utf-8" else codec


def start_wine():
    """Starts Wine's server and its system processes with standard streams of
    their own, to stay for the runs that follow. Otherwise the first run of a
    session starts them, they inherit that run's pipes, and whoever reads the
    pipes waits for them to go away, seconds after the run has ended."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL, start_new_session=True, check=False,
                 env=dict(os.environ, **WINE_ENV))
    subprocess.run(["wineserver", "-p30"], **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], **quiet)


class Program:
    """One executable and the way to start it: directly, under Wine, or, built
    for another processor, under `emulator` (the command that runs it, as one
    string: "qemu-aarch64-static -L /usr/aarch64-linux-gnu")."""

    def __init__(self, exe, wine=False, spawn=None, file_tool=None, emulator=None,
                 injector=None):
        self.exe = os.path.abspath(exe)
        self.injector = injector and os.path.abspath(injector)
        self.wine = wine
        self.emulator = shlex.split(emulator) if emulator else []
        self.spawn = spawn and os.path.abspath(spawn)
        self.file_tool = file_tool and os.path.abspath(file_tool)
        self.name = os.path.basename(exe)
        if wine:
            start_wine()

    def _env(self, locale, extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("LC_", "LANG", "LINESUBST_", "DISPLAY", "WAYLAND"))}
        if self.wine:
            env.update(WINE_ENV)
            env["LC_ALL"] = locale
        else:
            env["LANG"] = locale
        env.update(extra or {})
        return env

    def command(self, args, faults=None):
        """The command line that runs the program with `args`; under the
        fault injector's rules where `faults` (an Injection) is given."""
        if faults is None:
            return (["wine"] if self.wine else self.emulator) + [self.exe] + list(args)
        preload = ["LD_PRELOAD=" + self.injector] + faults.settings()
        if os.environ.get("LINESUBST_SANITIZED"):
            # The sanitizers' runtime is not the first library then.
            preload.append("ASAN_OPTIONS=%s:verify_asan_link_order=0"
                           % os.environ.get("ASAN_OPTIONS", ""))
        if self.emulator:
            # For the program only, not for the emulator, built for this
            # processor.
            return self.emulator + [a for p in preload for a in ("-E", p)] + [self.exe] + list(args)
        return ["env"] + preload + [self.exe] + list(args)

    def run(self, args, cwd, locale="en_US.UTF-8", env=None, timeout=60, wrapper=(),
            faults=None, **popen):
        """Runs with `args` (str or bytes) in `cwd`, detached from any terminal,
        so that a message has nobody to wait for. `wrapper` goes in front of
        the command (strace, setpriv); `faults` is an Injection."""
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.PIPE)
        popen.setdefault("stderr", subprocess.PIPE)
        return subprocess.run(list(wrapper) + self.command(args, faults), cwd=cwd,
                              env=self._env(locale, env), start_new_session=True,
                              timeout=timeout, **popen)

    def start(self, args, cwd, env=None, wrapper=(), faults=None, **popen):
        """Starts the program as run() does, without waiting for it."""
        popen.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.Popen(list(wrapper) + self.command(args, faults), cwd=cwd,
                                env=self._env("en_US.UTF-8", env), start_new_session=True,
                                **popen)

    def tool(self, *args, **popen):
        """Starts the Windows file helper (see tests/helpers/file_tool.cc)."""
        return subprocess.Popen(["wine", self.file_tool] + list(args),
                                env=self._env("en_US.UTF-8", None),
                                start_new_session=True, **popen)

    def run_command_line(self, tail, cwd, locale="en_US.UTF-8"):
        """Windows only: starts the program with the exact command line
        '"<exe>" <tail>' through the spawn helper."""
        line_file = os.path.join(cwd, ".command-line")
        with open(line_file, "w", encoding="utf-8") as f:
            f.write('"Z:%s" %s' % (self.exe.replace("/", "\\"), tail))
        try:
            return subprocess.run(["wine", self.spawn, "Z:" + self.exe.replace("/", "\\"),
                                   line_file],
                                  cwd=cwd, env=self._env(locale, None),
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  start_new_session=True, timeout=60)
        finally:
            os.unlink(line_file)


def strace_wrapper(test, injection, log="/dev/null"):
    """The command that runs a program under strace with the `injection`
    arguments (system calls to trace or fail, signals to send), its trace
    going to `log`; skips `test` when strace is missing."""
    if shutil.which("strace") is None:
        test.skipTest("strace is missing")
    # LeakSanitizer cannot work under ptrace; the other checks still do.
    quiet_leaks = ["env", "ASAN_OPTIONS=detect_leaks=0:exitcode=86"] \
        if os.environ.get("LINESUBST_SANITIZED") else []
    return quiet_leaks + ["strace", "-f", "-qq", "-o", log] + list(injection)


def wait_for(condition, what, process=None, timeout=60, interval=0.005):
    """Polls `condition` every `interval` seconds until it returns a true
    value, and returns that; an OSError it raises counts as not yet (a file
    or a process not there yet, or no longer). Fails, naming `what` (the
    state waited for), after `timeout` seconds, or as soon as `process` (a
    Popen) has ended first."""
    deadline = time.monotonic() + timeout
    error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except OSError as e:
            error = e
        if process is not None and process.poll() is not None:
            raise AssertionError("the process ended, with status %d, before %s"
                                 % (process.returncode, what))
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s%s" % (
                timeout, what, "; last: %s" % error if error else ""))
        time.sleep(interval)


# The system calls a test waits for a program to sleep in, by their numbers
# on x86-64, the machine the tests run on; the program for 64-bit ARM makes
# that machine's calls too, through qemu-user.
SYSTEM_CALLS = {"read": 0, "write": 1, "poll": 7, "openat": 257, "ppoll": 271}


def wait_until_blocked(pid, calls, what, process=None):
    """Waits until process `pid` sleeps in one of the system calls `calls`
    (names in SYSTEM_CALLS) until something happens (an interruptible
    sleep, not a wait for a disk), as /proc shows it; `what` and `process`
    as for wait_for. Skips the test on another machine."""
    if os.uname().machine != "x86_64":
        raise unittest.SkipTest("the system call numbers are those of x86-64")
    numbers = {str(SYSTEM_CALLS[call]) for call in calls}

    def blocked():
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()[0]
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rpartition(")")[2].split()[0]
        return call in numbers and state == "S"

    wait_for(blocked, what, process)


def read_to_end(fd, what, timeout=60):
    """Reads descriptor `fd` to its end: every writer gone, or, for a
    terminal, its other side (EIO). Fails, naming `what`, when the end has
    not come after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    while True:
        ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError("waited %d s for the end of %s" % (timeout, what))
        try:
            chunk = os.read(fd, 1 << 16)
        except OSError as e:
            if e.errno != errno.EIO:
                raise
            chunk = b""
        if not chunk:
            return data
        data += chunk


def hold_after(call, when):
    """strace_wrapper's arguments that hold a program still right after its
    `when`th call of `call` ("2", or "1+" for each), until release(): strace
    sends it SIGSTOP as it enters the call, which stops it as the call
    returns, before it does anything else."""
    return ["-e", "inject=%s:signal=STOP:when=%s" % (call, when)]


# What strace tells of a hold: the SIGSTOP that one thread takes, then each
# thread's stop.
HOLD = re.compile(r"^(\d+) +--- (SIGSTOP \{|stopped by SIGSTOP ---$)", re.M)


def wait_until_held(log, what, process=None, times=1):
    """Waits until the program traced into `log` (strace_wrapper's, with
    hold_after) stands still in its `times`th hold: the thread that made the
    call is stopped. Returns that thread's id, for release()."""

    def held():
        with open(log) as f:
            events = HOLD.findall(f.read())
        sent = [i for i, (_, kind) in enumerate(events) if kind.startswith("SIGSTOP")]
        if len(sent) < times:
            return None
        pid = events[sent[times - 1]][0]
        stopped = [i for i, event in enumerate(events) if event == (pid, "stopped by SIGSTOP ---")]
        return int(pid) if stopped and stopped[-1] > sent[times - 1] else None

    return wait_for(held, what, process)


def release(pid):
    """Lets a program held by hold_after go on."""
    os.kill(pid, signal.SIGCONT)


def end_with_test(test, process):
    """Has `test` end `process` (a Popen started in a session of its own)
    and everything in its session, when the test ends with it still
    running: held, it would stand still for good."""

    def end():
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()

    test.addCleanup(end)

class Injection:
    """Rules for the fault injector the program is run under
    (tests/helpers/fault_injector.cc), each (call, pattern, action, which):
    which calls to pick by what they touch, and what to do at them. A hold
    keeps the program still at its call until release(). Skips `test` where
    the build has no injector."""

    def __init__(self, test, program, *rules):
        if not program.injector:
            test.skipTest("this build has no fault injector")
        self.rules = ["|".join(str(field) for field in rule) for rule in rules]
        self.folder = tempfile.mkdtemp(prefix="linesubst-hold-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        os.mkfifo(os.path.join(self.folder, "release"))
        # The program may run as another user.
        os.chmod(self.folder, 0o777)
        os.chmod(os.path.join(self.folder, "release"), 0o666)
        self.held = []
        # A test that fails while the program holds leaves no program behind.
        test.addCleanup(self._end_held)

    def _end_held(self):
        for process in self.held:
            if process.poll() is None:
                process.kill()
                process.wait()

    def settings(self):
        return ["FAULT_INJECTOR_RULES=" + "\n".join(self.rules),
                "FAULT_INJECTOR_HOLD=" + self.folder]

    def wait_held(self, process):
        """Waits until `process` holds at a rule, as wait_for waits; returns
        the rule's place in the list."""
        self.held.append(process)
        held = os.path.join(self.folder, "held")
        wait_for(lambda: os.path.exists(held), "the program to hold at its rule", process)
        with open(held) as f:
            index = int(f.read())
        os.unlink(held)
        return index

    def release(self):
        """Lets the program that holds go on, once it waits to be let go (it
        opens the FIFO for reading just after it says that it holds)."""
        fd = wait_for(lambda: os.open(os.path.join(self.folder, "release"),
                                      os.O_WRONLY | os.O_NONBLOCK) + 1,
                      "the program to wait to be let go") - 1
        os.write(fd, b"x")
        os.close(fd)


class Scratch:
    """A temporary folder with byte-level file helpers."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="linesubst-e2e-")

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def save_as(self, name, data):
        """Saves `data` under `name` as another program saves a file: written
        under a name of its own, then renamed over `name`. Returns its inode."""
        self.write(name + ".saving", data)
        os.rename(self.file(name + ".saving"), self.file(name))
        return os.stat(self.file(name)).st_ino

    def exists(self, name):
        return os.path.exists(self.file(name))

    def listing(self):
        return sorted(os.listdir(self.path))


class ScratchTest(unittest.TestCase):
    """A test with a scratch folder of its own, `self.dir`."""

    def setUp(self):
        self.dir = Scratch()
        self.addCleanup(self.dir.close)


# The names of the copies a file written in place keeps while it is written
# (README, "Your files are safe"): the same eight letters for both copies of
# one run.
COPY_NAME = re.compile(r"^\.linesubst-(old|new)-([a-z0-9]{8})$")

# A failure report of the Linux program: its class and its message.
REPORT = re.compile(rb"^Exception (\w+) in module linesubst at [0-9A-F]{8}\.\r\n(.*)\r\n\r\n$",
                    re.S)


def have(*tools):
    return all(shutil.which(t) for t in tools)


def output(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


class Identity:
    """What makes a file the same file, as seen through its name."""

    def __init__(self, path):
        st = os.stat(path)
        self.inode = (st.st_dev, st.st_ino)
        self.links = st.st_nlink
        self.owner = (st.st_uid, st.st_gid)
        self.mode = st.st_mode
        self.acl = output(["getfacl", "-n", "--absolute-names", path]) \
            if have("getfacl") and stat.S_ISREG(st.st_mode) else ""
        self.xattrs = output(["getfattr", "-d", "-m", "-", "--absolute-names", path]) \
            if have("getfattr") and stat.S_ISREG(st.st_mode) else ""

    def __eq__(self, other):
        return vars(self) == vars(other)

    def __repr__(self):
        return repr(vars(self))


def kept_copies(test, *folders, owner=None):
    """The copies kept in `folders`, as {path: ("old" or "new", bytes)}; checks
    that each is a regular file of the user who ran the program (`owner`,
    by default this one) that nobody else may read or write."""
    copies = {}
    for folder in folders:
        for name in os.listdir(folder):
            match = COPY_NAME.match(name)
            if not match:
                continue
            path = os.path.join(folder, name)
            st = os.lstat(path)
            test.assertTrue(stat.S_ISREG(st.st_mode), path)
            test.assertEqual((st.st_mode & 0o7777, st.st_uid),
                             (0o600, os.geteuid() if owner is None else owner), path)
            test.assertEqual(os.getxattr(path, "system.posix_acl_access")
                             if "system.posix_acl_access" in os.listxattr(path) else None,
                             None, "%s has an access list" % path)
            with open(path, "rb") as f:
                copies[path] = (match.group(1), f.read())
    return copies


def expected_bytes(lines, codec):
    """What the destination holds: every line followed by CR LF, encoded."""
    text = "".join(line + "\r\n" for line in lines)
    return text.encode(codec)


if __name__ == "__main__":
    # Used as a test fixture: make the prefix and leave Wine running.
    start_wine()
