"""Reads a running Lintra's windows the way a screen reader does, over the accessibility bus.

Usage: atspi_tree.py PID OUT_FILE [--wait SECONDS]

Waits until the process's application shows a window with content, writes the tree to OUT_FILE
and fails (exit 1) on any control a user can act on that has no name to be read out, or that a
screen reader's press (toggle, step) does not reach, on a popup, a menu or a list entered with no
name, and on a named node read out as showing that nobody sees: one inside a hidden node, one of no
size, or one that lies wholly outside its window.
"""

import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import App, StepFailed  # noqa: E402

# Roles a user acts on: each must say what it does.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM,
    pyatspi.ROLE_LINK, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_DIAL,
}

# Roles a screen reader enters and announces by their name.
CONTAINERS = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_LIST, pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU}


# The action a click stands for, by role, and how often the toolkit lists it for the role alone:
# it names a role's own actions first and then those the control's handlers answer, so a
# control that answers lists its action once more than its role gives it.
EXPECTED_ACTION = {
    pyatspi.ROLE_PUSH_BUTTON: ("Press", 1), pyatspi.ROLE_LINK: ("Press", 1),
    pyatspi.ROLE_MENU_ITEM: ("Press", 0), pyatspi.ROLE_PAGE_TAB: ("Press", 0),
    pyatspi.ROLE_TOGGLE_BUTTON: ("Toggle", 1), pyatspi.ROLE_CHECK_BOX: ("Toggle", 1),
    pyatspi.ROLE_RADIO_BUTTON: ("Toggle", 1),
    pyatspi.ROLE_SLIDER: ("Increase", 1), pyatspi.ROLE_SPIN_BUTTON: ("Increase", 1),
    pyatspi.ROLE_DIAL: ("Increase", 0),
}


def action_names(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except Exception:
        return []


def application_of(pid, wait_s):
    """The process's application once its screen has texts: a named control is showing."""
    deadline = time.monotonic() + wait_s
    try:
        app = App(pid, wait_s)
    except StepFailed:
        print(f"process {pid} showed no window on the accessibility bus")
        return None
    def named(node):
        # A node may go while it is read (the screen is still being built): it counts as unnamed.
        try:
            return node.getRole() in INTERACTIVE and bool((node.name or "").strip())
        except Exception:
            return False

    while time.monotonic() < deadline:
        if any(named(n) for n in app.find_all()):
            time.sleep(1.0)  # the rest of the screen settles
            return app.root
        time.sleep(0.25)
    print(f"process {pid} showed a window, but no named control in it")
    return None


def extents(node):
    """The node's box on the screen as (x, y, width, height), or None where it has none."""
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return None
    return (box.x, box.y, box.width, box.height)


def empty_extents(node):
    """Whether the node takes no room on the screen: nothing of it can be seen."""
    box = extents(node)
    return box is not None and (box[2] <= 0 or box[3] <= 0)


def overlaps(a, b):
    """Whether two boxes share some area; one that only touches the other's edge does not."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def outside(node, box):
    """Whether the node takes room on the screen wholly outside `box`: it is drawn nowhere there."""
    own = extents(node)
    return own is not None and own[2] > 0 and own[3] > 0 and box is not None and not overlaps(own, box)


def walk(node, depth, lines, unnamed, path, silent=None, parent_role=None, hidden=None, parent_showing=True,
         window=None):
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
    actions = action_names(node) if role in INTERACTIVE else []
    lines.append("  " * depth + f"[{role_name}] {name!r}" + (f" {{{','.join(actions)}}}" if actions else "")
                 + ("" if showing else " (hidden)"))
    here = path + [f"{role_name} {name!r}"]
    acting = role in INTERACTIVE and showing and states.contains(pyatspi.STATE_ENABLED)
    if (role in INTERACTIVE or role in CONTAINERS) and showing and not name.strip():
        unnamed.append(" > ".join(here))
    if role == pyatspi.ROLE_FRAME:
        window = extents(node)
    # Read out as showing, yet nobody sees it: inside something hidden, or of no size at all.
    # Only what has a name counts, for that is what a screen reader would say.
    if hidden is not None and showing and name.strip() and depth > 0 and role != pyatspi.ROLE_FRAME:
        if not parent_showing:
            hidden.append(" > ".join(here) + " (inside a hidden node)")
        elif empty_extents(node):
            hidden.append(" > ".join(here) + " (of no size)")
        elif outside(node, window):
            hidden.append(" > ".join(here) + " (outside its window)")
    # A link inside a text that is itself a link is a part the toolkit reads out of that text.
    part = role == pyatspi.ROLE_LINK and parent_role == pyatspi.ROLE_LINK
    # A control read out as expandable is read through our own interface, which lists each
    # action it answers once; its press is shown to work where it is tested.
    # So is one that offers its menu beside its press (a row with a menu of its own).
    own = states.contains(pyatspi.STATE_EXPANDABLE) or "ShowMenu" in actions
    if acting and silent is not None and role in EXPECTED_ACTION and not part and not own:
        wanted, from_role = EXPECTED_ACTION[role]
        if actions.count(wanted) <= from_role:
            silent.append(" > ".join(here))
    for i in range(count):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, lines, unnamed, here, silent, role, hidden, showing or depth == 0, window)


def window_of(node):
    """The box of the window that holds the node."""
    while node is not None:
        try:
            if node.getRole() == pyatspi.ROLE_FRAME:
                return extents(node)
            node = node.parent
        except Exception:
            return None
    return None


def read_tree(root):
    """The tree's lines, the showing controls (and popups, menus, lists) with no name, those no
    press reaches, and the nodes read out as showing that nobody sees."""
    lines, unnamed, silent, hidden = [], [], [], []
    walk(root, 0, lines, unnamed, [], silent, hidden=hidden, window=window_of(root))
    return lines, unnamed, silent, hidden


def main():
    pid = int(sys.argv[1])
    out = sys.argv[2]
    wait_s = float(sys.argv[sys.argv.index("--wait") + 1]) if "--wait" in sys.argv else 30.0
    app = application_of(pid, wait_s)
    if app is None:
        print(f"no window of process {pid} appeared on the accessibility bus within {wait_s:.0f} s")
        return 2
    lines, unnamed, silent, hidden = read_tree(app)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} accessible nodes, tree in {out}")
    for item in unnamed:
        print(f"a control with no accessible name: {item}")
    for item in silent:
        print(f"a control a screen reader's press does not reach: {item}")
    for item in hidden:
        print(f"read out as showing, seen by nobody: {item}")
    return 1 if unnamed or silent or hidden else 0


if __name__ == "__main__":
    sys.exit(main())
