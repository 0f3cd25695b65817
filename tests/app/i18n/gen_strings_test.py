"""The interface-text data check: every fault in a locale table fails the build with a clear line."""

import contextlib
import importlib.util
import io
import json
import os
import shutil
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
GENERATOR = os.environ.get("LINTRA_I18N_GENERATOR", os.path.join(ROOT, "scripts", "i18n", "gen_strings.py"))
DATA = os.environ.get("LINTRA_I18N_DATA", os.path.join(ROOT, "app", "i18n", "data"))
VALUES = ["--value", "passSiteHost=pass.example.invalid", "--value", "supportContact=help@example.invalid",
          "--value", "privacyPolicyUrl=https://example.invalid/privacy"]

module_info = importlib.util.spec_from_file_location("gen_strings", GENERATOR)
gen = importlib.util.module_from_spec(module_info)
module_info.loader.exec_module(gen)


def run(data_dir, *extra):
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        code = gen.main(["--data-dir", data_dir, *VALUES, *extra])
    return code, err.getvalue()


def shared_keys():
    errors = []
    keys = gen.read_keys(os.path.join(DATA, "keys.txt"), errors)
    assert not errors, errors
    return [k for k in keys if k.shared]


class DataCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        for f in ("keys.txt", "locales.txt", "en.json"):
            shutil.copy(os.path.join(DATA, f), self.dir)
        with open(os.path.join(DATA, "en.json"), encoding="utf-8") as f:
            self.english = json.load(f)["texts"]
        # A complete table: every shared key, here with the English texts.
        self.table = {k.name: self.english[k.name] for k in shared_keys()}

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, tag, texts, locale=None):
        with open(os.path.join(self.dir, f"{tag}.json"), "w", encoding="utf-8") as f:
            json.dump({"locale": locale or tag, "texts": texts}, f, ensure_ascii=False)

    def assertFault(self, *fragments):
        code, err = run(self.dir)
        self.assertEqual(code, 1, err)
        for fragment in fragments:
            self.assertIn(fragment, err)
        return err

    def test_the_project_data_passes(self):
        code, err = run(DATA)
        self.assertEqual(code, 0, err)

    def test_a_complete_table_passes(self):
        self.write("pt-BR", self.table)
        code, err = run(self.dir)
        self.assertEqual(code, 0, err)

    def test_every_table_carries_the_478_shared_keys(self):
        self.assertEqual(len(self.table), 478)
        self.assertEqual(sum(1 for k in shared_keys() if k.params), 44)

    def test_a_missing_key_fails(self):
        del self.table["settings.row.uiLanguage"]
        self.write("de", self.table)
        self.assertFault("de.json: missing key settings.row.uiLanguage")

    def test_a_misspelt_key_fails_and_names_the_likely_one(self):
        self.table["settings.row.uiLanguag"] = self.table.pop("settings.row.uiLanguage")
        self.write("de", self.table)
        self.assertFault("unknown key settings.row.uiLanguag (did you mean settings.row.uiLanguage?)",
                         "missing key settings.row.uiLanguage")

    def test_a_key_in_another_case_fails(self):
        self.table["Settings.row.uiLanguage"] = "x"
        self.write("de", self.table)
        self.assertFault("unknown key Settings.row.uiLanguage")

    def test_a_base_only_key_in_a_locale_table_fails(self):
        self.table["settings.console.title"] = "Konsole"
        self.write("de", self.table)
        self.assertFault("settings.console.title is answered by the English table in every locale")

    def test_a_wrong_parameter_set_fails(self):
        self.table["errors.waitMinutes"] = "etwa {minuten} Minuten"
        self.table["settings.value.version"] = "Version {version}"
        self.table["settings.row.uiLanguage"] = "Sprache {n}"
        self.write("de", self.table)
        self.assertFault("errors.waitMinutes must use each of its parameters (minutes) exactly once; it uses minuten",
                         "settings.value.version must use each of its parameters (build, version) exactly once",
                         "settings.row.uiLanguage must use each of its parameters (none) exactly once; it uses n")

    def test_a_parameter_used_twice_fails(self):
        self.table["errors.waitHours"] = "{hours} Stunden ({hours})"
        self.write("de", self.table)
        self.assertFault("errors.waitHours must use each of its parameters (hours) exactly once; it uses hours, hours")

    def test_arguments_may_stand_in_another_order(self):
        self.table["settings.dataExport.exportedJson"] = "{name}: {count} gespeichert"
        self.write("sw", self.table)
        code, err = run(self.dir)
        self.assertEqual(code, 0, err)

    def test_stray_braces_and_empty_texts_fail(self):
        self.table["contents.unit.db"] = "{dB"
        self.table["contents.unit.seconds"] = "s}"
        self.table["common.button.done"] = ""
        self.write("de", self.table)
        self.assertFault("contents.unit.db: stray '{'", "contents.unit.seconds: stray '}'",
                         "common.button.done needs a non-empty text")

    def test_direction_marks_fail(self):
        self.table["common.button.done"] = "\u200fتم"
        self.write("ar", self.table)
        self.assertFault("common.button.done holds direction marks U+200F")

    def test_the_pass_site_must_stay_in_its_texts(self):
        self.table["auth.deviceManage.modalMessage"] = "Geräte verwalten."
        self.table["common.button.done"] = "Fertig {@passSiteHost}"
        self.write("de", self.table)
        self.assertFault("auth.deviceManage.modalMessage must hold the build values of the English text ({@passSiteHost})",
                         "common.button.done must hold the build values of the English text (none)")

    def test_a_file_must_name_its_own_locale(self):
        self.write("de", self.table, locale="fr")
        self.assertFault("\"locale\" is 'fr', the file name says 'de'")

    def test_a_file_for_no_interface_locale_fails(self):
        self.write("pt-PT", self.table)
        self.assertFault("no interface locale has the tag 'pt-PT'")

    def test_a_key_given_twice_fails(self):
        with open(os.path.join(self.dir, "de.json"), "w", encoding="utf-8") as f:
            f.write('{"locale": "de", "texts": {"common.button.done": "a", "common.button.done": "b"}}')
        self.assertFault("key 'common.button.done' appears twice")

    def test_english_needs_every_key(self):
        english = dict(self.english)
        del english["settings.console.title"]
        self.write("en", english)
        self.assertFault("en.json: missing key settings.console.title")

    def test_the_key_file_is_checked_too(self):
        with open(os.path.join(self.dir, "keys.txt"), "a", encoding="utf-8") as f:
            f.write("settings.row.uiLanguage\nsettings.extra.key(b:int, a:int)\nbad key here\n")
        self.assertFault("settings.row.uiLanguage repeats line", "parameters of settings.extra.key must be distinct "
                         "and in alphabetical order", "cannot read this line")


class Generation(unittest.TestCase):
    def test_writes_the_tree_the_tables_and_the_locales(self):
        out = tempfile.mkdtemp()
        try:
            code, err = run(DATA, "--out-dir", out)
            self.assertEqual(code, 0, err)
            with open(os.path.join(out, "strings_tree.g.h"), encoding="utf-8") as f:
                tree = f.read()
            self.assertIn("QString delete_() const;", tree)  # keys named after C++ keywords
            self.assertIn("struct ValueRangeArgs { TextArg max; TextArg min; };", tree)
            self.assertNotIn("class SettingsDeviceInfo", tree)  # flat lookup only
            with open(os.path.join(out, "strings_data.g.cpp"), encoding="utf-8") as f:
                data = f.read()
            self.assertIn("pass.example.invalid", data)
            self.assertNotIn("{@", data)
            with open(os.path.join(out, "app_locales.g.inc"), encoding="utf-8") as f:
                locales = f.read()
            self.assertIn('LINTRA_APP_LOCALE(zhTw, 70, "zh", "", "TW", "zh-TW")', locales)
        finally:
            shutil.rmtree(out)


if __name__ == "__main__":
    unittest.main()
