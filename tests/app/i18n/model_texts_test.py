"""The C++ models behind the screens hand QML the texts it shows: a text written into one of them
stays English in every language, as one written into the QML would. This scans the models whose
strings reach a screen for string literals that read as words, outside log and error-report calls,
and fails on any that is not on the short list of texts meant to be fixed.
"""

import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
APP = os.environ.get("LINTRA_APP_DIR", os.path.join(ROOT, "app"))

# The folders whose C++ builds what a screen shows: rows, values, captions, toasts, names.
MODELS = (
    "app_shell",
    "features/column_chrome",
    "features/conversation",
    "features/guides",
    "features/history_panel",
    "features/network_status",
    "features/onboarding/ui",
    "features/settings_dialogs",
    "features/settings/panel_kit",
    "features/settings_panel",
    "features/sign_in",
    "features/status_indicators",
)

LITERAL = re.compile(r'(?:QStringLiteral|QLatin1String|QString::fromUtf8|QString::fromLatin1|\btr)\(\s*'
                     r'"(?P<text>(?:[^"\\\n]|\\.)*)"\s*\)')
# Reads as words: two words with a space or a sign between them, one capitalised word, or a
# label in capitals ("PUSH", "PLEASE WAIT"; short ones like "QR" and "CSV" are names).
WORDS = re.compile(r"[A-Za-z][a-z]+[ ,:!?+\u2026]+[A-Za-z(]|^[A-Z][a-z]{2,}s?$|^[A-Z]{4,}(?: [A-Z]+)*$")
# A table key handed to a lookup (`dialogText(tx, QStringLiteral("settings.labelStyle.") + key)`).
KEY = re.compile(r"^[a-z][A-Za-z0-9_]*(\.[A-Za-z0-9_%]*)+$")
# Statements whose texts go to the log or an error report, not to a screen.
LOGGED = re.compile(r"\b(?:ev|log|log_|events_?|logger_?|reporter)\s*(?:\.|->)\s*\w+\s*\("
                    r"|\b(?:info|warn|warning|error|debug|trace|timing|reportError|run)\s*\("
                    r"|\bq(?:C?Debug|C?Warning|C?Info|C?Critical)\s*\(|\bthrow\b")
# A literal compared with a stored value names a state, not a text.
COMPARED = re.compile(r"[!=]=\s*$")

# Texts that are fixed on purpose, by file and literal.
FIXED = {
    # Stored choice values; the rows show their labels from the tables.
    ("features/settings_panel/model/sections_advanced.cpp", "System"),
    ("features/settings_panel/model/sections_advanced.cpp", "Letter"),
    ("features/settings_panel/model/sections_advanced.cpp", "Word"),
    ("features/settings_panel/model/sections_advanced.cpp", "Thinking"),
    ("features/settings_panel/model/sections_advanced.cpp", "None"),
    # The developer tools' test event for the error reporter: it never shows.
    ("features/settings_panel/model/sections_advanced.cpp", "Sentry test error from Advanced Tools"),
    # A storage place's own name.
    ("features/settings_dialogs/data_export_dialog_model.cpp", "iCloud Drive"),
    # The column button's two toasts are English in every language.
    ("features/column_chrome/column_chrome.cpp", "Please wait for Vexa-Response to complete."),
    ("features/column_chrome/column_chrome.cpp", "This language is currently not supported for transcription."),
    # The microphone button's and the listen toggle's labels read the same in every language.
    ("features/column_chrome/chrome_rules.cpp", "PUSH"),
    ("features/column_chrome/chrome_rules.cpp", "LISTENING"),
    ("features/column_chrome/chrome_rules.cpp", "TRANSCRIBING"),
    ("features/column_chrome/chrome_rules.cpp", "FINALISING"),
    ("features/column_chrome/chrome_rules.cpp", "UNAVAILABLE"),
    ("features/column_chrome/chrome_rules.cpp", "WAIT"),
    ("features/column_chrome/chrome_rules.cpp", "DISABLED"),
    ("features/column_chrome/chrome_rules.cpp", "PLEASE WAIT"),
    ("features/column_chrome/chrome_rules.cpp", "MUTED"),
    ("features/column_chrome/chrome_rules.cpp", "PAUSED"),
    # Font families and markup.
    ("features/onboarding/ui/onboarding_items.cpp", "Dela Gothic One"),
    ("features/onboarding/ui/onboarding_items.cpp", "Bangers"),
    ("features/conversation/conversation_items.cpp", "Noto Color Emoji"),
    ("features/conversation/cell_text_spans.cpp", '<span style=\\"letter-spacing:%1px\\">%2</span>'),
}


