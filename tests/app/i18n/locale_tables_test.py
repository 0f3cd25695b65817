"""The locale-table check: every locale table holds to the rules of its locale.

The build's own check (scripts/i18n/gen_strings.py) refuses tables whose keys, parameters or build
values are wrong. This one reads what only a locale's rules can say: which scripts its letters are
written in, which Latin words a non-Latin table may keep, which texts stay English, which digits,
joiners and soft hyphens it may hold, and texts it must produce. It also finds English left in a
table: an English word is kept only as a brand word, name, code or unit (KEPT_WORDS), as one of the
locale's "keptWords", or in a text its rules keep as it stands ("keptEnglish").

Rules live in locale_rules/<tag>.json beside this file; every table in app/i18n/data has one.
Run it directly to list every fault: python3 tests/app/i18n/locale_tables_test.py
"""

import json
import os
import re
import sys
import tempfile
import unicodedata
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
DATA = os.environ.get("LINTRA_I18N_DATA", os.path.join(ROOT, "app", "i18n", "data"))
RULES = os.environ.get("LINTRA_I18N_RULES", os.path.join(HERE, "locale_rules"))

RULE_FIELDS = {"locale", "scripts", "latinTerms", "sameAsEnglish", "mixedScriptKeys", "nativeDigits",
               "joiners", "require", "forbid", "examples", "keptWords", "keptEnglish"}
# Words every table may keep as English writes them: the brand words, names of people, places,
# voices and backdrops, codes and units, and the names of the push-to-talk mode and the pass.
KEPT_WORDS = {
    "Lintra", "Vexa", "V-Mode", "Dornwick", "Vizov", "OpenStreetMap", "iPhone", "Aiko", "Jonas", "Mira", "Tomas",
    "Tokyo", "Berlin", "Lintra_data", "QR", "USB", "AI", "PTT", "PTT2", "VAD", "VU", "UI", "GUI", "ID", "OK", "dB", "Hz",
    "JSON", "CSV", "TTS", "Wi-Fi", "PUSH", "s", "sec", "v", "ch", "Ch", "Col", "Pass", "PASS", "pass", "Pass-QR",
    "pass-QR", "Online", "Offline", "Mix", "push-to-talk", "Push-to-talk", "Push-To-Talk",
}
# A word as the English table writes it: letters, digits and inner "_", "-", "." and "'".
ENGLISH_WORD = re.compile(r"[A-Za-z\u00c0-\u024f][A-Za-z0-9_\u00c0-\u024f.'\-]*")


def english_vocabulary(english):
    """Every word of the English table's texts, in lower case."""
    return {w.rstrip(".-'").lower() for text in english.values() for w in ENGLISH_WORD.findall(PLACEHOLDER.sub(" ", text))}


def english_words_left(text, vocabulary, kept):
    """The English words of a text that are neither kept everywhere nor kept by the locale."""
    words = (w.rstrip(".-'") for w in ENGLISH_WORD.findall(PLACEHOLDER.sub(" ", text)))
    return [w for w in words if len(w) > 1 and w not in KEPT_WORDS and w.lower() not in kept and w.lower() in vocabulary]
JOINERS = {"\u200c": "U+200C", "\u200d": "U+200D", "\u00ad": "U+00AD"}
PLACEHOLDER = re.compile(r"\{@?[A-Za-z_][A-Za-z0-9_]*\}")
# A Latin word: starts with a letter, may hold digits and inner "-", "." and "'" (Wi-Fi, V-Mode, macOS).
LATIN_WORD = re.compile(r"[A-Za-z\u00c0-\u024f][A-Za-z0-9\u00c0-\u024f.'\-]*")
# Character-name prefixes whose first word is not the script's name.
NAME_PREFIXES = [("CJK ", "Han"), ("IDEOGRAPHIC ", "Han"), ("KATAKANA-HIRAGANA ", "Kana"),
                 ("HALFWIDTH KATAKANA", "Katakana"), ("FULLWIDTH LATIN", "Latin"), ("MODIFIER LETTER", None)]


def script_of(ch):
    """The script of a letter by its character name; None for what is not a letter of a script."""
    if not unicodedata.category(ch).startswith("L"):
        return None  # marks count with their base letter; digits and punctuation are not letters
    name = unicodedata.name(ch, "")
    for prefix, script in NAME_PREFIXES:
        if name.startswith(prefix):
            return script
    return name.split(" ")[0].capitalize() if name else "Unknown"


