#!/usr/bin/env python3
"""Checks that the source tree's includes, QML imports and CMake links run only down its layers.

Each folder below stands on a floor; a file may use files of its own folder's floor only from its
own folder, and anything on a lower floor. Inside the largest rooms, app/features/ and
app/design/, each sub-folder stands on a floor of the room, and a use between two of them runs
down those floors or stays on one. Nowhere may the sub-folders of one folder use each other in a
cycle. A use that breaks one of these is printed with its line (a cycle with all of its lines),
and the exit code is 1.

    python3 scripts/check_layers.py             # the check
    python3 scripts/check_layers.py --floors    # the floors and the rooms' floors, with their arrows
    python3 scripts/check_layers.py --room DIR  # the arrows between DIR's sub-folders, and any cycle

Includes are read as the compiler finds them: a quoted one beside the including file first, then
from the root (every library exports the root as an include path, so an angle-bracket include of
the tree's own folders compiles too and is read the same way). One that names a top folder of the
tree but finds no file (a generated header) is placed by its written path. A QML `import Lintra.X`
is placed in the folder whose CMakeLists declares `URI Lintra.X`, and a link to one of the tree's
own targets (after DEPS, or in target_link_libraries) in the folder whose CMakeLists makes it.
"""

import argparse
import bisect
import collections
import pathlib
import posixpath
import re
import subprocess
import sys

# Bottom to top. The longest matching prefix names a file's folder. The tests stand above
# everything they test; the benches above them, since they borrow the tests' fixtures.
FLOORS = [
    ["platform/"],
    ["native/", "app/domain/", "app/i18n/"],
    ["media_engine/"],
    ["app/infrastructure/"],
    ["app/design/", "app/binding/"],
    ["app/features/"],
    ["app/app_shell/"],
    ["app/main/"],
    ["tests/"],
    ["bench/"],
]
# Inside these rooms, bottom to top, by sub-folder name. Uses between the sub-folders of one floor
# are let through as long as they make no cycle: strict floors would need one per feature, since
# the chain from the records' holders up to the screens is long and real.
ROOM_FLOORS = {
    "app/features/": [
        # The records and their holders: no sound, no screens.
        ["provisioning", "audio_error_notice", "cell_engine", "autosave", "settings", "translation",
         "assistant", "history", "lifecycle", "sign_in_flow", "vexa_location", "gateway_wiring",
         "network_status", "session", "exports"],
        # Sound in and out.
        ["audio", "speech", "audio_wiring", "log_upload"],
        # The screens.
        ["live_text", "onboarding", "app_audio_chooser", "status_indicators", "history_panel",
         "diagnostics", "guides", "gestures", "sign_in", "conversation_scroll", "audience",
         "conversation", "audience_page", "column_chrome", "settings_dialogs", "settings_panel"],
    ],
    "app/design/": [
        # The looks' values and rules.
        ["controls", "ink_model", "theme", "text", "dialogs", "scene_scroll"],
        # The design module.
        ["qml"],
        # The modules that stand on it.
        ["ink", "scenes", "backdrops", "camera"],
    ],
}
TOP_FOLDERS = {folder.split("/")[0] for floor in FLOORS for folder in floor}
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".ipp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QML_IMPORT = re.compile(r'^\s*import\s+(Lintra(?:\.\w+)*)(?![\w.])')
# What the CMakeLists say: comments, quoted arguments, parentheses and plain words.
CMAKE_TOKEN = re.compile(r'#[^\n]*|"(?:\\.|[^"\\])*"|[()]|[^\s()"#]+')
# The commands that make targets (with the names they make beside the first), those that list
# their links after DEPS (with the words that end that list), and link_libraries' own words.
TARGET_COMMANDS = {"lintra_add_library": [], "lintra_process_library": ["_archive"],
                   "lintra_add_test": [], "add_library": [], "qt_add_library": [], "add_executable": [],
                   "qt_add_executable": [], "qt_add_qml_module": ["plugin"]}