def written_texts(source):
    """(line, literal) for every literal that reads as words outside a logged statement."""
    source = re.sub(r"//[^\n]*", "", source)
    found = []
    line = 1
    for statement in re.split(r"(?<=[;{}])", source):
        if not LOGGED.search(statement):
            for m in LITERAL.finditer(statement):
                text = m.group("text")
                if KEY.match(text) or not WORDS.search(text) or COMPARED.search(statement[:m.start()]):
                    continue
                found.append((line + statement.count("\n", 0, m.start()), text))
        line += statement.count("\n")
    return found


def faults(app_dir):
    out = []
    for model in MODELS:
        for folder, _, files in os.walk(os.path.join(app_dir, model)):
            for name in sorted(files):
                if not name.endswith(".cpp"):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, app_dir).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    for number, text in written_texts(f.read()):
                        if (rel, text) not in FIXED:
                            out.append(f"{rel}:{number}: {text!r} is written in the model, not looked up")
    return sorted(out)


class WrittenTexts(unittest.TestCase):
    def test_what_counts_as_a_written_text(self):
        cases = [
            ('if (style == k) return QStringLiteral("In your UI language");', ["In your UI language"]),
            ('v.insert(QStringLiteral("label"), QStringLiteral("Available Inputs"));', ["Available Inputs"]),
            ('{QStringLiteral("title"), QStringLiteral("History")},', ["History"]),
            ('text = QStringLiteral("Please wait.");', ["Please wait."]),
            ('return {QStringLiteral("PUSH"), QStringLiteral("mic_outlined"), green};', ["PUSH"]),
            ('return {QStringLiteral("PLEASE WAIT"), QStringLiteral("hourglass"), grey};', ["PLEASE WAIT"]),
            ('QStringLiteral("CSV"), QStringLiteral("QR")', []),
            # Looked up, a key, an id, a log line or a compared state: nothing a translator would miss.
            ('return tx.settings.labelStyle.uiNative();', []),
            ('dialogText(tx, QStringLiteral("settings.labelStyle.") + key);', []),
            ('rowView(QStringLiteral("chevron"), QStringLiteral("ui-language"), label);', []),
            ('ev.info(QStringLiteral("UiLanguageOpened"));', []),
            ('log_.warn(QStringLiteral("qr file pick failed"), e);', []),
            ('run(task, QStringLiteral("first-launch guide skip"));', []),
            ('const bool none = mode == QLatin1String("None");', []),
            ('// return QStringLiteral("An old label");', []),
            ('QStringLiteral("%1 (%2 ch)").arg(name).arg(n);', []),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual([text for _, text in written_texts(source)], expected)

    def test_the_models_write_no_text_a_screen_shows(self):
        found = faults(APP)
        self.assertEqual(found, [], "\n" + "\n".join(found))

    def test_every_fixed_text_is_still_there(self):
        present = set()
        for rel, text in FIXED:
            with open(os.path.join(APP, rel), encoding="utf-8") as f:
                if text in [t for _, t in written_texts(f.read())]:
                    present.add((rel, text))
        self.assertEqual(sorted(FIXED - present), [])


if __name__ == "__main__":
    unittest.main()
