#!/usr/bin/env python3
"""Runs every fuzz target for a while, starting from seeds made from the
test fixtures, and fails on any finding.

    run_fuzzers.py --build build/fuzz --seconds 60 [--pipeline-seconds 600]

The pipeline target, which runs every form of the rewrite at every
processor level, may be given longer than the others.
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


CODE_PAGES = [874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258,
              65001]
CODE_PAGE, UTF8_SIGNED, UTF8, UTF16LE, UTF16BE, RAW_BYTES = range(6)
PERIODIC = 0x10


RAW_UNIT = b"\xbf"      # a token: any UTF-16 unit, its two bytes after it
SOURCE_TOKEN = b"\xe0"  # a source token that is a token


def units(text):
    """Tokens of fuzz_pipeline.cc: each UTF-16 unit as a raw unit."""
    data = text.encode("utf-16-le")
    return b"".join(RAW_UNIT + data[k:k + 2] for k in range(0, len(data), 2))


def pipeline_case(page, form, search, replacement, source, periodic_length=0, repeat=1,
                  seed=6):
    """An input of fuzz_pipeline.cc. `source` is text, or bytes for RAW_BYTES."""
    if isinstance(source, bytes):
        source_tokens = [SOURCE_TOKEN + RAW_UNIT + bytes([b, 0]) for b in source[:255]]
    else:
        source_tokens = [SOURCE_TOKEN + units(c) for c in source]
        assert len(source_tokens) <= 255
    search_units = len(search.encode("utf-16-le")) // 2
    assert search_units < 10 or search_units < 0x80 and not periodic_length
    if search_units >= 10:
        search_units |= 0x80
    header = bytes([CODE_PAGES.index(page), form | (PERIODIC if periodic_length else 0), seed,
                    search_units, max(periodic_length - 8, 0), len(replacement),
                    len(source_tokens), 0xFF if repeat > 1 else 0])
    return header + units(search) + units(replacement) + b"".join(source_tokens)


def seeds():
    """Seed inputs per target, from the fixtures the unit tests use and the
    faults found so far."""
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
    for page in (1252, 932, 65001, 1251):
        for source in sources:
            pipeline.append(pipeline_case(page, RAW_BYTES, "ab", "X", source))
    # A two-unit search text whose second character the code page lacks
    # matched any character after the first where the vector scan ran.
    machine = "Machine Name,Policy Target\r\n" * 3
    for page, search in ((1252, "a\u0101"), (1252, "a\u0416"), (1252, "a\u03a9"),
                         (1252, "a\u0141"), (1252, "a\u221e"), (1253, "c\u00fc"),
                         (1253, "b\u00c9"), (1250, "N\u6587"), (1251, "\u20ac\u00c7"),
                         (932, "a\u0101"), (65001, "a\u0101")):
        for form in (CODE_PAGE, UTF8_SIGNED, UTF16LE):
            pipeline.append(pipeline_case(page, form, search, "#", machine))
    pipeline.append(pipeline_case(1252, CODE_PAGE, "a\u0101", "#", machine, repeat=2))
    # Borders after a mismatch, short and past the word compare.
    for tail in ("", "c" * 26):
        line = "aabaaabaaaa" + tail + "\r\n"
        pipeline.append(pipeline_case(1252, CODE_PAGE, "aabaaaa" + tail, "X", line * 4))
        pipeline.append(pipeline_case(1252, UTF16BE, "aabaaaa" + tail, "X", line * 4))
    pipeline.append(pipeline_case(1252, CODE_PAGE, "aab", "-", "aaaab\n" * 40,
                                  periodic_length=40))
    # "?" from a lead byte without its trail byte in 936; lone surrogates
    # made neighbours in UTF-8.
    pipeline.append(bytes.fromhex("02050601000101 00 bf3f00 00 a0".replace(" ", "")))
    pipeline.append(bytes.fromhex("0e030601000003 00 00 e025 00 e027".replace(" ", "")))
    pipeline.append(pipeline_case(936, RAW_BYTES, "?", "XY", b"a\x81\r\nx\x81?B\r\n\x81"))
    # Signatures repeated past the read block: UTF-8 converted in steps,
    # with a character across a step's end.
    pipeline.append(bytes.fromhex("ff015f00ff5800ff"))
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
    parser.add_argument("--pipeline-seconds", type=int)
    args = parser.parse_args()
    findings = os.path.abspath(os.path.join(args.build, "findings"))
    os.makedirs(findings, exist_ok=True)
    failed = []
    for target, inputs in seeds().items():
        corpus = os.path.abspath(os.path.join(args.build, "corpus", target))
        os.makedirs(corpus, exist_ok=True)
        for k, data in enumerate(inputs):
            with open(os.path.join(corpus, "seed-%02d" % k), "wb") as f:
                f.write(data)
        seconds = args.seconds
        command = [os.path.abspath(os.path.join(args.build, "fuzz_" + target)), corpus,
                   "-timeout=20", "-rss_limit_mb=2048", "-print_final_stats=1",
                   "-artifact_prefix=%s/%s-" % (findings, target)]
        if target == "pipeline":
            # The slow one: as long as asked, on every core this process may
            # run on (a CI machine may give it two of many).
            seconds = args.pipeline_seconds or seconds
            command.append("-fork=%d" % max(1, len(os.sched_getaffinity(0))))
        command.append("-max_total_time=%d" % seconds)
        # The jobs of fork mode write their slow and crashing inputs where
        # they run, whatever the prefix says: with the findings.
        result = subprocess.run(command, capture_output=True, text=True, cwd=findings,
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1"))
        runs = re.search(r"stat::number_of_executed_units:\s*(\d+)", result.stderr)
        forked = re.findall(r"^#(\d+): cov:", result.stderr, re.M)
        executions = runs.group(1) if runs else forked[-1] if forked else "?"
        print("%-13s %s executions in %d s: %s" % (
            target, executions, seconds,
            "ok" if result.returncode == 0 else "FINDING"))
        if result.returncode != 0:
            print(result.stderr[-4000:])
            failed.append(target)
    print("%d passed, %d failed" % (3 - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