DEPS_COMMANDS = {"lintra_add_library": {"SOURCES", "DEPS"},
                 "lintra_process_library": {"SOURCES", "DEPS"},
                 "lintra_add_test": {"SOURCES", "DEPS", "SERIAL"}}
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}
# The node for the files that sit directly in a folder, beside its sub-folders.
OWN_FILES = "(files)"

# One arrow of the tree: `file` at `line` uses `target` (a file, or the folder, ending in "/", of a
# QML module or a linked target); `what` says how, for the report.
Use = collections.namedtuple("Use", "file line target what")


def folder_of(path):
    best = None
    for floor, folders in enumerate(FLOORS, start=1):
        for folder in folders:
            if path.startswith(folder) and (best is None or len(folder) > len(best[1])):
                best = (floor, folder)
    return best


def room_place(path):
    """(room, sub-folder, its floor in the room) for a path inside a room with floors; the
    sub-folder is None for a file directly in the room, the floor None for a sub-folder on none."""
    for room, floors in ROOM_FLOORS.items():
        if path.startswith(room):
            rest = path[len(room):].split("/")
            if len(rest) < 2:
                return room, None, None
            return room, rest[0], next((k for k, names in enumerate(floors, start=1) if rest[0] in names), None)
    return None


def tree_files(root):
    """The tree's files, relative to the root: those git knows and those not yet added, but not
    the ignored ones (build folders); every file under the top folders when it is no git tree."""
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, text=True)
    if listed.returncode == 0:
        names = [n for n in listed.stdout.split("\0") if n]
    else:
        names = [p.relative_to(root).as_posix() for top in sorted(TOP_FOLDERS)
                 for p in (root / top).rglob("*")]
    return sorted(n for n in set(names) if (root / n).is_file())


def resolve(root, rel, bracket, written):
    """The tree path an include of `rel` names, or None for one outside the tree."""
    if written.startswith("/"):
        return None
    if bracket == '"':
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(rel), written))
        if not beside.startswith("../") and (root / beside).is_file():
            return beside
    path = posixpath.normpath(written)
    if path.startswith("../"):
        return None
    if path.split("/")[0] in TOP_FOLDERS:
        return path
    if bracket == '"' and (root / path).is_file():
        return path
    return None


def cmake_commands(text):
    """Yields (command, [(argument, line)]) for each command called in a CMakeLists text."""
    newlines = [m.start() for m in re.finditer("\n", text)]
    name, args, depth, word = None, [], 0, None
    for m in CMAKE_TOKEN.finditer(text):
        token = m.group(0)
        if token.startswith("#"):
            continue
        if name is None:
            if token == "(" and word is not None:
                name, args, depth = word, [], 1
            word = token if token not in "()" else None
        elif token == "(":
            depth += 1
        elif token == ")":
            depth -= 1
            if depth == 0:
                yield name, args
                name, word = None, None
        else:
            args.append((token.strip('"'), bisect.bisect(newlines, m.start()) + 1))


