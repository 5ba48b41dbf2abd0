"""Reads the resources back from a Windows executable and checks what Windows will show of it.

    check_resources.py --version X.Y.Z --license LICENSE --favicon favicon.ico <program.exe>

Checks the version information (names, description, versions, copyright), the application
manifest (asInvoker, Windows 10/11, long paths, no second manifest) and the icon (a group whose
images are all present, with the viewer's favicon images among them). Every failure is listed.
"""

import argparse
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ICON_SIZES = {16, 32, 48, 256}
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


class PeError(Exception):
    pass


def u16(data, off):
    return struct.unpack_from("<H", data, off)[0]


def u32(data, off):
    return struct.unpack_from("<I", data, off)[0]


def read_resources(image):
    """Returns ({type: {name: {language: bytes}}}, [time stamps of the resource directories])."""
    if image[:2] != b"MZ":
        raise PeError("not an MZ executable")
    pe = u32(image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    sections_count, optional_size = u16(image, pe + 6), u16(image, pe + 20)
    optional = pe + 24
    magic = u16(image, optional)
    directories = {0x10B: optional + 96, 0x20B: optional + 112}.get(magic)
    if directories is None:
        raise PeError(f"unknown optional header magic {magic:#x}")
    resources_rva, resources_size = struct.unpack_from("<II", image, directories + 2 * 8)
    sections = []
    for i in range(sections_count):
        entry = optional + optional_size + 40 * i
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", image, entry + 8)
        sections.append((rva, max(virtual_size, raw_size), raw_offset))

    def at(rva, size):
        for start, length, raw in sections:
            if start <= rva and rva + size <= start + length:
                return image[raw + rva - start: raw + rva - start + size]
        raise PeError(f"RVA {rva:#x}+{size} lies in no section")

    if resources_rva == 0 or resources_size == 0:
        return {}, []
    tree = at(resources_rva, resources_size)
    stamps = []

    def directory(off):
        stamps.append(u32(tree, off + 4))
        named, numbered = u16(tree, off + 12), u16(tree, off + 14)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", tree, off + 16 + 8 * i)
            if name & 0x80000000:
                where = name & 0x7FFFFFFF
                name = tree[where + 2: where + 2 + 2 * u16(tree, where)].decode("utf-16-le")
            yield name, target

    def leaf(target):
        if target & 0x80000000:
            raise PeError("resource tree deeper than type/name/language")
        rva, size = struct.unpack_from("<II", tree, target)
        return at(rva, size)

    resources = {}
    for kind, names in directory(0):
        for name, languages in directory(names & 0x7FFFFFFF):
            for language, data in directory(languages & 0x7FFFFFFF):
                resources.setdefault(kind, {}).setdefault(name, {})[language] = leaf(data)
    return resources, stamps


def version_blocks(data, off=0, end=None):
    """Yields (key, wType, value bytes, children) for each VS_VERSIONINFO-style block."""
    end = len(data) if end is None else end
    while off + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", data, off)
        if length == 0:
            break
        block_end = min(off + length, end)
        key_end = off + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[off + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if value_type == 1 else value_length
        value = data[value_start:min(value_start + value_bytes, block_end)]
        children_start = (value_start + value_bytes + 3) & ~3
        yield key, value_type, value, list(version_blocks(data, children_start, block_end))
        off = (block_end + 3) & ~3


def read_version(data):
    """Returns (fixed file version as 4 numbers, {string name: text})."""
    blocks = list(version_blocks(data))
    if not blocks or blocks[0][0] != "VS_VERSION_INFO":
        raise PeError("version resource is not VS_VERSION_INFO")
    _key, _type, fixed, children = blocks[0]
    if len(fixed) < 52 or u32(fixed, 0) != 0xFEEF04BD:
        raise PeError("no VS_FIXEDFILEINFO")
    ms, ls = u32(fixed, 8), u32(fixed, 12)
    numbers = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for key, _t, _v, tables in children:
        if key == "StringFileInfo":
            for _table, _t2, _v2, entries in tables:
                for name, _t3, text, _c in entries:
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
    return numbers, strings


def one_resource(resources, kind, what, failures):
    entries = [(name, lang, data) for name, langs in resources.get(kind, {}).items()
               for lang, data in langs.items()]
    if len(entries) != 1:
        failures.append(f"{what}: expected exactly one resource, found {len(entries)}")
        return None
    return entries[0]


def check_version(resources, version, copyright_line, failures):
    entry = one_resource(resources, RT_VERSION, "version information", failures)
    if entry is None:
        return
    numbers, strings = read_version(entry[2])
    expected_numbers = tuple(int(part) for part in version.split(".")) + (0,) * (4 - len(version.split(".")))
    if numbers != expected_numbers:
        failures.append(f"fixed file version {numbers}, expected {expected_numbers}")
    expected = {
        "ProductName": "ombrix-server",
        "FileDescription": "Ombrix viewer server",
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": "ombrix-server.exe",
        "LegalCopyright": copyright_line,
    }
    for name, text in expected.items():
        if strings.get(name) != text:
            failures.append(f"version string {name} is {strings.get(name)!r}, expected {text!r}")
    print("version:", numbers, strings)


def check_manifest(resources, failures):
    entry = one_resource(resources, RT_MANIFEST, "manifest", failures)
    if entry is None:
        return
    name, _lang, data = entry
    # Id 1 is the manifest the loader applies to a program; any other id is ignored for an .exe.
    if name != 1:
        failures.append(f"manifest has id {name!r}, the loader reads id 1")
    root = ET.fromstring(data)
    levels = [e.get("level") for e in root.iter(f"{ASM_V3}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        failures.append(f"requested execution levels {levels}, expected ['asInvoker']")
    systems = [e.get("Id").lower() for e in root.iter(f"{COMPAT}supportedOS")]
    if WINDOWS_10 not in systems:
        failures.append(f"supportedOS {systems} lacks Windows 10/11 {WINDOWS_10}")
    long_paths = [(e.text or "").strip().lower() for e in root.iter(f"{WINDOWS_SETTINGS_2016}longPathAware")]
    if long_paths != ["true"]:
        failures.append(f"longPathAware {long_paths}, expected ['true']")
    print("manifest: levels", levels, "supportedOS", systems, "longPathAware", long_paths)


def check_icon(resources, favicon, failures):
    groups = resources.get(RT_GROUP_ICON, {})
    images = {name: next(iter(langs.values())) for name, langs in resources.get(RT_ICON, {}).items()}
    if not groups:
        failures.append("no icon group")
        return
    # Explorer shows the first group, the one with the lowest id.
    first = sorted(groups, key=lambda name: (isinstance(name, str), name))[0]
    group = next(iter(groups[first].values()))
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    if (reserved, kind) != (0, 1) or count == 0:
        failures.append(f"icon group header {reserved, kind, count} is not a non-empty icon group")
        return
    sizes, found = set(), []
    for i in range(count):
        width, _h, _c, _r, _p, _b, size, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        image = images.get(image_id)
        if image is None or len(image) != size:
            failures.append(f"icon image {image_id} of the group is missing or not {size} bytes")
            continue
        sizes.add(width or 256)
        found.append(image)
    if not ICON_SIZES <= sizes:
        failures.append(f"icon sizes {sorted(sizes)} lack {sorted(ICON_SIZES - sizes)}")
    # The program's icon is the viewer's: every image of its favicon is one of the group's.
    with open(favicon, "rb") as f:
        ico = f.read()
    for i in range(u16(ico, 4)):
        size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
        if ico[offset:offset + size] not in found:
            failures.append(f"the viewer's favicon image {i} ({ico[6 + 16 * i] or 256} px) is not in the icon")
    print("icon: group", first, "sizes", sorted(sizes))


def copyright_of(license_path):
    with open(license_path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Copyright"):
                return line.strip()
    raise PeError(f"{license_path} has no Copyright line")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True, help="the project's version, X.Y.Z")
    parser.add_argument("--license", required=True, help="LICENSE, whose copyright line the .exe carries")
    parser.add_argument("--favicon", required=True, help="the demo viewer's favicon.ico")
    parser.add_argument("program")
    args = parser.parse_args()
    with open(args.program, "rb") as f:
        image = f.read()
    failures = []
    try:
        resources, stamps = read_resources(image)
        copyright_line = copyright_of(args.license)
        if "the ombrix-server authors" not in copyright_line:
            failures.append(f"LICENSE copyright {copyright_line!r} does not name the ombrix-server authors")
        check_version(resources, args.version, copyright_line, failures)
        check_manifest(resources, failures)
        check_icon(resources, args.favicon, failures)
        # A time stamp here would make two builds of the same sources differ.
        if any(stamps):
            failures.append(f"resource directories carry time stamps {sorted(set(stamps))}")
    except (PeError, ET.ParseError, struct.error, UnicodeDecodeError) as error:
        failures.append(f"cannot read the resources: {error}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
