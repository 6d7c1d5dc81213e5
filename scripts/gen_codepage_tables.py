#!/usr/bin/env python3
"""Generates system/codepage_data.inc, the Linux build's code-page tables,
from Windows' own code-page data: the NLS files (c_<code page>.nls) that
Debian's libwine package installs in /usr/share/wine/nls. The output is
checked in, so that building needs neither Wine nor Python; run it again when
Wine's data moves (`make codepage-tables`). With --check it writes nothing
and fails when the file in the tree is not what it would write:

    gen_codepage_tables.py [--nls-dir /usr/share/wine/nls] [--check] [--out FILE]

An NLS code-page file, all numbers little-endian 16-bit words:
  header: its size in words (13), the code page, the longest character in
    bytes (1 or 2), the default character (its bytes), the default Unicode
    character, two more defaults, and 12 bytes of lead-byte ranges;
  then the offset in words, from that word, of the Unicode-to-bytes table;
  256 units: each byte's character (0 for a lead byte);
  a word that, when not 0, is followed by 256 glyph units;
  a word that, when not 0, is followed by 256 offsets (in words, from the
    first of them) of the lead bytes' tables of 256 units, one per trail
    byte, and the tables themselves;
  then the Unicode-to-bytes table: a word, then 65536 entries, a byte each
    for a single-byte code page, a word each (a byte, or lead byte * 256 +
    trail byte) for a double-byte one, best-fit characters included.

The generated file holds the same facts in a form a reviewer can read: the
characters themselves, by code, and the best fit, by the code a character is
written as; what a few rules give is left out. system/portable/
codepage_lists.h states those rules and makes the tables by them; `expand`
below does the same, and nothing is written unless its tables are the NLS
file's, entry for entry.
"""
import argparse
import os
import struct
import sys
import unicodedata

import generated_file

# Every ANSI and OEM code page a Windows locale uses.
CODE_PAGES = [437, 720, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869,
              874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258]
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system",
                   "codepage_data.inc")
# Characters per line of the generated file, and the codes a line starts at.
LINE = 32
# The fewest consecutive codes that kRanges lists.
RANGE = 8


