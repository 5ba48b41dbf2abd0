"""Reads a Mach-O program's headers and checks what macOS will ask of it before running it.

    check_macos_program.py --arch arm64|x86_64 --min-macos 13.0 <program>

Checks the processor, that the only library loaded is libSystem (the C++ library is linked in),
the minimum macOS version, and the code signature: arm64 programs run only when signed, so an
arm64 program must carry one whose page hashes match the bytes (an ad-hoc signature suffices).
Every failure is listed.
"""

import argparse
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPES = {"x86_64": 0x01000007, "arm64": 0x0100000C}
MH_EXECUTE = 2
LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB = (
    0xC, 0x80000018, 0x8000001F, 0x20, 0x80000023)
LC_CODE_SIGNATURE, LC_BUILD_VERSION = 0x1D, 0x32
PLATFORM_MACOS = 1
CSMAGIC_EMBEDDED_SIGNATURE, CSMAGIC_CODEDIRECTORY = 0xFADE0CC0, 0xFADE0C02
HASH_TYPES = {1: ("sha1", 20), 2: ("sha256", 32)}
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"


def version_text(packed):
    return f"{packed >> 16}.{(packed >> 8) & 0xFF}" + (f".{packed & 0xFF}" if packed & 0xFF else "")


def read(image):
    """Returns (cpu type, file type, [dylibs], [(platform, minos)], (dataoff, datasize) or None)."""
    magic, cputype, _, filetype, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", image, 0)
    if magic != MH_MAGIC_64:
        raise ValueError("not a 64-bit Mach-O program (a universal one is checked per processor)")
    dylibs, builds, signature = [], [], None
    offset = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", image, offset)
        if cmd in (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB):
            name_offset = struct.unpack_from("<I", image, offset + 8)[0]
            dylibs.append(image[offset + name_offset:offset + size].split(b"\0", 1)[0].decode())
        elif cmd == LC_BUILD_VERSION:
            builds.append(struct.unpack_from("<II", image, offset + 8))
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", image, offset + 8)
        offset += size
    return cputype, filetype, dylibs, builds, signature


def signature_faults(image, dataoff, datasize):
    """What is wrong with the embedded signature: its code directory's page hashes must match."""
    blob = image[dataoff:dataoff + datasize]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return ["the code signature is not an embedded signature"]
    for index in range(count):
        _, at = struct.unpack_from(">II", blob, 12 + 8 * index)
        if struct.unpack_from(">I", blob, at)[0] != CSMAGIC_CODEDIRECTORY:
            continue
        (_, _, _, _, hash_offset, _, _, code_slots, code_limit, hash_size, hash_type, _,
         page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, at)
        if hash_type not in HASH_TYPES or HASH_TYPES[hash_type][1] != hash_size:
            return [f"the code directory's hash type {hash_type} is unknown"]
        page = 1 << page_shift
        if code_slots != (code_limit + page - 1) // page or code_limit != dataoff:
            return ["the code directory does not cover the program up to its signature"]
        for slot in range(code_slots):
            start = slot * page
            expected = blob[at + hash_offset + slot * hash_size:at + hash_offset + (slot + 1) * hash_size]
            actual = hashlib.new(HASH_TYPES[hash_type][0], image[start:min(start + page, code_limit)]).digest()
            if actual != expected:
                return [f"page {slot} of the program does not match its code signature"]
        return []
    return ["the code signature has no code directory"]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", required=True, choices=sorted(CPU_TYPES))
    parser.add_argument("--min-macos", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    with open(args.program, "rb") as f:
        image = f.read()
    try:
        cputype, filetype, dylibs, builds, signature = read(image)
    except (ValueError, struct.error) as error:
        print(f"{args.program}: {error}", file=sys.stderr)
        return 1
    print("loads:", ", ".join(dylibs), "| minimum macOS:", ", ".join(version_text(m) for _, m in builds),
          "| signed:", signature is not None)
    faults = []
    if cputype != CPU_TYPES[args.arch]:
        faults.append(f"the processor is {cputype:#x}, not {args.arch}")
    if filetype != MH_EXECUTE:
        faults.append("not an executable")
    if dylibs != [LIBSYSTEM]:
        faults.append(f"loads {dylibs}, not {LIBSYSTEM} alone")
    if [(PLATFORM_MACOS, args.min_macos)] != [(p, version_text(m)) for p, m in builds]:
        faults.append(f"its build version is not macOS {args.min_macos} alone")
    if signature is None:
        if args.arch == "arm64":
            faults.append("an arm64 program without a code signature does not run")
    else:
        faults += signature_faults(image, *signature)
    for fault in faults:
        print(f"{args.program}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
