"""Drives a running application the way assistive technology does: over the accessibility bus,
finding controls by role and name and acting on them through their actions and text."""

import re
import signal
import subprocess
import time

import pyatspi


class StepFailed(Exception):
    pass



def _role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def _safe_name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def _showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def _uncached(node):
    try:
        from gi.repository import Atspi
        node.set_cache_mask(Atspi.Cache.NONE)
        node.clear_cache()
    except Exception:
        pass


class App:
    def __init__(self, pid, wait_s=60.0, proc=None):
        self.pid = pid
        # A Popen of the application: every wait fails at once, naming how it ended, when it dies.
        self.proc = proc
        desktop = pyatspi.Registry.getDesktop(0)
        deadline = time.monotonic() + wait_s
        self.root = None
        while time.monotonic() < deadline and self.root is None:
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is None or app.get_process_id() != pid:
                        continue
                    # Names and children change as the screens change: read them fresh, never
                    # from a cache filled before the first screen had its texts. The mask goes on
                    # before the first read of a child, or that child's empty name sticks.
                    _uncached(app)
                    if app.childCount > 0:
                        self.root = app
                except Exception:
                    pass
            if self.root is None:
                self.check_alive()
            time.sleep(0.25)
        if self.root is None:
            raise StepFailed(f"process {pid} showed no window on the accessibility bus")

    def check_alive(self):
        if self.proc is not None and self.proc.poll() is not None:
            rc = self.proc.returncode
            how = f"it died by {signal.Signals(-rc).name}" if rc < 0 else f"it quit with status {rc}"
            raise StepFailed(f"the application is gone: {how}")

    def windows(self):
        return [self.root.getChildAtIndex(i) for i in range(self.root.childCount)]

    def nodes(self, under=None, showing_only=True):
        stack = [under] if under is not None else self.windows()
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if showing_only and node is not self.root and not _showing(node):
                continue
            yield node
            try:
                count = node.childCount
            except Exception:
                continue
            stack.extend(node.getChildAtIndex(i) for i in reversed(range(count)))

    def find_all(self, role=None, name=None, under=None, showing_only=True):
        out = []
        for node in self.nodes(under, showing_only):
            if role is not None and _role_name(node) != role:
                continue
            if name is not None:
                text = _safe_name(node)
                if isinstance(name, re.Pattern):
                    if not name.search(text):
                        continue
                elif text != name:
                    continue
            out.append(node)
        return out

    def wait(self, role=None, name=None, timeout=30.0, under=None, what=None):
        deadline = time.monotonic() + timeout
        while True:
            # Whatever the bus kept from an earlier look is dropped, so a name that came late is read.
            _uncached(self.root)
            found = self.find_all(role, name, under)
            if found:
                return found[0]
            self.check_alive()
            if time.monotonic() > deadline:
                raise StepFailed(what or f"no {role or 'item'} named {name!r} showed within {timeout:.0f} s")
            time.sleep(0.2)

    def wait_gone(self, role=None, name=None, timeout=30.0, what=None):
        deadline = time.monotonic() + timeout
        while True:
            _uncached(self.root)
            if not self.find_all(role, name):
                return
            self.check_alive()
            if time.monotonic() > deadline:
                raise StepFailed(what or f"the {role or 'item'} named {name!r} stayed for {timeout:.0f} s")
            time.sleep(0.2)

    def controls_have_names(self, timeout=30.0):
        """Whether some button on the bus reads a name within `timeout` seconds: a start whose
        controls all read unnamed is a fault of the application, and the caller fails on it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(node.name for node in self.find_all("push button")):
                return True
            time.sleep(0.5)
        return False

    def wait_window(self, name, timeout=30.0, what=None):
        deadline = time.monotonic() + timeout
        while True:
            _uncached(self.root)
            for window in self.windows():
                if _safe_name(window) == name:
                    return window
            self.check_alive()
            if time.monotonic() > deadline:
                raise StepFailed(what or f"no window named {name!r} within {timeout:.0f} s")
            time.sleep(0.2)

    def press(self, node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("Press", "press", "Toggle", "toggle", "SetFocus"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        raise StepFailed(f"{_role_name(node)} {_safe_name(node)!r} offers no press action ({names})")

    def focus(self, node):
        try:
            node.queryComponent().grabFocus()
        except Exception:
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            if "SetFocus" in names:
                action.doAction(names.index("SetFocus"))

    def set_text(self, node, text):
        node.queryEditableText().setTextContents(text)

    def text_of(self, node):
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except Exception:
            return _safe_name(node)

    def dump(self, under=None, showing_only=True):
        lines = []

        def walk(node, depth):
            if node is None or (showing_only and depth > 0 and not _showing(node)):
                return
            lines.append("  " * depth + f"[{_role_name(node)}] {_safe_name(node)!r}")
            try:
                count = node.childCount
            except Exception:
                return
            for i in range(count):
                walk(node.getChildAtIndex(i), depth + 1)

        walk(under or self.root, 0)
        return "\n".join(lines)


def keys(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
