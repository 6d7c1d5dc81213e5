#!/usr/bin/env python3
"""For every locale glibc ships, the Linux build takes the ANSI and OEM code
pages Windows gives the same language, script and territory.

Windows' side is Wine. A helper started with LC_ALL set to the locale reports
GetACP() and GetOEMCP(), and the Windows locales Wine made of the name, each
with its own data (tests/helpers/locale_probe_win32.cc). Wine reads LC_ALL even
where the Linux locale is not generated, and ignores the codeset, so each name
without its codeset is started once. The Linux side is the program's own
function, asked for every name as glibc writes it.

    locales_test.py --probe locale_probe.exe --native locale_code_pages \
        --supported /usr/share/i18n/SUPPORTED
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import WINE_ENV, start_wine  # noqa: E402

ARGS = None

# Wine makes no Windows locale of these names, and runs them as English
# (United States). Each maps to the Windows locale of the same language,
# script and territory; where Windows lacks the territory, to the language
# (a name without territory); None where Windows knows neither the language
# nor, in the script glibc writes it in, its script.
NOT_MAPPED_BY_WINE = {
    "agr_PE": None, "an_ES": None, "anp_IN": None, "ar_IN": "ar", "ayc_PE": None,
    "az_AZ": "az-Latn-AZ",
    "az_IR": None,  # South Azerbaijani, in Arabic script
    "be_BY@latin": None,
    "ber_DZ": None, "ber_MA": None, "bhb_IN": None, "bho_IN": None, "bho_NP": None,
    "bi_VU": None, "bs_BA": "bs-Latn-BA",
    "cmn_TW": "zh-TW",  # Mandarin, which Windows calls Chinese
    "crh_UA": None, "csb_PL": None, "cv_RU": None, "eu_FR": "eu", "eu_FR@euro": "eu",
    "fy_DE": "fy", "gez_ER": None, "gez_ER@abegede": None, "gez_ET": None,
    "gez_ET@abegede": None, "hak_TW": None, "hif_FJ": None, "hne_IN": None, "ht_HT": None,
    "ia_FR": "ia", "ik_CA": None,
    "iu_CA": "iu-Cans-CA",  # in syllabics
    "ku_TR": None,  # Kurmanji, in Latin script; Windows has Central Kurdish, in Arabic
    "li_BE": None, "li_NL": None, "lij_IT": None, "lzh_TW": None, "mag_IN": None,
    "mai_NP": "mai", "mhr_RU": None, "miq_NI": None, "mjw_IN": None, "mnw_MM": None,
    "nan_TW": None, "nan_TW@latin": None, "nhn_MX": None, "niu_NU": None, "niu_NZ": None,
    "pa_PK": "pa-Arab-PK", "pap_AW": None, "pap_CW": None, "raj_IN": None, "rif_MA": None,
    "sat_IN": None,  # Santali in Devanagari; Windows has it in Ol Chiki
    "sd_IN": "sd-Arab",  # in Arabic script
    "sgs_LT": None, "shn_MM": None, "shs_CA": None, "sid_ET": None, "sm_WS": None,
    "sr_ME": "sr-Cyrl-ME", "sr_RS": "sr-Cyrl-RS",  # glibc's Serbian is Cyrillic
    "szl_PL": None, "tcy_IN": None, "the_NP": None,
    "tl_PH": "fil-PH",  # Tagalog, which Windows calls Filipino
    "tpi_PG": None, "unm_US": None, "uz_UZ": "uz-Latn-UZ", "yi_US": "yi",
    "yue_HK": "yue-Hant-HK", "yuw_PG": None,
}

# A Windows locale with no locale id of its own cannot be the system locale.
NO_LOCALE_ID = 0x1000


def without_codeset(name):
    return re.sub(r"\.[^@]*", "", name)


def parse_locales(fields):
    """[name, ansi, oem, lcid, ...] -> list of (name, ansi, oem, lcid);
    "<name> unknown" gives (name, None, None, None)."""
    out = []
    while fields:
        if fields[1] == "unknown":
            out.append((fields[0], None, None, None))
            fields = fields[2:]
        else:
            out.append((fields[0], int(fields[1]), int(fields[2]), int(fields[3], 16)))
            fields = fields[4:]
    return out


def run_probe(locale, names=()):
    """Starts the helper under Wine with LC_ALL=locale: ((GetACP, GetOEMCP),
    user locale, system locale, [named locales])."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
    env.update(WINE_ENV, LC_ALL=locale)
    out = subprocess.run(["wine", ARGS.probe] + list(names), env=env, check=True,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=120).stdout.splitlines()
    first = out[0].split()
    user, system = parse_locales(first[2:])
    return ((int(first[0]), int(first[1])), user, system,
            [parse_locales(line.split())[0] for line in out[1:]])


class Locales(unittest.TestCase):
    def test_every_glibc_locale_takes_the_code_pages_windows_gives_it(self):
        with open(ARGS.supported) as f:
            names = [line.split()[0] for line in f if line.strip()]
        self.assertGreater(len(names), 400)
        bases = {}
        for name in names:
            bases.setdefault(without_codeset(name), name)

        start_wine()
        targets = sorted({t for t in NOT_MAPPED_BY_WINE.values() if t})
        english = run_probe("en_US.UTF-8", targets)
        default_pages = english[0]
        named = {}
        for target, locale in zip(targets, english[3]):
            self.assertIsNotNone(locale[1], "Wine does not know %s" % target)
            named[target] = locale
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            runs = dict(zip(bases, pool.map(run_probe, bases.values())))

        def pages_of(locale):
            _, ansi, oem, lcid = locale
            if ansi:
                return ansi, oem
            return (65001, 65001) if lcid != NO_LOCALE_ID else default_pages

        problems = []
        windows = {}
        for base, (pages, user, system, _) in runs.items():
            language = re.split("[_@]", base)[0]
            wine_mapped = user[0] != "en-US" or language in ("C", "POSIX", "en")
            if wine_mapped == (base in NOT_MAPPED_BY_WINE):
                problems.append("%s: Wine %s it to %s" % (
                    base, "maps" if wine_mapped else "does not map", user[0]))
            # What Wine runs under: the locale's own code pages, or, for a
            # locale that cannot be the system one, the default.
            if system[0] == user[0]:
                if pages != pages_of(user):
                    problems.append("%s: Wine runs %s with %s, its data gives %s"
                                    % (base, user[0], pages, pages_of(user)))
            elif user[3] != NO_LOCALE_ID or pages != default_pages:
                problems.append("%s: Wine runs %s as %s with %s"
                                % (base, user[0], system[0], pages))
            if base in NOT_MAPPED_BY_WINE:
                target = NOT_MAPPED_BY_WINE[base]
                windows[base] = ((target, pages_of(named[target])) if target
                                 else ("unknown", pages))
            else:
                windows[base] = user[0], pages_of(user)

        out = subprocess.run([ARGS.native] + names, check=True, capture_output=True,
                             text=True, timeout=60).stdout.splitlines()
        self.assertEqual(len(out), len(names))
        for name, line in zip(names, out):
            got_name, ansi, oem = line.split()
            self.assertEqual(got_name, name)
            windows_name, want = windows[without_codeset(name)]
            if (int(ansi), int(oem)) != want:
                problems.append("%s: %s/%s, Windows (%s) %d/%d"
                                % (name, ansi, oem, windows_name, want[0], want[1]))
        print("%d locales, %d Wine starts" % (len(names), len(runs) + 1), file=sys.stderr)
        if problems:
            self.fail("%d differences:\n  %s" % (len(problems), "\n  ".join(problems)))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--supported", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