class CodePage:
    """One NLS code-page file, read."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        words = struct.unpack_from("<13H", data, 0)
        (size, self.code_page, self.max_char_size, self.default_char,
         self.unicode_default, _, _) = words[:7]
        if size != 13 or self.max_char_size not in (1, 2):
            raise ValueError("%s: not a code-page file of the known layout" % path)
        ranges = data[14:26]
        self.lead_ranges = []
        self.lead = [False] * 256
        for k in range(0, 12, 2):
            low, high = ranges[k], ranges[k + 1]
            if low == 0 and high == 0:
                break
            self.lead_ranges.append((low, high))
            for b in range(low, high + 1):
                self.lead[b] = True
        at = 26
        to_bytes_offset = struct.unpack_from("<H", data, at)[0]
        to_bytes_at = at + 2 * to_bytes_offset
        self.single = list(struct.unpack_from("<256H", data, at + 2))
        at += 2 + 512
        glyphs = struct.unpack_from("<H", data, at)[0]
        at += 2
        if glyphs:
            at += 512  # glyphs: only for MB_USEGLYPHCHARS, which is never passed
        at += 2  # the double-byte word: whether lead-byte tables follow
        self.trail = {}
        if self.max_char_size == 2:
            offsets = struct.unpack_from("<256H", data, at)
            for b in range(256):
                if self.lead[b]:
                    self.trail[b] = list(struct.unpack_from("<256H", data, at + 2 * offsets[b]))
        if self.max_char_size == 1:
            self.to_bytes = list(data[to_bytes_at + 2:to_bytes_at + 2 + 65536])
        else:
            self.to_bytes = list(struct.unpack_from("<65536H", data, to_bytes_at + 2))
        if len(self.to_bytes) != 65536:
            raise ValueError("%s: the Unicode table is cut short" % path)

    def decode(self, code):
        return self.trail[code >> 8][code & 0xFF] if code > 0xFF else self.single[code]


def characters(page):
    """The codes that are characters, in order, with their characters: every
    byte but the lead bytes and ASCII (the rules give those), and every pair
    whose character is not the lone lead byte's, unless the pair is what
    that character is written as."""
    codes = [b for b in range(0x80, 256) if not page.lead[b]]
    for lead in range(256):
        if page.lead[lead]:
            for code in range(lead << 8, (lead << 8) + 256):
                u = page.decode(code)
                if u != page.unicode_default or page.to_bytes[u] == code:
                    codes.append(code)
    return [(code, page.decode(code)) for code in codes]


def best_fit(page, chars):
    """What the rules of `expand` do not give: each character written as
    another code than the last one it is the character of, or as a code at
    all though no code is it; by code."""
    encode = expand_encode(page, chars, {})
    by_code = {}
    for u in range(65536):
        if encode[u] != page.to_bytes[u]:
            by_code.setdefault(page.to_bytes[u], []).append(u)
    return by_code


def expand_encode(page, chars, fit):
    encode = [page.default_char] * 65536
    for u in range(0x80):
        encode[u] = u
    for code, u in chars:
        encode[u] = code
    for code, units in fit.items():
        for u in units:
            encode[u] = code
    return encode


def expand(page, chars, fit):
    """The tables as codepage_lists.h makes them: a byte below 0x80 is
    itself, a lead byte by itself is 0, a pair that is no character is the
    lone lead byte's character; a character is written as the last code it
    is the character of, a best-fit one as its code, any other as the
    default character. Returns (single, trail by lead byte, to_bytes)."""
    single = [0] * 256
    for b in range(256):
        single[b] = 0 if page.lead[b] else (b if b < 0x80 else page.unicode_default)
    trail = {lead: [page.unicode_default] * 256 for lead in range(256) if page.lead[lead]}
    for code, u in chars:
        if code > 0xFF:
            trail[code >> 8][code & 0xFF] = u
        else:
            single[code] = u
    return single, trail, expand_encode(page, chars, fit)


def printable(u):
    """Whether `u` may stand as itself in the file: a letter, digit,
    punctuation or symbol that reads left to right, and none that C++ or a
    reader could take for something else."""
    if u < 0x20 or u in (0x22, 0x3F, 0x5C) or 0xD800 <= u <= 0xDFFF:
        return False
    c = chr(u)
    return (unicodedata.category(c)[0] in "LNPS" and
            unicodedata.bidirectional(c) not in ("R", "AL", "AN"))


def literal(units):
    """A u"" literal of `units`: the characters themselves where printable,
    else \\uXXXX (surrogates, which that cannot name, as \\xXXXX, the literal
    ended after it so that no digit that follows is taken into it)."""
    out = ['u"']
    for u in units:
        if printable(u):
            out.append(chr(u))
        elif 0xD800 <= u <= 0xDFFF:
            out.append('\\x%04X" u"' % u)
        else:
            out.append("\\u%04X" % u)
    out.append('"')
    return "".join(out)


HEADER = """\
// Generated by scripts/gen_codepage_tables.py from Wine's NLS code-page files,
// Windows' own code-page data. Do not edit; `make codepage-tables` makes it
// again.
//
// For each code page: its codes that are characters, in kChars as runs of
// codes from the first, with their characters, and in kRanges as (first
// code, first character, count) for long runs of consecutive characters that
// could not be shown; bytes below 0x80 are ASCII and not listed. Then, in
// kBestFit, by code, the characters written as a code that is not theirs
// (best fit), or that is not the last code they are the character of.
// system/portable/codepage_lists.h makes the tables from them.
"""


def split(chars):
    """kChars and kRanges: runs of at least RANGE consecutive codes whose
    characters are consecutive and none of them printable (private use,
    mostly) as (first code, first character, count); the rest as (first
    code, characters) of consecutive codes, each within one line's
    LINE-aligned stretch of codes."""
    ranges, rest = [], []
    k = 0
    while k < len(chars):
        n = 1
        while (k + n < len(chars) and chars[k + n][0] == chars[k][0] + n and
               chars[k + n][1] == chars[k][1] + n):
            n += 1
        if n >= RANGE and not any(printable(u) for _, u in chars[k:k + n]):
            ranges.append((chars[k][0], chars[k][1], n))
            k += n
        else:
            rest.append(chars[k])
            k += 1
    runs = []
    for code, u in rest:
        if runs and runs[-1][0] + len(runs[-1][1]) == code and code % LINE != 0:
            runs[-1][1].append(u)
        else:
            runs.append((code, [u]))
    return runs, ranges


def listed(runs, ranges):
    """(code, character) in the order the tables are made from them."""
    out = [(code + k, u) for code, units in runs for k, u in enumerate(units)]
    return out + [(code + k, first + k) for code, first, n in ranges for k in range(n)]


def shown(page, code):
    """A code's character for a comment, or its number."""
    u = page.decode(code)
    return chr(u) if printable(u) else "U+%04X" % u


