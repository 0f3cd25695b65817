"""Reads a running Lintra's windows the way a screen reader does, over the accessibility bus.

Usage: atspi_tree.py PID OUT_FILE [--wait SECONDS]

Waits until the process's application shows a window with content, writes the tree to OUT_FILE
and fails (exit 1) on any control a user can act on that has no name to be read out.
"""

import sys
import time

import pyatspi

# Roles a user acts on: each must say what it does.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM,
    pyatspi.ROLE_LINK, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_DIAL,
}


def application_of(pid, wait_s):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.monotonic() + wait_s
    while time.monotonic() < deadline:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    frame = app.getChildAtIndex(0)
                    if frame is not None and frame.childCount > 0:
                        return app
            except Exception:
                pass
        time.sleep(0.25)
    return None


def walk(node, depth, lines, unnamed, path):
    try:
        role = node.getRole()
        role_name = node.getRoleName()
        name = node.name or ""
        states = node.getState()
        count = node.childCount
    except Exception as error:  # a node gone while read: the screen changed under us
        lines.append("  " * depth + f"(gone: {error})")
        return
    showing = states.contains(pyatspi.STATE_SHOWING)
    lines.append("  " * depth + f"[{role_name}] {name!r}" + ("" if showing else " (hidden)"))
    here = path + [f"{role_name} {name!r}"]
    if role in INTERACTIVE and showing and not name.strip():
        unnamed.append(" > ".join(here))
    for i in range(count):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, lines, unnamed, here)


def main():
    pid = int(sys.argv[1])
    out = sys.argv[2]
    wait_s = float(sys.argv[sys.argv.index("--wait") + 1]) if "--wait" in sys.argv else 30.0
    app = application_of(pid, wait_s)
    if app is None:
        print(f"no window of process {pid} appeared on the accessibility bus within {wait_s:.0f} s")
        return 1
    lines, unnamed = [], []
    walk(app, 0, lines, unnamed, [])
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} accessible nodes, tree in {out}")
    for item in unnamed:
        print(f"a control with no accessible name: {item}")
    return 1 if unnamed else 0


if __name__ == "__main__":
    sys.exit(main())
