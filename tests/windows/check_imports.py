"""Checks that a Windows executable imports only DLLs that ship with Windows.

    check_imports.py --objdump <objdump> [--machine x86_64|arm64] [--universal-crt] <program.exe>

With --machine, also that the program is for that processor. With --universal-crt (Zig's
builds), the C runtime is the Universal C runtime's api sets instead of msvcrt.dll.
"""

import argparse
import re
import struct
import subprocess
import sys

# What a console program built with -static may need; anything else would have to be shipped.
SYSTEM_DLLS = {"advapi32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "user32.dll", "ws2_32.dll"}
# The Universal C runtime, part of Windows 10 and 11, as the api sets a program linked against it
# imports; the allow-list names each, so that a new dependency shows up here.
UNIVERSAL_CRT_DLLS = {"advapi32.dll", "iphlpapi.dll", "kernel32.dll", "user32.dll", "ws2_32.dll"} | {
    f"api-ms-win-crt-{part}-l1-1-0.dll"
    for part in ("convert", "environment", "heap", "locale", "math", "private", "runtime", "stdio", "string", "time")
}
MACHINES = {"x86_64": 0x8664, "arm64": 0xAA64}


def machine_of(path):
    with open(path, "rb") as f:
        image = f.read(4096)
    if image[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", image, pe + 4)[0]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--machine", choices=sorted(MACHINES))
    parser.add_argument("--universal-crt", action="store_true")
    parser.add_argument("program")
    args = parser.parse_args()
    if args.machine and machine_of(args.program) != MACHINES[args.machine]:
        print(f"not a Windows program for {args.machine}", file=sys.stderr)
        return 1
    dump = subprocess.run([args.objdump, "-p", args.program], check=True, capture_output=True, text=True).stdout
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
    print("imports:", ", ".join(sorted(imported)))
    if "kernel32.dll" not in imported:
        print("no import table found: is this a Windows program?", file=sys.stderr)
        return 1
    foreign = imported - (UNIVERSAL_CRT_DLLS if args.universal_crt else SYSTEM_DLLS)
    if foreign:
        print("imports DLLs that do not ship with Windows:", ", ".join(sorted(foreign)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
