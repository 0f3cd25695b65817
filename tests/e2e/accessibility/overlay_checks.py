"""What both walks check over an overlay a screen reader enters (a dialog, a menu, a bubble, a
panel): read over the accessibility bus and walked with real X key events.

- Its tree: every showing control, and the overlay itself, has a name; every press reaches; no
  node reads out as showing where nobody sees it.
- Nothing it holds reads out as showing outside its own box.
- The keyboard is on its first control as it opens, before any key (on a control inside, for Qt's
  own file dialog).
- Tab round its controls, past its last back to its first, then Shift+Tab twice: the focus stays on
  a control inside after each press.
"""

import time

import pyatspi

from atspi_driver import keys
from atspi_tree import INTERACTIVE, extents, outside, read_tree


def ancestor(node, role):
    """The nearest node of `role` at or above `node`, or None (a node gone mid-walk ends it)."""
    while node is not None:
        try:
            if node.getRoleName() == role:
                return node
            node = node.parent
        except Exception:
            return None
    return None


def describe(node):
    if node is None:
        return "nothing a screen reader reads"
    try:
        return f"{node.getRoleName()} {node.name!r}"
    except Exception:
        return "a node gone while read"


def key_of(node):
    """What tells one node from another across reads: role, name and place."""
    try:
        return (node.getRoleName(), node.name or "") + tuple(extents(node) or ())
    except Exception:
        return None


def focused(app, under):
    """The node that has the keyboard under `under`, or None: the innermost one read out as
    focused, for a popup or a scope that holds the focused control reads out as focused too."""
    found = None
    for node in app.nodes(under):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                found = node
        except Exception:
            continue
    return found


def stops(app, overlay):
    """The controls inside that take the keyboard, in the tree's order."""
    out = []
    for node in app.nodes(overlay):
        try:
            states = node.getState()
            if node.getRole() in INTERACTIVE and states.contains(pyatspi.STATE_FOCUSABLE) \
                    and states.contains(pyatspi.STATE_ENABLED):
                out.append(node)
        except Exception:
            continue
    return out


def read_faults(screen, overlay):
    """What a screen reader cannot use inside the overlay, and what it holds outside its box."""
    _, unnamed, silent, hidden = read_tree(overlay)
    faults = [f"{screen}: a control with no accessible name: {item}" for item in unnamed]
    faults += [f"{screen}: a control a screen reader's press does not reach: {item}" for item in silent]
    faults += [f"{screen}: read out as showing, seen by nobody: {item}" for item in hidden]
    return faults + outside_faults(screen, overlay)


def outside_faults(screen, overlay):
    """What the overlay holds that reads out as showing outside its box."""
    faults = []
    box = extents(overlay)
    if box is None or box[2] <= 0 or box[3] <= 0:
        faults.append(f"{screen}: the overlay {describe(overlay)} takes no room on the screen")
        return faults
    for node in overlay_nodes(overlay):
        if outside(node, box):
            faults.append(f"{screen}: {describe(node)} at {extents(node)} reads out as showing outside its "
                          f"overlay at {box}")
    return faults


def overlay_nodes(overlay):
    """The showing nodes under the overlay, itself left out."""
    stack = []
    try:
        stack = [overlay.getChildAtIndex(i) for i in range(overlay.childCount)]
    except Exception:
        pass
    while stack:
        node = stack.pop()
        try:
            if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
        yield node


def first_focus_faults(app, screen, overlay, timeout=3.0, first_control=True):
    """The focus on the overlay's first control as it opens, before any key; with
    `first_control` false, on any control inside (Qt's own file dialog starts on its list of files,
    where its keys begin)."""
    deadline = time.monotonic() + timeout
    while True:
        where = focused(app, overlay)
        first = stops(app, overlay)
        if where is not None and first and key_of(where) == key_of(first[0]):
            return []
        if where is not None and not first_control and key_of(where) != key_of(overlay):
            return []
        if time.monotonic() > deadline:
            break
        time.sleep(0.2)
    if not first:
        # An overlay with no control of its own (a bubble of text) holds the keyboard itself.
        if focused(app, overlay) is not None:
            return []
        return [f"{screen}: as it opens the keyboard is on {describe(focused(app, None))}, outside it"]
    if where is None:
        elsewhere = focused(app, None)
        return [f"{screen}: as it opens the keyboard is on {describe(elsewhere)}, outside it, not on its first "
                f"control {describe(first[0])}"]
    return [f"{screen}: as it opens the keyboard is on {describe(where)}, not on its first control {describe(first[0])}"]


def keyboard_faults(app, screen, overlay, refocus=None):
    """Tab round the overlay's controls and once more, then Shift+Tab twice: each press leaves the
    focus on a control inside. `refocus`: gives the application's window the X input focus."""
    presses = len(stops(app, overlay)) + 1
    if refocus is not None:
        refocus()
    for number, key in enumerate(["Tab"] * presses + ["shift+Tab"] * 2):
        keys(key)
        time.sleep(0.2)
        if focused(app, overlay) is not None:
            continue
        where = focused(app, None)
        return [f"{screen}: {key} (press {number + 1}) took the keyboard out of the overlay, to {describe(where)}"]
    print(f"{screen}: the focus stayed inside over {presses} Tab and 2 Shift+Tab presses", flush=True)
    return []


def overlay_faults(app, screen, overlay, refocus=None, first_control=True):
    """Every check above, in order: the focus is read before the first key."""
    faults = first_focus_faults(app, screen, overlay, first_control=first_control)
    faults += read_faults(screen, overlay)
    faults += keyboard_faults(app, screen, overlay, refocus)
    return faults
