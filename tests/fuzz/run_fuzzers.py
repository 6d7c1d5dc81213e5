#!/usr/bin/env python3
"""Runs every fuzz target for a while, starting from seeds made from the
test fixtures, and fails on any finding.

    run_fuzzers.py --build build/fuzz --seconds 60
"""
import argparse
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def utf16(text):
    return text.encode("utf-16-le")


def seeds():
    """Seed inputs per target, from the fixtures the unit tests use."""
    with open(os.path.join(ROOT, "examples", "toprn.bat"), "rb") as f:
        toprn = f.read()
    sources = [
        toprn, b"ab\r\ncd\r\n\r\nef", b"a\rb\nc\n\rd\r\r\ne\r", b"",
        b"\xef\xbb\xbfcaf\xc3\xa9 \xe4\xb8\xad\xf0\x9f\x98\x80\r\nCAF\xc3\x89",
        b"\xef\xbb\xbfabc\xc3", b"\xff\xfea\x00=\xd8\x00\xde\r\x00\n\x00",
        b"\xfe\xff\x00a\x00\r\x00b!", b"caf\xe9 CAF\xc9 \x81\x8d\xff\r\n\x9f",
        b"\x82\xa0\x82\xa2\x93\xfa\x96\x7b\r\n\x82\xa0A\x81", b"a\x00b\x00\r\n\x00",
    ]
    pipeline = []
    for page in range(4):
        for source in sources:
            header = bytes([page, 2, 1, 7]) + utf16("ab") + utf16("X")
            pipeline.append(header + source)
    command_line = [utf16("linesubst.exe " + tail) for tail in (
        'a.txt b.txt %1 X', '"my file.txt" out.txt ab "x y"', 'a"b c"d',
        'a.txt b.txt "" X', 'x "open end', '"C:\\dir\\" next')]
    report = []
    for name, message in (("EFOpenError", 'Cannot open file "C:\\a.txt". Access is denied'),
                          ("EWriteError", "Stream write error"), ("E", "x" * 600)):
        report.append(bytes([len(name)]) + struct.pack(">Q", 0x1A2B) + name.encode()
                      + utf16(message))
    return {"command_line": command_line, "pipeline": pipeline, "report": report}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    findings = os.path.join(args.build, "findings")
    os.makedirs(findings, exist_ok=True)
    failed = []
    for target, inputs in seeds().items():
        corpus = os.path.join(args.build, "corpus", target)
        os.makedirs(corpus, exist_ok=True)
        for k, data in enumerate(inputs):
            with open(os.path.join(corpus, "seed-%02d" % k), "wb") as f:
                f.write(data)
        command = [os.path.join(args.build, "fuzz_" + target), corpus,
                   "-max_total_time=%d" % args.seconds, "-timeout=20", "-rss_limit_mb=2048",
                   "-print_final_stats=1", "-artifact_prefix=%s/%s-" % (findings, target)]
        result = subprocess.run(command, capture_output=True, text=True,
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1"))
        runs = re.search(r"stat::number_of_executed_units:\s*(\d+)", result.stderr)
        print("%-13s %s executions in %d s: %s" % (
            target, runs.group(1) if runs else "?", args.seconds,
            "ok" if result.returncode == 0 else "FINDING"))
        if result.returncode != 0:
            print(result.stderr[-4000:])
            failed.append(target)
    print("%d passed, %d failed" % (3 - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
