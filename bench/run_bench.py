#!/usr/bin/env python3
"""Benchmarks linesubst against the floor of any rewrite, in one alternating run.

    run_bench.py --exe build/native/linesubst --gen build/native/gen_input \
        --out build/bench [--levels build/native/rewrite_at_level] \
        [--wine-exe build/windows/linesubst.exe] [--quick] [--only TEXT]

Every tool reads the same input and writes a new file. The floor is dd
reading and writing the input in linesubst's block size, 256 KiB, with no
work in between: what any rewrite that reads and writes pays before it does
anything. Each case runs its tools in turn, round after round, so that a
slow moment of the machine hits them alike; the table shows the median and
the spread (min, max) of the wall times, the median's ratio to the case's
baseline (the floor; on disk, a copy flushed to disk; under Wine, Wine's
own copy) with the target beside it, the time spent in the program and in
the system (the kernel's accounting of the run), and the peak resident
memory (GNU time's %M). With --levels, the program's rewrite also runs with
the kernels of each lower processor level the machine has, forced, beside
the best, each with its level's target (LEVEL_TARGETS), and the table ends
with how many roads meet it at each level. Inputs sit on tmpfs, where
nothing waits for the disk; one case runs on disk, where linesubst flushes
its output before it replaces the destination, as it always does, and its
baseline flushes its copy too. sed and perl run beside it in the cp1252 cases. Results go to
OUT/results.md and a chart to OUT/results.png.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
MAX_RSS_MIB = 8
# Every road's target, as a multiple of its baseline: at the best level the
# processor has, and with each lower level's kernels forced. The plain forms
# (64-bit ARM, processors without AVX2) aim lower.
TARGET = 1.25
LEVEL_TARGETS = {"avx2": 1.25, "plain": 2.5}
FLOOR = "dd, read and write"
# How much faster than sed and perl linesubst must be, where they do the job.
FASTER_THAN = {"sed": 12, "perl": 4}


def measure(command, output, env, stdout_to_output=False):
    """Wall seconds, peak RSS (KiB, GNU time's %M), and the seconds spent in
    the program and in the system on its behalf (the kernel's accounting of
    the run: GNU time's own share is well under a millisecond), of one run
    that writes a new `output`."""
    if os.path.exists(output):
        os.unlink(output)
    with tempfile.NamedTemporaryFile("r") as rss, tempfile.TemporaryFile() as errors:
        full = ["/usr/bin/time", "-f", "%M", "-o", rss.name] + command
        sink = open(output, "wb") if stdout_to_output else subprocess.DEVNULL
        start = time.perf_counter()
        process = subprocess.Popen(full, stdout=sink, stderr=errors, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        if stdout_to_output:
            sink.close()
        if os.waitstatus_to_exitcode(status) != 0:
            errors.seek(0)
            raise RuntimeError("%s failed: %s" % (command, errors.read().decode()))
        return wall, int(rss.read().strip().splitlines()[-1]), usage.ru_utime, usage.ru_stime


def start_wine_server():
    """Keeps one Wine server up for the whole run: a server that starts with
    each run, and saves its state as it ends a few seconds later, would
    weigh on whichever tool runs next."""
    subprocess.run(["wineserver", "-p"], check=False)
    subprocess.run(["wine", "cmd", "/c", "exit"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def tools_for(case, args, source, output):
    """The commands of a case, the baseline first: name -> (command, writes
    to standard output)."""
    search, replacement = case["search"], case["replace"]
    exe = os.path.abspath(args.exe)
    baseline = case.get("baseline", FLOOR)
    tools = {}
    if baseline == FLOOR:
        tools[FLOOR] = (["dd", "if=" + source, "of=" + output, "bs=256K", "status=none"], False)
    elif baseline == "flushed copy":
        tools["flushed copy"] = (["dd", "if=" + source, "of=" + output, "bs=1M",
                                  "conv=fsync", "status=none"], False)
    elif baseline == "Wine copy":
        tools["Wine copy"] = (["wine", "cmd", "/c", "copy", "/y", windows_path(source),
                               windows_path(output)], False)
    if baseline == "Wine copy":
        tools["linesubst.exe"] = (["wine", os.path.abspath(args.wine_exe), source, output, search,
                                   replacement], False)
    else:
        tools["linesubst"] = ([exe, source, output, search, replacement], False)
    if args.levels and baseline == FLOOR:
        for level in lower_levels(args.levels):
            tools[forced_name(level)] = (
                [os.path.abspath(args.levels), level, source, output, search, replacement], False)
    if case.get("others"):
        tools["sed"] = (["sed", "s/%s/%s/gI" % (search, replacement), source], True)
        tools["perl"] = (["perl", "-pe", "s/%s/%s/gi" % (search, replacement), source], True)
    return tools


def forced_name(level):
    return "linesubst, %s forced" % level


def target_of(case, tool):
    """The target of `tool` in `case`, or None: the program's at its best
    level, and each forced level's."""
    if case.get("target", TARGET) is None:
        return None
    if tool in ("linesubst", "linesubst.exe"):
        return case.get("target", TARGET)
    for level, target in LEVEL_TARGETS.items():
        if tool == forced_name(level):
            return target
    return None


def lower_levels(levels_tool):
    """The processor levels below the best that this machine runs, the
    strongest first."""
    found = []
    for level in ("avx2", "plain"):
        probe = subprocess.run([levels_tool, level, "/nonexistent", "/nonexistent", "a", "b"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            found.append(level)
    return found

def run_case(case, args, folder):
    source = os.path.join(folder, case["input"])
    output = os.path.join(folder, "out-" + case["input"])
    tools = tools_for(case, args, source, output)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("LC_", "LANG", "LINESUBST_"))}
    env.update(WINEDEBUG="-all", LANG=case.get("locale", "en_US.UTF-8"))
    if case.get("locale") and "Wine copy" in tools:
        env["LC_ALL"] = case["locale"]
    times = {name: [] for name in tools}
    user = {name: [] for name in tools}
    system = {name: [] for name in tools}
    rss = {name: 0 for name in tools}
    for _ in range(case.get("rounds", args.rounds)):
        for name, (command, to_stdout) in tools.items():
            wall, kib, in_user, in_system = measure(command, output, env, to_stdout)
            times[name].append(wall)
            user[name].append(in_user)
            system[name].append(in_system)
            rss[name] = max(rss[name], kib)
    if os.path.exists(output):
        os.unlink(output)
    baseline = next(iter(tools))
    base = statistics.median(times[baseline])
    rows = []
    for name in tools:
        median = statistics.median(times[name])
        rows.append({"case": case["name"], "tool": name, "median": median,
                     "min": min(times[name]), "max": max(times[name]), "ratio": median / base,
                     "baseline": baseline, "rss": rss[name] / 1024,
                     "user": statistics.median(user[name]),
                     "system": statistics.median(system[name]),
                     "target": target_of(case, name)})
    return rows


def cases(args):
    big = "16 MiB" if args.quick else "256 MiB"
    huge = "32 MiB" if args.quick else "1 GiB"
    a_line = {"search": "needle", "replace": "NEW"}
    return [
        dict(a_line, name="cp1252 %s, a match a line" % big, input="ansi", others=True),
        {"name": "cp1252 %s, no match" % big, "input": "ansi", "search": "absent",
         "replace": "NEW", "others": True},
        {"name": "cp1252 %s, dense: every e becomes EE" % big, "input": "ansi", "search": "e",
         "replace": "EE", "others": True, "rounds": 3},
        dict(a_line, name="cp1252 %s, a match a line" % huge, input="ansi-huge", rounds=3),
        dict(a_line, name="UTF-8 %s with signature, into 1252" % big, input="utf8"),
        dict(a_line, name="UTF-16LE %s, into 1252" % big, input="utf16le"),
        dict(a_line, name="UTF-16BE %s, into 1252" % big, input="utf16be"),
        dict(a_line, name="cp932 %s under ja_JP" % big, input="cp932", locale="ja_JP.UTF-8"),
        dict(a_line, name="cp936 %s under zh_CN" % big, input="cp936", locale="zh_CN.UTF-8"),
        dict(a_line, name="cp949 %s under ko_KR" % big, input="cp949", locale="ko_KR.UTF-8"),
        dict(a_line, name="cp950 %s under zh_TW" % big, input="cp950", locale="zh_TW.UTF-8"),
        dict(a_line, name="UTF-8 %s with signature under hi_IN (65001)" % big, input="utf8",
             locale="hi_IN.UTF-8"),
        dict(a_line, name="one line of %s" % huge, input="oneline", rounds=3),
        dict(a_line, name="1 KiB file", input="small", rounds=21),
        {"name": "%s of a, searched for 1000 a and a b" % big, "input": "a",
         "search": "a" * 1000 + "b", "replace": "X"},
        dict(a_line, name="cp1252 %s on disk, against a flushed copy" % big, input="ansi",
             on_disk=True, baseline="flushed copy", rounds=3, target=None),
        dict(a_line, name="Windows build under Wine, cp1252 %s, a match a line" % big,
             input="ansi", baseline="Wine copy", wine=True, target=None),
    ]


def make_inputs(args, folder, quick, needed):
    """Writes the inputs named in `needed` that are not there yet."""
    big = 16 * MIB if quick else 256 * MIB
    huge = 32 * MIB if quick else 1024 * MIB
    sizes = {"ansi": ("ansi", big), "ansi-huge": ("ansi", huge), "utf8": ("utf8", big),
             "utf16le": ("utf16le", big), "utf16be": ("utf16be", big),
             "cp932": ("cp932", big), "cp936": ("cp936", big), "cp949": ("cp949", big),
             "cp950": ("cp950", big), "oneline": ("oneline", huge), "small": ("ansi", 1024),
             "a": ("a", big)}
    for name, (kind, size) in sizes.items():
        if name not in needed:
            continue
        path = os.path.join(folder, name)
        if not os.path.exists(path) or os.path.getsize(path) != size:
            subprocess.run([args.gen, kind, str(size), path], check=True)


def table(rows):
    # The program's time and the system's, medians: beside the floor, which
    # does no work of its own, they tell its part of a road from the work.
    lines = ["| case | tool | median s | min s | max s | × baseline | target | program ms | "
             "system ms | peak RSS MiB |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        ratio = "%.2f × %s" % (r["ratio"], r["baseline"])
        target = ""
        if r["target"]:
            target = "≤ %.2f %s" % (r["target"], "met" if r["ratio"] <= r["target"] else "NOT met")
        lines.append("| %s | %s | %.3f | %.3f | %.3f | %s | %s | %.0f | %.0f | %.1f |" % (
            r["case"], r["tool"], r["median"], r["min"], r["max"], ratio, target,
            r["user"] * 1000, r["system"] * 1000, r["rss"]))
    lines.append("")
    # How many roads meet their target at each level.
    for tool in dict.fromkeys(r["tool"] for r in rows if r["target"]):
        judged = [r for r in rows if r["tool"] == tool and r["target"]]
        met = [r for r in judged if r["ratio"] <= r["target"]]
        lines.append("- %s: %d of %d roads within %.2f × the floor%s" % (
            tool, len(met), len(judged), judged[0]["target"],
            "" if len(met) == len(judged) else " (not: %s)" % ", ".join(
                "%s %.2f" % (r["case"], r["ratio"]) for r in judged if r not in met)))
    # The other tools, and memory.
    for r in rows:
        if r["tool"] in FASTER_THAN:
            ours = [x for x in rows if x["case"] == r["case"] and x["tool"] == "linesubst"][0]
            times = r["median"] / ours["median"]
            # The floor's own lead over the tool: what even reading and
            # writing alone gets.
            lines.append("- %s: linesubst is %.1f × faster than %s (target ≥ %d ×: %s; the "
                         "floor itself is %.1f × faster)" % (
                             r["case"], times, r["tool"], FASTER_THAN[r["tool"]],
                             "met" if times >= FASTER_THAN[r["tool"]] else "NOT met",
                             r["ratio"]))
    native = [r["rss"] for r in rows if r["tool"].startswith("linesubst") and
              r["tool"] != "linesubst.exe"]
    if native:
        peak = max(native)
        lines.append("- peak resident memory of linesubst in any case: %.1f MiB (target ≤ %d MiB: "
                     "%s)" % (peak, MAX_RSS_MIB, "met" if peak <= MAX_RSS_MIB else "NOT met"))
    wine = [r["rss"] for r in rows if r["tool"] == "linesubst.exe"]
    if wine:
        # Wine brings its own libraries and server connection.
        lines.append("- peak resident memory of linesubst.exe under Wine: %.1f MiB" % max(wine))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--gen", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--data", default="/dev/shm/linesubst-bench")
    parser.add_argument("--disk", default=None, help="a folder on disk (default: OUT/data)")
    parser.add_argument("--wine-exe", default=None)
    parser.add_argument("--levels", default=None,
                        help="rewrite_at_level: the rewrite at each lower level, forced")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small inputs, for a smoke run")
    parser.add_argument("--only", default=None, help="run only the cases whose name has this")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    data = args.data + ("-quick" if args.quick else "")
    os.makedirs(data, exist_ok=True)
    disk = args.disk or os.path.join(args.out, "data")
    os.makedirs(disk, exist_ok=True)
    selected = [c for c in cases(args) if not args.only or args.only in c["name"]]
    make_inputs(args, data, args.quick, {c["input"] for c in selected})
    if not args.wine_exe or shutil.which("wine") is None:
        selected = [c for c in selected if not c.get("wine")]
    if any(c.get("wine") for c in selected):
        start_wine_server()
    rows = []
    for case in selected:
        print("running:", case["name"], file=sys.stderr)
        folder = data
        if case.get("on_disk"):
            folder = disk
            shutil.copyfile(os.path.join(data, case["input"]), os.path.join(disk, case["input"]))
        rows += run_case(case, args, folder)
        if case.get("on_disk"):
            os.unlink(os.path.join(disk, case["input"]))
    if any(c.get("wine") for c in selected):
        subprocess.run(["wineserver", "-k"], check=False)

    text = table(rows)
    print(text)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text)
    chart(rows, args.out)


def chart(rows, out):
    """Each case's time as a multiple of its baseline, linesubst beside its
    target and beside sed and perl where they ran."""
    if shutil.which("gnuplot") is None:
        print("gnuplot is missing: no chart", file=sys.stderr)
        return
    cases = []
    for r in rows:
        if r["case"] not in cases:
            cases.append(r["case"])
    data = os.path.join(out, "results.dat")
    with open(data, "w") as f:
        f.write("case linesubst target sed perl\n")
        for case in cases:
            mine = [r for r in rows if r["case"] == case and r["tool"].startswith("linesubst")][0]
            values = ["%.3f" % mine["ratio"], "%.2f" % mine["target"] if mine["target"] else "NaN"]
            for tool in ("sed", "perl"):
                other = [r for r in rows if r["case"] == case and r["tool"] == tool]
                values.append("%.3f" % other[0]["ratio"] if other else "NaN")
            f.write('"%s" %s\n' % (case, " ".join(values)))
    # A column with no value at all (sed and perl where no case ran them)
    # stops gnuplot, so only those that ran are drawn.
    others = "".join(', "" using %d title "%s"' % (column, title)
                     for column, tool, title in ((4, "sed", "sed -I"), (5, "perl", "perl -p"))
                     if any(r["tool"] == tool for r in rows))
    script = """
set terminal pngcairo size 1600,800 font ",10"
set output "%s"
set title "Wall time as a multiple of the case's baseline (median; lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y
set ylabel "× baseline"
set xtics rotate by -35
set key top left
set grid ytics
set bmargin 14
plot "%s" using 2:xtic(1) title "linesubst", "" using 3 title "target"%s
""" % (os.path.join(out, "results.png"), data, others)
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


if __name__ == "__main__":
    main()
