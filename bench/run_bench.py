#!/usr/bin/env python3
"""Benchmarks linesubst beside cp, sed and perl, in one alternating run.

    run_bench.py --exe build/native/linesubst --gen build/native/gen_input \
        --out build/bench [--data /dev/shm/linesubst-bench] [--quick]

Every tool reads the same input and writes a new file. Each case runs its
tools in turn, round after round, so that a slow moment of the machine hits
them alike; the table shows the median and the spread (min, max) of the wall
times, the median's ratio to cp's, and the peak resident memory (GNU time's
%M). Inputs sit on tmpfs by default, where neither cp nor anything else waits
for the disk; one case repeats on disk, where linesubst also flushes its
output to the disk before replacing the destination, as it always does.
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


def measure(command, output, stdout_to_output=False):
    """Wall seconds and peak RSS (KiB) of one run that writes a new `output`."""
    if os.path.exists(output):
        os.unlink(output)
    with tempfile.NamedTemporaryFile("r") as rss:
        full = ["/usr/bin/time", "-f", "%M", "-o", rss.name] + command
        sink = open(output, "wb") if stdout_to_output else subprocess.DEVNULL
        start = time.perf_counter()
        result = subprocess.run(full, stdout=sink, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if stdout_to_output:
            sink.close()
        if result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (command, result.stderr.decode()))
        return wall, int(rss.read().strip().splitlines()[-1])


def start_wine_server(wine_exe):
    """Keeps one Wine server up for the whole run: a server that starts with
    each run, and saves its state as it ends a few seconds later, would
    weigh on whichever tool runs next."""
    if not wine_exe or shutil.which("wineserver") is None:
        return False
    subprocess.run(["wineserver", "-p"], check=False)
    subprocess.run(["wine", "cmd", "/c", "exit"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return True


def tools_for(case, exe, source, output, wine):
    search, replacement = case["search"], case["replace"]
    tools = {
        "linesubst": ([exe, source, output, search, replacement], False),
        "cp": (["cp", source, output], False),
    }
    if case.get("others"):
        tools["sed"] = (["sed", "s/%s/%s/gI" % (search, replacement), source], True)
        tools["perl"] = (["perl", "-pe", "s/%s/%s/gi" % (search, replacement), source], True)
    if wine:
        tools["linesubst.exe (Wine)"] = (["wine", wine, source, output, search, replacement],
                                         False)
    return tools


def run_case(case, args, data):
    source = os.path.join(data, case["input"])
    output = os.path.join(data, "out-" + case["name"].replace(" ", "-"))
    tools = tools_for(case, os.path.abspath(args.exe), source, output, case.get("wine"))
    times = {name: [] for name in tools}
    rss = {name: 0 for name in tools}
    for _ in range(case.get("rounds", args.rounds)):
        for name, (command, to_stdout) in tools.items():
            wall, kib = measure(command, output, to_stdout)
            times[name].append(wall)
            rss[name] = max(rss[name], kib)
    if os.path.exists(output):
        os.unlink(output)
    rows = []
    base = statistics.median(times["cp"])
    for name in tools:
        median = statistics.median(times[name])
        rows.append((case["name"], name, median, min(times[name]), max(times[name]),
                     median / base, rss[name] / 1024))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--gen", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--data", default="/dev/shm/linesubst-bench")
    parser.add_argument("--disk", default=None, help="a folder on disk (default: OUT/data)")
    parser.add_argument("--wine-exe", default=None)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small inputs, for a smoke run")
    parser.add_argument("--only", default=None, help="run only the cases whose name has this")
    args = parser.parse_args()

    big = 16 * MIB if args.quick else 256 * MIB
    huge = 32 * MIB if args.quick else 1024 * MIB
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.data, exist_ok=True)
    disk = args.disk or os.path.join(args.out, "data")
    os.makedirs(disk, exist_ok=True)

    inputs = {
        "ansi-256": ("ansi", big), "ansi-1g": ("ansi", huge), "utf8-256": ("utf8", big),
        "utf16-256": ("utf16le", big), "cp932-256": ("cp932", big),
        "oneline-1g": ("oneline", huge), "small-1k": ("ansi", 1024),
    }
    for name, (kind, size) in inputs.items():
        path = os.path.join(args.data, name)
        if not os.path.exists(path) or os.path.getsize(path) != size:
            subprocess.run([args.gen, kind, str(size), path], check=True)
    shutil.copyfile(os.path.join(args.data, "ansi-256"), os.path.join(disk, "ansi-256"))

    label = "1 GiB" if not args.quick else "32 MiB"
    small_label = "256 MiB" if not args.quick else "16 MiB"
    cases = [
        {"name": "cp1252 %s, a match a line" % small_label, "input": "ansi-256",
         "search": "needle", "replace": "NEW", "others": True, "wine": args.wine_exe},
        {"name": "cp1252 %s, no match" % small_label, "input": "ansi-256",
         "search": "absent", "replace": "NEW", "others": True},
        {"name": "cp1252 %s, dense (1 character)" % small_label, "input": "ansi-256",
         "search": "e", "replace": "E", "others": True, "rounds": 3},
        {"name": "cp1252 %s, a match a line" % label, "input": "ansi-1g",
         "search": "needle", "replace": "NEW", "rounds": 3},
        {"name": "UTF-8 %s, signature" % small_label, "input": "utf8-256",
         "search": "needle", "replace": "NEW"},
        {"name": "UTF-16LE %s" % small_label, "input": "utf16-256",
         "search": "needle", "replace": "NEW"},
        {"name": "cp932 %s" % small_label, "input": "cp932-256",
         "search": "needle", "replace": "NEW"},
        {"name": "one line of %s" % label, "input": "oneline-1g",
         "search": "needle", "replace": "NEW", "rounds": 3},
        {"name": "1 KiB file", "input": "small-1k", "search": "needle", "replace": "NEW",
         "rounds": 21},
    ]
    disk_case = {"name": "cp1252 %s on disk (flushed)" % small_label, "input": "ansi-256",
                 "search": "needle", "replace": "NEW", "rounds": 3}
    if args.only:
        cases = [c for c in cases if args.only in c["name"]]
        if args.only not in disk_case["name"]:
            disk_case = None
    wine_server = start_wine_server(args.wine_exe)
    rows = []
    for case in cases:
        print("running:", case["name"], file=sys.stderr)
        if case["input"].startswith("cp932"):
            os.environ["LINESUBST_ACP"] = "932"
        else:
            os.environ.pop("LINESUBST_ACP", None)
        rows += run_case(case, args, args.data)
    os.environ.pop("LINESUBST_ACP", None)
    if wine_server:
        subprocess.run(["wineserver", "-k"], check=False)
    if disk_case:
        print("running:", disk_case["name"], file=sys.stderr)
        rows += run_case(disk_case, args, disk)
    os.unlink(os.path.join(disk, "ansi-256"))

    lines = ["| case | tool | median s | min s | max s | × cp | peak RSS MiB |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for case, tool, median, low, high, ratio, mib in rows:
        lines.append("| %s | %s | %.3f | %.3f | %.3f | %.2f | %.1f |"
                     % (case, tool, median, low, high, ratio, mib))
    table = "\n".join(lines) + "\n"
    print(table)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(table)
    chart(rows, args.out)


def chart(rows, out):
    """A bar chart of each tool's time as a multiple of cp's."""
    if shutil.which("gnuplot") is None:
        print("gnuplot is missing: no chart", file=sys.stderr)
        return
    cases = []
    for case, *_ in rows:
        if case not in cases:
            cases.append(case)
    titles = {"linesubst": "linesubst", "sed": "sed -I", "perl": "perl -p"}
    tools = [t for t in titles if any(r[1] == t for r in rows)]
    data = os.path.join(out, "results.dat")
    with open(data, "w") as f:
        f.write("case " + " ".join(tools) + "\n")
        for case in cases:
            values = []
            for tool in tools:
                match = [r[5] for r in rows if r[0] == case and r[1] == tool]
                values.append("%.3f" % match[0] if match else "NaN")
            f.write('"%s" %s\n' % (case, " ".join(values)))
    script = """
set terminal pngcairo size 1400,700 font ",10"
set output "%s"
set title "Wall time as a multiple of cp's (median; lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y
set ylabel "× cp"
set xtics rotate by -30
set key top left
set grid ytics
plot %s
""" % (os.path.join(out, "results.png"), ", ".join(
        '"%s" using %d%s title "%s"' % (data if k == 0 else "", k + 2, ":xtic(1)" if k == 0 else "",
                                        titles[tool])
        for k, tool in enumerate(tools)))
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


if __name__ == "__main__":
    main()
