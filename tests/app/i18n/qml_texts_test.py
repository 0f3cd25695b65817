"""Screens read every text a user sees or a screen reader reads out from the locale tables: a text
written into a QML file stays English in every language. This scans the application's QML for
string literals given to the properties that show text or name an item, and fails on any that is
not on the short list of texts meant to be fixed.
"""

import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
APP = os.environ.get("LINTRA_APP_DIR", os.path.join(ROOT, "app"))

# The properties whose value a user reads on screen, or a screen reader reads out: an item's
# accessible name and description, and what components hand on as one (`label`, `tooltip`).
SHOWN = (r"text|title|placeholderText|ctaLabel|subtitle|caption|label|labelText|tooltip|hint"
         r"|Accessible\.name|Accessible\.description")
ASSIGNMENT = re.compile(r"(?:^|[{;\s])(?:" + SHOWN + r")\s*:\s*(?P<expr>[^;\n]*)")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# A table key handed to a lookup (`tx("ui.onboarding.tagline")`, `texts["auth.button.retry"]`).
KEY = re.compile(r"^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_]+)+$")

# Texts that are fixed on purpose, by file and literal.
FIXED = {
    # The product's name, drawn as its wordmark.
    ("features/onboarding/ui/OnboardingPage.qml", "Lintra"),
    ("features/onboarding/ui/OnboardingWordmark.qml", "Lintra"),
    # The demo bubbles' labels: the demo shows its English and Japanese samples in every language.
    ("features/guides/FeatureGuideDemo.qml", "ENGLISH"),
    ("features/guides/FeatureGuideDemo.qml", "日本語"),
    # The credit's language logo.
    ("features/onboarding/ui/OnboardingPage.qml", "\\u3042 \\u21c4 A"),
    # The developer tools speak English in every language, as their table texts do.
    ("features/diagnostics/KeyboardControllerMonitorDialog.qml", "Keyboard/Controller Monitor"),
    ("features/diagnostics/KeyboardControllerMonitorDialog.qml", "Close"),
    ("features/diagnostics/KeyboardControllerMonitorPanel.qml", "Keyboard/Controller Monitor"),
    ("features/diagnostics/KeyboardControllerMonitorPanel.qml", "Clear"),
    ("features/diagnostics/LoudnessMeter.qml", "Level"),
    ("features/diagnostics/LoudnessMeter.qml", " dB"),
    ("features/diagnostics/ScopeDisplay.qml", "Oscilloscope"),
    ("features/diagnostics/KeyboardControllerMonitorPanel.qml", " samples"),
    ("features/diagnostics/MediaEngineConsoleDialog.qml", "ch"),
    # The synth deck's two fader captions, printed on its panel like a device's.
    ("features/onboarding/ui/SynthDeck.qml", "AMP"),
    ("features/onboarding/ui/SynthDeck.qml", "SPD"),
}


def shown_literals(source):
    """(line, literal) for every literal with letters given to a shown-text property."""
    found = []
    for number, line in enumerate(source.splitlines(), 1):
        code = re.sub(r"^\s*//.*$", "", line)
        for assignment in ASSIGNMENT.finditer(code):
            # A subscript or a comparison names a key or a state, not a text.
            expr = re.sub(r'\[\s*"(?:[^"\\]|\\.)*"\s*\]', "[]", assignment.group("expr"))
            expr = re.sub(r'[!=]==?\s*"(?:[^"\\]|\\.)*"|"(?:[^"\\]|\\.)*"\s*[!=]==?', "==", expr)
            # An icon's name handed to a lookup (`icon("close")`).
            expr = re.sub(r'\w\(\s*"[a-z][a-z0-9_]*"\s*\)', "()", expr)
            for literal in LITERAL.findall(expr):
                readable = re.sub(r"\\u[0-9a-fA-F]{4}|\\n|<[^>]*>", "", literal.replace('\\"', '"'))
                readable = re.sub(r"<[^>]*>", "", readable)
                if KEY.match(literal) or not any(ch.isalpha() for ch in readable):
                    continue
                found.append((number, literal))
    return found


def faults(app_dir):
    out = []
    for folder, _, files in os.walk(app_dir):
        for name in sorted(files):
            if not name.endswith(".qml"):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, app_dir).replace(os.sep, "/")
            with open(path, encoding="utf-8") as f:
                for number, literal in shown_literals(f.read()):
                    if (rel, literal) not in FIXED:
                        out.append(f"{rel}:{number}: {literal!r} is written in the QML, not looked up")
    return sorted(out)


class ShownLiterals(unittest.TestCase):
    def test_what_counts_as_a_written_text(self):
        cases = [
            ('Text { text: "Jump to Latest Messages" }', ["Jump to Latest Messages"]),
            ('    title: "Keyboard"', ["Keyboard"]),
            ('DialogAction { text: menu.tx.cancel || "Cancel"; onClicked: close() }', ["Cancel"]),
            ('text: live ? "Microphone on" : "Microphone off"', ["Microphone on", "Microphone off"]),
            ('ctaLabel: "Return"', ["Return"]),
            ('text: "\\u0639\\u0631\\u0628\\u064a" + "عربي"', ["عربي"]),
            # Looked up, an icon code point, markup or digits: nothing a translator would miss.
            ('text: page.tx("ui.onboarding.tagline")', []),
            ('text: modal.texts["auth.button.retry"]', []),
            ('text: "\\ue5ca"', []),
            ('text: prefix + "<a href=\\"maker\\"><u>"', []),
            ('text: "02"', []),
            ('text: card.conversation.icon("warning")', []),
            ('text: tr("Close window")', ["Close window"]),
            ('text: guide.texts["promptTitle"]', []),
            ('text: row.kind === "dropdown" ? row.valueText : ""', []),
            ('text: "idle" !== state ? "Busy" : ""', ["Busy"]),
            ('objectName: "onboarding-cta"', []),
            ('// text: "an old label"', []),
            ('font.family: "Inter"', []),
            # What a screen reader reads out is read as a text too.
            ('Accessible.name: "History"', ["History"]),
            ('Accessible.name: open ? "Close menu" : "Menu"', ["Close menu", "Menu"]),
            ('Accessible.description: value + " dB"', [" dB"]),
            ('Accessible.name: "column " + (index + 1)', ["column "]),
            ('label: live ? "Microphone on" : "Microphone off"', ["Microphone on", "Microphone off"]),
            ('tooltip: "Reset"', ["Reset"]),
            ('Accessible.name: shell.tx.history', []),
            ('Accessible.role: Accessible.Button', []),
            ('Accessible.name: text + " "', []),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual([lit for _, lit in shown_literals(source)], expected)

    def test_the_application_writes_no_text_into_its_qml(self):
        found = faults(APP)
        self.assertEqual(found, [], "\n" + "\n".join(found))

    def test_every_fixed_text_is_still_there(self):
        # A fixed text that left its file would keep a hole in the check open for a new one.
        present = set()
        for rel, literal in FIXED:
            with open(os.path.join(APP, rel), encoding="utf-8") as f:
                if literal in [lit for _, lit in shown_literals(f.read())]:
                    present.add((rel, literal))
        self.assertEqual(sorted(FIXED - present), [])


if __name__ == "__main__":
    unittest.main()
