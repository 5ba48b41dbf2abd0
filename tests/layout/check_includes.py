#!/usr/bin/env python3
"""The rooms of src/ and the one way their includes run.

Each file of src/ lies in a room, and each room stands on a floor: a file includes files of its
own room or of rooms on lower floors, never of a room beside or above its own, and no files
include each other in a circle. A new folder of src/ must be given its floor here.

    check_includes.py SRC_DIR
"""
import re
import sys
from pathlib import Path

# Lowest first. A room is a folder of src/ or one file; the longest that holds a path is its room.
FLOORS = [
    ["result.hpp"],
    ["text"],
    ["platform"],
    ["resolve"],
    ["http/limits.hpp"],
    ["http/connection"],
    ["http/request", "http/response"],
    ["http/answer"],
    ["http/connection_handler"],
    ["startup"],
    ["main.cpp"],
]
FLOOR_OF = {room: floor for floor, rooms in enumerate(FLOORS) for room in rooms}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def room_of(path: str) -> str | None:
    stem = path.rsplit(".", 1)[0]
    found = [room for room in FLOOR_OF if path == room or stem == room or path.startswith(room + "/")]
    return max(found, key=len) if found else None


def main() -> int:
    src = Path(sys.argv[1])
    files = sorted(p.relative_to(src).as_posix() for p in src.rglob("*") if p.suffix in (".cpp", ".hpp"))
    faults = []
    includes = {}
    for path in files:
        room = room_of(path)
        if room is None:
            faults.append(f"{path}: in no room (give its folder a floor in {Path(__file__).name})")
            continue
        includes[path] = []
        for target in INCLUDE.findall((src / path).read_text(encoding="utf-8")):
            if not (src / target).is_file():
                continue  # a test's or a tool's header, not one of src/
            includes[path].append(target)
            target_room = room_of(target)
            if target_room is None or target_room == room:
                continue
            if FLOOR_OF[target_room] >= FLOOR_OF[room]:
                where = "beside" if FLOOR_OF[target_room] == FLOOR_OF[room] else "above"
                faults.append(f"{path} includes {target}: {target_room} stands {where} {room}")

    # Circles: a walk that meets a file still on its own path.
    state = {}

    def walk(path, trail):
        state[path] = "open"
        for target in includes.get(path, []):
            if state.get(target) == "open":
                faults.append("circle: " + " -> ".join(trail[trail.index(target):] + [target]))
            elif target not in state:
                walk(target, trail + [target])
        state[path] = "done"

    for path in includes:
        if path not in state:
            walk(path, [path])

    for fault in faults:
        print(fault)
    print(f"{len(files)} files, {sum(map(len, includes.values()))} includes: "
          + ("no include runs up or sideways, and none in a circle" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