def read_cmake(root, files):
    """From the tree's CMakeLists: uri -> the folder (ending in "/") of the QML module that
    declares it; target -> the folder that makes it; and every link (CMakeLists, line, what it
    links). A link is placed where it is written: the tree links a target only in the CMakeLists
    that makes it."""
    modules, targets, links = {}, {}, []
    for rel in files:
        if posixpath.basename(rel) != "CMakeLists.txt":
            continue
        folder = posixpath.dirname(rel) + "/"
        with open(root / rel, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for command, args in cmake_commands(text):
            words = [a for a, _ in args]
            if command == "qt_add_qml_module" and "URI" in words[:-1]:
                modules[words[words.index("URI") + 1]] = folder
            if not args or "$" in words[0]:
                continue
            name = words[0]
            if command in TARGET_COMMANDS:
                for made in [name] + [name + more for more in TARGET_COMMANDS[command]]:
                    targets.setdefault(made, folder)
            if command in DEPS_COMMANDS:
                listed = False
                for word, n in args[1:]:
                    if word in DEPS_COMMANDS[command]:
                        listed = word == "DEPS"
                    elif listed:
                        links.append((rel, n, word))
            elif command == "target_link_libraries":
                links += [(rel, n, word) for word, n in args[1:] if word not in LINK_KEYWORDS]
    return modules, targets, links


def link_uses(links, targets):
    """The links between the tree's own targets of different folders, as uses of the linked
    target's folder."""
    for rel, n, dep in links:
        if dep not in targets or targets[dep] == posixpath.dirname(rel) + "/":
            continue
        yield Use(rel, n, targets[dep], f"links {dep}")


def uses_of(root, rel, modules, wrong):
    """Yields the includes of a source file, or the Lintra imports of a QML file."""
    suffix = pathlib.PurePosixPath(rel).suffix
    with open(root / rel, encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, start=1):
            if suffix == ".qml":
                m = QML_IMPORT.match(line)
                if not m:
                    continue
                uri = m.group(1)
                folder = modules.get(uri)
                if folder is None:
                    wrong.append(f"{rel}:{n}: imports {uri}, which no CMakeLists of the tree declares")
                elif not rel.startswith(folder):
                    yield Use(rel, n, folder, f"imports {uri}")
            else:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, rel, m.group(1), m.group(2))
                if target is not None:
                    yield Use(rel, n, target, f"includes {target}")


def arrow(use):
    """(folder, from, to): the deepest folder holding both ends of a use, and its sub-folders that
    hold each end (OWN_FILES for an end directly in it)."""
    a, b = use.file.split("/"), use.target.split("/")
    i = 0
    while i < min(len(a), len(b)) - 1 and a[i] == b[i]:
        i += 1
    return ("/".join(a[:i]) + "/" if i else "",
            a[i] if i < len(a) - 1 else OWN_FILES,
            b[i] if i < len(b) - 1 else OWN_FILES)


def arrows_by_folder(uses):
    """folder -> {(from, to): [uses]}, for every pair of different sub-folders of one folder."""
    by = collections.defaultdict(lambda: collections.defaultdict(list))
    for use in uses:
        folder, a, b = arrow(use)
        if a != b:
            by[folder][(a, b)].append(use)
    return by