def write_page(out, page, runs, ranges, fit):
    cp = page.code_page
    width = 2 * page.max_char_size
    out.append("\n// Code page %d.\n" % cp)
    lists = []
    for name, kind, lines in (
            ("kChars", "CodeChars", ["{0x%0*X, %ssv}," % (width, code, literal(units))
                                     for code, units in runs]),
            ("kRanges", "CodeRange", ["{0x%0*X, 0x%04X, %d}," % (width, code, first, n)
                                      for code, first, n in ranges]),
            ("kBestFit", "CodeChars", ["{0x%0*X, %ssv},  // %s" % (
                width, code, literal(fit[code][k:k + LINE]), shown(page, code))
                for code in sorted(fit) for k in range(0, len(fit[code]), LINE)])):
        # C++ has no empty arrays: an empty list is named by none.
        if lines:
            out.append("constexpr %s %s%d[] = {\n" % (kind, name, cp))
            out += ["    %s\n" % line for line in lines]
            out.append("};\n")
            lists.append("Pack<%s%d>" % (name, cp))
        else:
            lists.append("{}")
    return lists


def generate(nls_dir):
    out = [HEADER]
    table = []
    for cp in CODE_PAGES:
        path = os.path.join(nls_dir, "c_%d.nls" % cp)
        try:
            page = CodePage(path)
        except OSError as e:
            sys.exit("%s: %s (Debian's libwine package installs it)" % (path, e.strerror))
        if page.code_page != cp:
            sys.exit("c_%d.nls holds code page %d" % (cp, page.code_page))
        runs, ranges = split(characters(page))
        chars = listed(runs, ranges)
        fit = best_fit(page, chars)
        single, trail, to_bytes = expand(page, chars, fit)
        if (single != page.single or to_bytes != page.to_bytes or
                any(trail[b] != page.trail[b] for b in page.trail)):
            sys.exit("code page %d: the tables made from the generated data differ from "
                     "c_%d.nls; the rules of codepage_lists.h no longer fit it" % (cp, cp))
        lists = write_page(out, page, runs, ranges, fit)
        leads = ", ".join("{0x%02X, 0x%02X}" % r for r in page.lead_ranges)
        head = "constexpr CodePageLists kCodePage%d = {" % cp
        out.append("%s%d, 0x%02X, 0x%04X, {%s},\n%s%s};\n" % (
            head, cp, page.default_char, page.unicode_default, leads, " " * len(head),
            ", ".join(lists)))
        table.append("    Entry<kCodePage%d>(),\n" % cp)
    out.append("\nconstexpr CodePageEntry kCodePages[] = {\n")
    out += table
    out.append("};\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nls-dir", default="/usr/share/wine/nls")
    parser.add_argument("--out", default=OUT)
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail when --out is not what would be written")
    args = parser.parse_args()
    text = generate(args.nls_dir)
    generated_file.write_or_check(args.out, text, args.check, args.nls_dir, "codepage-tables")


if __name__ == "__main__":
    main()
