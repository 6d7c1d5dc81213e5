#!/usr/bin/env python3
"""The Windows executable needs no DLL beyond the system's own."""
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll", "ntdll.dll",
               "gdi32.dll", "shell32.dll", "comctl32.dll", "version.dll"}


def main(objdump, exe):
    dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True)
    dlls = {line.split(":", 1)[1].strip().lower()
            for line in dump.stdout.splitlines() if "DLL Name:" in line}
    foreign = sorted(dlls - SYSTEM_DLLS)
    print("imports:", ", ".join(sorted(dlls)))
    if not dlls or foreign:
        print("not a system DLL:", ", ".join(foreign) or "(no imports read)")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