def read_shared_keys():
    keys = []
    with open(os.path.join(DATA, "keys.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#") or line.startswith("@"):
                continue
            name = re.match(r"[^\s(]+", line).group(0)
            if not line.endswith("base-only"):
                keys.append(name)
    return keys


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def fill(template, args):
    """A template with its {name} parameters replaced by the given texts (build values left alone)."""
    return re.sub(r"\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: str(args.get(m.group(1), m.group(0))), template)


def check_table(tag, texts, english, rules, shared):
    """Every fault of one table against its rules, as lines naming the key."""
    faults = []
    where = f"{tag}.json"

    def fault(key, what):
        faults.append(f"{where}: {key}: {what}" if key else f"{where}: {what}")

    unknown = set(rules) - RULE_FIELDS
    if unknown:
        fault(None, f"rules name unknown fields {sorted(unknown)}")
    if rules.get("locale") != tag:
        fault(None, f"rules are for {rules.get('locale')!r}")
    scripts = set(rules.get("scripts") or [])
    if not scripts:
        fault(None, "rules name no script")
    if scripts & {"Hiragana", "Katakana"}:
        scripts.add("Kana")
    latin_terms = set(rules.get("latinTerms", []))
    same = set(rules.get("sameAsEnglish", []))
    mixed = set(rules.get("mixedScriptKeys", []))
    native_digits = bool(rules.get("nativeDigits", False))
    joiners = set(rules.get("joiners", []))
    shared_set = set(shared)
    for field in ("sameAsEnglish", "mixedScriptKeys"):
        for key in rules.get(field, []):
            if key not in shared_set:
                fault(key, f"named in {field} but not a key of the table")
    for j in joiners - set(JOINERS):
        fault(None, f"joiners lists {j!r}, which is not a joiner or soft hyphen")

    for key in shared:
        text = texts.get(key)
        if not isinstance(text, str) or not text:
            fault(key, "no text")
            continue
        if key in same and text != english[key]:
            fault(key, "must carry the English text unchanged")
        if key not in same and text == english[key]:
            fault(key, "is the English text; translate it or list it in sameAsEnglish")
        for j, code in JOINERS.items():
            if j in text and j not in joiners:
                fault(key, f"holds {code}, which this locale's texts do not use")
        words = PLACEHOLDER.sub(" ", text)
        if key not in mixed:
            foreign = sorted({script_of(c) for c in words} - {None} - scripts - {"Latin"})
            if foreign:
                fault(key, f"holds letters of {', '.join(foreign)}")
            if "Latin" not in scripts:
                for w in LATIN_WORD.findall(words):
                    w = w.rstrip(".-'")
                    if w not in latin_terms:
                        fault(key, f"holds the Latin word {w!r}, which is not a kept term of this locale")
        if not native_digits:
            digits = sorted({c for c in words if unicodedata.category(c) == "Nd" and not ("0" <= c <= "9")})
            if digits:
                fault(key, f"holds the digits {''.join(digits)}; this locale writes ASCII digits")

    # English left in the table: in a table of another script every English word it holds, in a
    # Latin table a text that is the English one. Kept: the words of KEPT_WORDS, the locale's own
    # "keptWords" (loanwords its texts keep, and words it spells as English does) and the texts of
    # "keptEnglish" (texts stated as they stand, the device's own folder names).
    vocabulary = english_vocabulary(english)
    kept_words = {w.lower() for w in rules.get("keptWords", [])}
    kept_english = set(rules.get("keptEnglish", []))
    for key in kept_english - shared_set:
        fault(key, "named in keptEnglish but not a key of the table")
    for key in shared:
        text = texts.get(key)
        if not isinstance(text, str) or key in kept_english or key.startswith("languages.name."):
            continue
        if "Latin" in scripts and text != english[key]:
            continue
        left = english_words_left(text, vocabulary, kept_words)
        if left:
            fault(key, f"holds the English word(s) {', '.join(repr(w) for w in left)}: translate them, "
                       "or list them in keptWords or the text in keptEnglish")

    def scope(rule):
        """The keys a rule applies to: its "keys", or every key but its "exceptKeys"."""
        if "keys" in rule:
            return rule["keys"]
        excluded = set(rule.get("exceptKeys", []))
        for key in excluded - shared_set:
            fault(key, "named in exceptKeys but not a key of the table")
        return [k for k in shared if k not in excluded]

    for rule in rules.get("require", []):
        pattern = re.compile(rule["pattern"])
        for key in scope(rule):
            if key not in texts:
                fault(key, f"required by {rule['pattern']!r} but not in the table")
            elif not pattern.search(texts[key]):
                fault(key, f"must match {rule['pattern']!r} ({rule.get('why', '')})")
    for rule in rules.get("forbid", []):
        pattern = re.compile(rule["pattern"])
        for key in scope(rule):
            if key in texts and pattern.search(texts[key]):
                fault(key, f"must not match {rule['pattern']!r} ({rule.get('why', '')})")
    for example in rules.get("examples", []):
        key = example.get("key")
        if key not in texts:
            if key not in shared_set:
                fault(key, "example names a key the table does not carry")
            continue
        got = fill(texts[key], example.get("args", {}))
        if "{@" not in got and got != example.get("text"):
            fault(key, f"example gives {got!r}, expected {example.get('text')!r}")
    return faults


def check_all():
    shared = read_shared_keys()
    english = load(os.path.join(DATA, "en.json"))["texts"]
    tables = sorted(f[:-5] for f in os.listdir(DATA) if f.endswith(".json") and f != "en.json")
    rules = sorted(f[:-5] for f in os.listdir(RULES) if f.endswith(".json")) if os.path.isdir(RULES) else []
    faults = []
    for tag in sorted(set(tables) - set(rules)):
        faults.append(f"{tag}.json: no rules file locale_rules/{tag}.json")
    for tag in sorted(set(rules) - set(tables)):
        faults.append(f"locale_rules/{tag}.json: no table {tag}.json")
    for tag in sorted(set(tables) & set(rules)):
        texts = load(os.path.join(DATA, f"{tag}.json"))["texts"]
        faults += check_table(tag, texts, english, load(os.path.join(RULES, f"{tag}.json")), shared)
    return tables, faults


class LocaleTables(unittest.TestCase):
    def test_every_table_holds_to_its_rules(self):
        _, faults = check_all()
        self.assertEqual(faults, [], "\n" + "\n".join(faults))


class TheCheckItself(unittest.TestCase):
    """The check finds what it is for, on a small Cyrillic fixture."""

    SHARED = ["a.plain", "a.name", "a.param", "a.kept"]
    ENGLISH = {"a.plain": "Open settings", "a.name": "Lintra", "a.param": "about {minutes} min",
               "a.kept": "Scan the QR code"}
    GOOD = {"a.plain": "Открыть настройки", "a.name": "Lintra", "a.param": "около {minutes} мин",
            "a.kept": "Сканируйте QR-код"}
    RULES = {"locale": "ru", "scripts": ["Cyrillic"], "latinTerms": ["Lintra", "QR"],
             "sameAsEnglish": ["a.name"],
             "examples": [{"key": "a.param", "args": {"minutes": "5"}, "text": "около 5 мин"}]}

    def faults(self, texts=None, **rules):
        merged = {**self.RULES, **rules}
        return check_table("ru", {**self.GOOD, **(texts or {})}, self.ENGLISH, merged, self.SHARED)

    def test_a_sound_table_passes(self):
        self.assertEqual(self.faults(), [])

    def test_each_fault_is_named_with_its_key(self):
        cases = [
            ({"a.plain": "Open settings"}, {}, "a.plain: is the English text"),
            ({"a.name": "Линтра"}, {}, "a.name: must carry the English text unchanged"),
            ({"a.kept": "Сканируйте QR-code"}, {}, "a.kept: holds the Latin word 'QR-code'"),
            ({"a.plain": "Открыть Settings"}, {}, "a.plain: holds the Latin word 'Settings'"),
            ({"a.plain": "Открыть ρυθμίσεις"}, {}, "a.plain: holds letters of Greek"),
            ({"a.plain": "Открыть настройки ٣"}, {}, "a.plain: holds the digits ٣"),
            ({"a.plain": "Откры\u00adть"}, {}, "a.plain: holds U+00AD"),
            ({"a.param": "около {minutes} минут"}, {}, "a.param: example gives 'около 5 минут'"),
            ({}, {"forbid": [{"pattern": "ь", "why": "x"}]}, "a.plain: must not match"),
            ({}, {"require": [{"keys": ["a.kept"], "pattern": "QR\u2011", "why": "x"}]}, "a.kept: must match"),
            ({}, {"forbid": [{"exceptKeys": ["a.plain"], "pattern": "Сканир", "why": "x"}]}, "a.kept: must not match"),
            ({}, {"sameAsEnglish": ["a.name", "a.nope"]}, "a.nope: named in sameAsEnglish"),
            ({}, {"colour": "red"}, "unknown fields ['colour']"),
            ({"a.plain": "Открыть Settings"}, {"latinTerms": ["Settings"]}, "a.plain: holds the English word(s) 'Settings'"),
            ({"a.kept": "Сканируйте QR code"}, {"latinTerms": ["QR", "code"]}, "a.kept: holds the English word(s) 'code'"),
            ({}, {"keptEnglish": ["a.nope"]}, "a.nope: named in keptEnglish"),
        ]
        for texts, rules, expected in cases:
            with self.subTest(expected=expected):
                found = self.faults(texts, **rules)
                self.assertTrue(any(expected in f for f in found), found)

    def test_allowances_of_the_rules(self):
        self.assertEqual(self.faults({"a.plain": "Откры\u00adть"}, joiners=["\u00ad"]), [])
        self.assertEqual(self.faults({"a.plain": "Открыть ٣"}, nativeDigits=True), [])
        self.assertEqual(self.faults({"a.plain": "Открыть ελληνικά"}, mixedScriptKeys=["a.plain"]), [])
        self.assertEqual(self.faults(forbid=[{"exceptKeys": ["a.kept"], "pattern": "Сканир"}]), [])
        # A kept term at the end of a sentence keeps its full stop out of the word.
        self.assertEqual(self.faults({"a.kept": "Сканируйте QR."}), [])

    def test_english_words_are_kept_only_where_the_rules_keep_them(self):
        cyrillic = {"locale": "ru", "scripts": ["Cyrillic"], "latinTerms": ["Lintra", "QR", "Settings"],
                    "sameAsEnglish": ["a.name"]}
        latin = {"locale": "sv", "scripts": ["Latin"], "sameAsEnglish": ["a.name", "a.plain"]}
        swedish = {"a.name": "Lintra", "a.param": "om {minutes} min", "a.kept": "Skanna QR-koden"}
        cases = [
            # (rules, table, extra rules) -> the English words found in a.plain
            (cyrillic, {**self.GOOD, "a.plain": "Открыть Settings"}, {}, "'Settings'"),
            (cyrillic, {**self.GOOD, "a.plain": "Открыть Settings"}, {"keptWords": ["settings"]}, None),
            (cyrillic, {**self.GOOD, "a.plain": "Открыть Settings"}, {"keptEnglish": ["a.plain"]}, None),
            (cyrillic, {**self.GOOD, "a.plain": "Открыть Lintra"}, {}, None),
            # A Latin table's own words are not read as English; its English text is.
            (latin, {**swedish, "a.plain": "Öppna Settings"}, {"sameAsEnglish": ["a.name"]}, None),
            (latin, {**swedish, "a.plain": "Open settings"}, {}, "'Open', 'settings'"),
            (latin, {**swedish, "a.plain": "Open settings"}, {"keptWords": ["Open", "SETTINGS"]}, None),
        ]
        for rules, table, extra, words in cases:
            with self.subTest(table=table["a.plain"], extra=extra):
                found = [f.split(": translate")[0] for f in
                         check_table(rules["locale"], table, self.ENGLISH, {**rules, **extra}, self.SHARED)]
                expected = [f"{rules['locale']}.json: a.plain: holds the English word(s) {words}"] if words else []
                self.assertEqual(found, expected)

    def test_scripts_by_character(self):
        cases = [("a", "Latin"), ("é", "Latin"), ("ж", "Cyrillic"), ("ש", "Hebrew"), ("ك", "Arabic"),
                 ("漢", "Han"), ("ー", "Kana"), ("カ", "Katakana"), ("ひ", "Hiragana"), ("한", "Hangul"),
                 ("क", "Devanagari"), ("\u0301", None), ("5", None), ("ʼ", None), ("ა", "Georgian")]
        for ch, script in cases:
            with self.subTest(ch=ch):
                self.assertEqual(script_of(ch), script)

    def test_a_table_without_rules_is_a_fault(self):
        global DATA, RULES
        saved = DATA, RULES
        with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as rules:
            for name in ("keys.txt", "en.json"):
                with open(os.path.join(saved[0], name), encoding="utf-8") as src, \
                        open(os.path.join(data, name), "w", encoding="utf-8") as dst:
                    dst.write(src.read())
            with open(os.path.join(data, "xx.json"), "w", encoding="utf-8") as f:
                json.dump({"locale": "xx", "texts": {}}, f)
            with open(os.path.join(rules, "yy.json"), "w", encoding="utf-8") as f:
                json.dump({"locale": "yy"}, f)
            DATA, RULES = data, rules
            try:
                _, faults = check_all()
            finally:
                DATA, RULES = saved
        self.assertIn("xx.json: no rules file locale_rules/xx.json", faults)
        self.assertIn("locale_rules/yy.json: no table yy.json", faults)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] in ("-v", "--unittest"):
        unittest.main(argv=[sys.argv[0], "-v"])
    tables, found = check_all()
    for line in found:
        print(line)
    print(f"{len(tables)} table(s), {len(found)} fault(s)")
    sys.exit(1 if found else 0)
