#!/usr/bin/env python3
"""The rooms of prog/ and the includes between them.

Without --check: draws, from the includes of prog/, which room includes which
(with the files and headers behind each arrow), and the arrows that run up
against the floors of prog/README.md's picture (or --order, top floor first,
rooms of one floor joined by "+": "routing+listing,run,dialogue,...").

With --check: fails (exit status 1) when
  - a file of a room includes a header of a room above it or beside it,
    names a header of prog/ by anything but its room ("output/run_log.h"),
    or reaches out of its folder ("../");
  - the floors of prog/README.md's picture differ from the rooms' targets
    (--links: each room's target and the room targets it links, as the build
    wrote them): every room links exactly the rooms of the floor below it.
"""
import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
PICTURE_HEADING = "## The rooms' floors"


def rooms_of_picture(readme):
    """The floors of the README's picture, top first: lists of room names."""
    text = readme.read_text()
    at = text.find(PICTURE_HEADING)
    if at < 0:
        sys.exit(f"{readme}: no section {PICTURE_HEADING!r}")
    floors, started = [], False
    for line in text[at:].splitlines()[1:]:
        if line.startswith("    "):
            started = True
            words = re.findall(r"[A-Za-z_]+", line)
            if words:
                floors.append(words)
        elif started and line.strip():
            break
        elif started and not line.strip() and floors:
            # a blank line ends the picture
            break
    return floors


def floors_of_order(order):
    return [f.split("+") for f in order.split(",")]


def room_files(prog, rooms):
    files = {}
    for room in rooms:
        for f in sorted((prog / room).glob("*")):
            if f.suffix in (".h", ".cpp"):
                files.setdefault(room, []).append(f)
    return files


def headers_by_name(files):
    names = {}
    for room, fs in files.items():
        for f in fs:
            if f.suffix == ".h":
                names.setdefault(f.name, room)
    return names


def includes(files, names):
    """(room, file, header text, included room, in room form) for every
    include of a header of prog/."""
    found = []
    for room, fs in files.items():
        for f in fs:
            for inc in INCLUDE.findall(f.read_text()):
                first, _, rest = inc.partition("/")
                if rest and first in files:
                    found.append((room, f, inc, first, True))
                elif inc in names:
                    found.append((room, f, inc, names[inc], False))
                elif ".." in inc.split("/"):
                    found.append((room, f, inc, None, False))
    return found


def floor_index(floors):
    return {room: i for i, floor in enumerate(floors) for room in floor}


def draw(found, floors, prog):
    level = floor_index(floors)
    arrows = {}
    for room, f, inc, to, _ in found:
        if to is not None and to != room:
            arrows.setdefault((room, to), []).append(f"{f.relative_to(prog)}: {inc}")
    print("floors, top first: " + " / ".join(" ".join(f) for f in floors))
    up = 0
    for (a, b), why in sorted(arrows.items()):
        against = level.get(b, len(floors)) <= level.get(a, len(floors))
        up += against
        print(f"{a} -> {b}{'   UP' if against else ''}")
        for w in why:
            print(f"    {w}")
    print(f"arrows {len(arrows)}, running up or sideways {up}")
    return up


def read_links(path):
    links = {}
    for line in Path(path).read_text().splitlines():
        if ":" in line:
            room, _, below = line.partition(":")
            links[room.strip()] = set(below.split())
    return links


def check(found, floors, links, prog):
    faults = []
    level = floor_index(floors)
    for room, f, inc, to, room_form in found:
        where = f"{f.relative_to(prog)}: #include \"{inc}\""
        if to is None:
            faults.append(f"{where}: reaches out of its folder")
        elif not room_form:
            faults.append(f"{where}: a header of prog/ is to be named by its room ({to}/{inc})")
        elif to != room and level[to] <= level[room]:
            side = "beside" if level[to] == level[room] else "above"
            faults.append(f"{where}: {to} is {side} {room}")
    if set(links) != set(level):
        faults.append(f"README's rooms {sorted(level)} differ from the targets' {sorted(links)}")
    for i, floor in enumerate(floors):
        below = set(floors[i + 1]) if i + 1 < len(floors) else set()
        for room in floor:
            if room in links and links[room] != below:
                faults.append(f"room {room} links {sorted(links[room]) or 'nothing'}; "
                              f"README's floor below it is {sorted(below) or 'none'}")
    for fault in faults:
        print(fault)
    return not faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--prog", default=Path(__file__).resolve().parent.parent / "prog", type=Path)
    ap.add_argument("--order", help="floors, top first: a,b+c,d (default: prog/README.md's picture)")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--links", help="the rooms' targets and their room links, one room a line")
    args = ap.parse_args()
    floors = floors_of_order(args.order) if args.order else rooms_of_picture(args.prog / "README.md")
    rooms = [r for floor in floors for r in floor]
    missing = [r for r in rooms if not (args.prog / r).is_dir()]
    if missing:
        sys.exit(f"rooms without a folder in {args.prog}: {missing}")
    files = room_files(args.prog, rooms)
    found = includes(files, headers_by_name(files))
    if not args.check:
        draw(found, floors, args.prog)
        return 0
    if not args.links:
        sys.exit("--check needs --links")
    if not check(found, floors, read_links(args.links), args.prog):
        return 1
    print("rooms: " + " / ".join(" ".join(f) for f in floors) + ": no include runs up, the targets link as drawn")
    return 0


if __name__ == "__main__":
    sys.exit(main())
