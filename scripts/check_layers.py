#!/usr/bin/env python3
"""Checks that the source tree's includes run only down its layers.

Each folder below stands on a floor; a file may include files of its own folder's floor only
from its own folder, and anything on a lower floor. An include that runs up a floor (or across to
another folder of the same floor) is printed with its line, and the exit code is 1.

    python3 scripts/check_layers.py          # the check
    python3 scripts/check_layers.py --floors # the floors, their folders and the includes between them
"""

import argparse
import collections
import pathlib
import re
import subprocess
import sys

# Bottom to top. The longest matching prefix names a file's folder.
FLOORS = [
    ["platform/"],
    ["native/", "app/domain/", "app/i18n/"],
    ["media_engine/"],
    ["app/infrastructure/"],
    ["app/design/", "app/binding/"],
    ["app/features/"],
    ["app/app_shell/", "bench/"],
    ["app/main/"],
]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    best = None
    for floor, folders in enumerate(FLOORS, start=1):
        for folder in folders:
            if path.startswith(folder) and (best is None or len(folder) > len(best[1])):
                best = (floor, folder)
    return best


def includes(root):
    """Yields (file, line number, included file) for every include of a file of the tree."""
    for floor in FLOORS:
        for folder in floor:
            base = root / folder
            if not base.is_dir():
                continue
            for path in sorted(base.rglob("*")):
                if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                    continue
                rel = path.relative_to(root).as_posix()
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, start=1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        # Written from the root, or beside the including file.
                        if not (root / target).is_file():
                            beside = (path.parent / target).resolve()
                            if not beside.is_file():
                                continue
                            try:
                                target = beside.relative_to(root.resolve()).as_posix()
                            except ValueError:
                                continue
                        yield rel, n, target


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    parser.add_argument("--floors", action="store_true", help="print the floors and the includes between folders")
    args = parser.parse_args()
    root = args.root

    wrong = []
    between = collections.Counter()
    for rel, n, target in includes(root):
        src, dst = folder_of(rel), folder_of(target)
        if src is None or dst is None or src[1] == dst[1]:
            continue
        between[(src[1], dst[1])] += 1
        if dst[0] >= src[0]:
            wrong.append(f"{rel}:{n}: includes {target} ({dst[1]} on floor {dst[0]}, "
                         f"{src[1]} on floor {src[0]})")

    # A new folder of sources must be given its floor here before it is built.
    listed = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True)
    for rel in listed.stdout.splitlines() if listed.returncode == 0 else []:
        if pathlib.PurePosixPath(rel).suffix in SOURCE_SUFFIXES and not rel.startswith("tests/") \
                and folder_of(rel) is None:
            wrong.append(f"{rel}: in no folder of the floors")

    if args.floors:
        for floor in reversed(range(1, len(FLOORS) + 1)):
            print(f"floor {floor}: {' '.join(FLOORS[floor - 1])}")
            for (a, b), count in sorted(between.items()):
                if folder_of(a)[0] == floor:
                    print(f"    {a} -> {b} ({count})")
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) run up a floor or across it", file=sys.stderr)
        return 1
    print("every include runs down a floor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