def cycles(arrows):
    """The strongly connected sets of more than one node (Tarjan's algorithm, without recursion)."""
    next_of = collections.defaultdict(set)
    for a, b in arrows:
        next_of[a].add(b)
    nodes = sorted(set(next_of) | {b for _, b in arrows})
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(next_of[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, rest = work[-1]
            step = next(rest, None)
            if step is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    group = []
                    while True:
                        top = stack.pop()
                        on_stack.discard(top)
                        group.append(top)
                        if top == node:
                            break
                    if len(group) > 1:
                        found.append(sorted(group))
            elif step not in index:
                index[step] = low[step] = len(index)
                stack.append(step)
                on_stack.add(step)
                work.append((step, iter(sorted(next_of[step]))))
            elif step in on_stack:
                low[node] = min(low[node], index[step])
    return sorted(found)


def room_fault(use):
    """The report of a use between two sub-folders of a room that runs up the room's floors."""
    src, dst = room_place(use.file), room_place(use.target)
    if src is None or dst is None or src[0] != dst[0] or src[1] == dst[1] or None in (src[1], src[2], dst[1]):
        return []
    room = src[0]
    if dst[2] is None:
        return [f"{use.file}:{use.line}: {use.what} ({room}{dst[1]}/ on no floor of {room})"]
    if dst[2] > src[2]:
        return [f"{use.file}:{use.line}: {use.what} ({room}{dst[1]}/ on floor {dst[2]} of {room}, "
                f"{room}{src[1]}/ on floor {src[2]})"]
    return []


def cycle_report(folder, group, arrows):
    members = set(group)
    lines = [f"{folder or './'}: its folders {', '.join(group)} use each other in a cycle"]
    for (a, b), uses in sorted(arrows.items()):
        if a in members and b in members:
            # A module's or a target's folder is named beside it, since the line does not say it.
            lines += [f"    {u.file}:{u.line}: {u.what}" + (f" ({u.target})" if u.target.endswith("/") else "")
                      for u in uses]
    return lines


def draw_room(room, arrows):
    print(f"arrows between the folders of {room or './'}")
    for (a, b), uses in sorted(arrows.items()):
        print(f"    {a} -> {b} ({len(uses)})")
    found = cycles(arrows)
    for group in found:
        for line in cycle_report(room, group, arrows):
            print(line)
    if not found:
        print("no cycle among them")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    parser.add_argument("--floors", action="store_true", help="print the floors and the arrows between folders")
    parser.add_argument("--room", metavar="DIR", help="print the arrows between DIR's sub-folders, and any cycle")
    args = parser.parse_args()
    root = args.root

    files = tree_files(root)
    modules, targets, links = read_cmake(root, files)
    wrong = []
    uses = [use for use in link_uses(links, targets) if folder_of(use.file) is not None]
    for rel in files:
        suffix = pathlib.PurePosixPath(rel).suffix
        if suffix in SOURCE_SUFFIXES or suffix == ".qml":
            # A new folder of sources must be given its floor here before it is built.
            if folder_of(rel) is None:
                wrong.append(f"{rel}: in no folder of the floors")
            else:
                uses.extend(uses_of(root, rel, modules, wrong))

    between = collections.Counter()
    for use in uses:
        src, dst = folder_of(use.file), folder_of(use.target)
        if dst is None or src[1] == dst[1]:
            wrong.extend(room_fault(use))
            continue
        between[(src[1], dst[1])] += 1
        if dst[0] >= src[0]:
            wrong.append(f"{use.file}:{use.line}: {use.what} ({dst[1]} on floor {dst[0]}, "
                         f"{src[1]} on floor {src[0]})")

    # Every sub-folder of a room with floors stands on one of them, before anything of it is built.
    unplaced = {}
    for rel in files:
        place = room_place(rel) if pathlib.PurePosixPath(rel).suffix in SOURCE_SUFFIXES | {".qml"} else None
        if place is None or place[2] is not None:
            continue
        room, sub, _ = place
        unplaced.setdefault(f"{room}{sub}/" if sub else rel, room)
    wrong.extend(f"{where}: on no floor of {room}" for where, room in sorted(unplaced.items()))

    by_folder = arrows_by_folder(uses)
    for folder in sorted(by_folder):
        for group in cycles(by_folder[folder]):
            wrong.append("\n".join(cycle_report(folder, group, by_folder[folder])))

    if args.floors:
        for floor in reversed(range(1, len(FLOORS) + 1)):
            print(f"floor {floor}: {' '.join(FLOORS[floor - 1])}")
            for (a, b), count in sorted(between.items()):
                if folder_of(a)[0] == floor:
                    print(f"    {a} -> {b} ({count})")
        for room, floors in ROOM_FLOORS.items():
            for floor in reversed(range(1, len(floors) + 1)):
                print(f"{room} floor {floor}: {' '.join(floors[floor - 1])}")
                for (a, b), room_uses in sorted(by_folder[room].items()):
                    if a in floors[floor - 1]:
                        print(f"    {a} -> {b} ({len(room_uses)})")
    if args.room is not None:
        room = args.room.strip("/")
        room = "" if room in ("", ".") else room + "/"
        draw_room(room, by_folder[room])
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} fault(s): a use up a floor or across it, a file on no floor, or a cycle",
              file=sys.stderr)
        return 1
    print("every include, import and link runs down a floor, and none closes a cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
