"""Checks that a Windows executable imports only DLLs that ship with Windows.

    check_imports.py --objdump <x86_64-w64-mingw32-objdump> <program.exe>
"""

import argparse
import re
import subprocess
import sys

# What a console program built with -static may need; anything else would have to be shipped.
SYSTEM_DLLS = {"advapi32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "ws2_32.dll"}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    dump = subprocess.run([args.objdump, "-p", args.program], check=True, capture_output=True, text=True).stdout
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
    print("imports:", ", ".join(sorted(imported)))
    if "kernel32.dll" not in imported:
        print("no import table found: is this a Windows program?", file=sys.stderr)
        return 1
    foreign = imported - SYSTEM_DLLS
    if foreign:
        print("imports DLLs that do not ship with Windows:", ", ".join(sorted(foreign)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
