"""The file dialog Qt Quick draws for the sign-in modal's image picker, opened from the keyboard in
Arabic and Urdu before sign-in and read over the accessibility bus: every word in it is the
interface language's, from our tables (Qt's own catalogues have no Urdu), none of Qt's English
is left ("Open", "Cancel", "Filter", "Parent Directory", "Images"), the file type box and its field
read out by the box's label, and the up button by its name; Escape closes it alone, the modal
stays.

Usage: file_dialog_walk.py BIN_DIR GATEWAY_SERVER ARTEFACT_DIR

A screenshot of each dialog goes to ARTEFACT_DIR (file-dialog-LOCALE.png). Exits 1 naming each
fault.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import screenshot  # noqa: E402
from overlay_checks import describe  # noqa: E402
from overlays_walk import plain, tables  # noqa: E402
from screens_walk import Screens, main_of  # noqa: E402

# Qt's English words for the dialog's parts.
ENGLISH = ("Open", "Cancel", "Filter", "Parent Directory", "Images", "File name")


class FileDialog(Screens):
    def dialog(self, locale):
        t = tables(locale)
        self.start_app(f"file-dialog-{locale}", signed_in=False, ui_locale=locale)
        app = self.app
        app.press(app.wait("push button", plain(t["ui.onboarding.getStartedWithQr"]), timeout=60,
                           what=f"{locale}: the welcome page did not show"))
        picker = app.wait("push button", plain(t["auth.button.pickFile"]), timeout=30,
                          what=f"{locale}: the sign-in modal has no image picker button")
        self.side_by_side()
        time.sleep(1.0)
        self.focus_main()
        app.focus(picker)
        time.sleep(0.4)
        self.keys("space")
        title = plain(t["auth.button.pickFile"])
        dialog = app.wait("dialog", title, timeout=20, what=f"{locale}: the image picker did not open")
        time.sleep(1.0)
        screenshot(os.path.join(self.artefacts, f"file-dialog-{locale}.png"))
        names = [(n.getRoleName(), plain(n.name or "")) for n in app.nodes(dialog)]
        with open(os.path.join(self.artefacts, f"file-dialog-{locale}.txt"), "w") as f:
            f.write("\n".join(f"[{r}] {n!r}" for r, n in names))
        for role, name in names:
            for word in ENGLISH:
                if word in name:
                    self.faults.append(f"{locale}: {role} {name!r} reads Qt's English {word!r}")
        for role, key in (("push button", "common.fileDialog.open"), ("push button", "common.button.cancel"),
                          ("push button", "common.fileDialog.parentFolder"), ("combo box", "common.fileDialog.fileType"),
                          ("label", "common.fileDialog.fileType")):
            if (role, plain(t[key])) not in names:
                self.faults.append(f"{locale}: no {role} {plain(t[key])!r} in the dialog")
        texts = [n for n in app.nodes(dialog) if n.getRoleName() == "text" and not (n.name or "").strip()]
        for node in texts:
            self.faults.append(f"{locale}: an unnamed text field in the dialog: {describe(node)}")
        combo = [n for n in app.nodes(dialog) if n.getRoleName() == "combo box"]
        if combo:
            shown = " ".join(plain(c.name or "") + " " + self.text_of(c) for c in app.nodes(combo[0]))
            if plain(t["common.fileDialog.images"]) not in shown:
                self.faults.append(f"{locale}: the file type box shows {shown!r}, not {t['common.fileDialog.images']!r}")
        self.keys("Escape")
        app.wait_gone("dialog", title, timeout=10, what=f"{locale}: Escape left the image picker open")
        if not app.find_all("push button", plain(t["auth.button.pickFile"])):
            self.faults.append(f"{locale}: Escape closed the sign-in modal with the picker")
        self.stop_app()

    def text_of(self, node):
        try:
            text = node.queryText()
            return plain(text.getText(0, text.characterCount))
        except Exception:
            return ""

    def walk(self):
        for locale in ("ar", "ur"):
            self.dialog(locale)


def main():
    return main_of(FileDialog, lambda walk: (walk.walk,), "file-dialog-failed.png", __doc__)


if __name__ == "__main__":
    sys.exit(main())
