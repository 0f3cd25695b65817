"""The layer check run on tiny trees: the lines it must refuse, each at the place it names, and the
lines it must let through."""

import collections
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.environ.get("LINTRA_CHECK_LAYERS") or str(
    pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py")

# A case's tree (path -> text) and the places the check must report, no more and no fewer.
Case = collections.namedtuple("Case", "what files places")

SHELL_MODULE = {"app/app_shell/CMakeLists.txt": "qt_add_qml_module(app_shell_qml\n  URI Lintra.Shell\n  VERSION 1.0)\n"}
DESIGN_MODULE = {"app/design/qml/CMakeLists.txt": "qt_add_qml_module(app_design_qml\n  URI Lintra.Design\n)\n",
                 "app/design/ink/CMakeLists.txt": "qt_add_qml_module(app_design_ink_qml URI Lintra.Design.Ink)\n"}

REFUSED = [
    Case("a product file includes the tests' support",
         {"app/features/speech/a.cpp": '#include "tests/support/s.h"\n', "tests/support/s.h": ""},
         ["app/features/speech/a.cpp:1"]),
    Case("an angle-bracket include runs up",
         {"app/domain/x/a.cpp": "#include <app/features/audio/b.h>\n", "app/features/audio/b.h": ""},
         ["app/domain/x/a.cpp:1"]),
    Case("a spaced angle-bracket include of a file that is not there yet",
         {"app/features/speech/a.cpp": "#include <vector>\n#  include <app/main/b.h>\n"},
         ["app/features/speech/a.cpp:2"]),
    Case("the product includes the tests the angle way",
         {"app/main/m.cpp": "#include <tests/support/s.h>\n", "tests/support/s.h": ""},
         ["app/main/m.cpp:1"]),
    Case("a test includes a bench",
         {"tests/x/t.cpp": '#include "bench/b.h"\n', "bench/b.h": ""},
         ["tests/x/t.cpp:1"]),
    Case("an unresolved include of a generated header above",
         {"app/features/speech/a.cpp": '#include "app/main/gen.g.h"\n'},
         ["app/features/speech/a.cpp:1"]),
    Case("a quoted include climbs out of its folder and up",
         {"app/features/speech/a.cpp": '#include "../../main/b.h"\n', "app/main/b.h": ""},
         ["app/features/speech/a.cpp:1"]),
    Case("across to another folder of the same floor",
         {"app/domain/x/a.cpp": '#include "native/y.h"\n', "native/y.h": ""},
         ["app/domain/x/a.cpp:1"]),
    Case("an included table is read",
         {"app/domain/x/t.inc": '\n#include "app/features/audio/b.h"\n', "app/features/audio/b.h": ""},
         ["app/domain/x/t.inc:2"]),
    Case("an included template body is read",
         {"platform/x/t.ipp": '#include "media_engine/y.h"\n', "media_engine/y.h": ""},
         ["platform/x/t.ipp:1"]),
    Case("a QML file imports a module above",
         {**SHELL_MODULE, "app/features/speech/X.qml": "import QtQuick\nimport Lintra.Shell\n"},
         ["app/features/speech/X.qml:2"]),
    Case("a QML import with a version and a name",
         {**SHELL_MODULE, "app/design/scenes/D.qml": "import QtQuick 2.15\n  import Lintra.Shell 1.0 as Shell\n"},
         ["app/design/scenes/D.qml:2"]),
    Case("a QML import of a module the tree does not declare",
         {**DESIGN_MODULE, "app/features/speech/X.qml": "import Lintra.Designs\n"},
         ["app/features/speech/X.qml:1"]),
    Case("sources in no folder of the floors",
         {"app/loose.cpp": "", "tools/t.h": "", "app/Stray.qml": "", "scripts/fine.py": ""},
         ["app/loose.cpp", "app/Stray.qml", "tools/t.h"]),
    Case("a feature includes one of a higher floor of the features",
         {"app/features/settings/s.cpp": '#include "app/features/audio/a.h"\n', "app/features/audio/a.h": ""},
         ["app/features/settings/s.cpp:1"]),
    Case("the looks' values include the design module",
         {"app/design/theme/t.h": '#include "app/design/qml/q.h"\n', "app/design/qml/q.h": ""},
         ["app/design/theme/t.h:1"]),
    Case("the design module imports a module that stands on it",
         {**DESIGN_MODULE, "app/design/qml/Q.qml": "import Lintra.Design.Ink\n"},
         ["app/design/qml/Q.qml:1"]),
    Case("sub-folders and a file on no floor of their room",
         {"app/features/newthing/n.cpp": "", "app/features/newthing/m.h": "", "app/design/posters/P.qml": "",
          "app/features/loose.h": "", "app/features/audio/CMakeLists.txt": ""},
         ["app/features/newthing/", "app/design/posters/", "app/features/loose.h"]),
    Case("an include of a generated header in a sub-folder on no floor",
         {"app/features/audio/a.cpp": '#include "app/features/nowhere/g.g.h"\n'},
         ["app/features/audio/a.cpp:1"]),
    Case("two folders include each other",
         {"platform/a/x.h": '#include "platform/b/y.h"\n',
          "platform/b/y.h": "", "platform/b/y.cpp": '#include <vector>\n#include "platform/a/x.h"\n'},
         ["platform/", "platform/a/x.h:1", "platform/b/y.cpp:2"]),
    Case("a cycle through the files directly in a folder",
         {"bench/window.h": '#include "bench/a/y.h"\n', "bench/a/y.h": "", "bench/a/y.cpp": '#include "bench/window.h"\n'},
         ["bench/", "bench/window.h:1", "bench/a/y.cpp:1"]),
    Case("a cycle between two features of one floor, from their sub-folders",
         {"app/features/session/state/p.h": '#include "app/features/history/h.h"\n', "app/features/history/h.h": "",
          "app/features/history/h.cpp": '#include "app/features/session/state/p.h"\n'},
         ["app/features/", "app/features/session/state/p.h:1", "app/features/history/h.cpp:1"]),
    Case("a cycle closed by a QML import",
         {"app/features/column_chrome/CMakeLists.txt": "qt_add_qml_module(app_column_chrome URI Lintra.ColumnChrome)\n",
          "app/features/column_chrome/c.cpp": '#include "app/features/settings_panel/kit/m.h"\n',
          "app/features/settings_panel/kit/m.h": "",
          "app/features/settings_panel/ui/Row.qml": "import QtQuick\nimport Lintra.ColumnChrome\n"},
         ["app/features/", "app/features/column_chrome/c.cpp:1", "app/features/settings_panel/ui/Row.qml:2"]),
    Case("a library's DEPS runs up",
         {"app/domain/x/CMakeLists.txt": "lintra_add_library(app_x\n  SOURCES x.cpp\n  DEPS lintra_toolkit app_main_core)\n",
          "app/main/CMakeLists.txt": "lintra_add_library(app_main_core SOURCES m.cpp)\n",
          "platform/toolkit/CMakeLists.txt": "lintra_add_library(lintra_toolkit SOURCES t.cpp)\n"},
         ["app/domain/x/CMakeLists.txt:3"]),
    Case("a link read past comments, strings and generator expressions, which are not read",
         {"app/domain/x/CMakeLists.txt": '# lintra_add_library(app_y DEPS app_main_core)\n'
                                         'file(WRITE g.h "#include (\\"a\\"")\n'
                                         "lintra_add_library(app_x SOURCES x.cpp DEPS\n"
                                         "  lintra_toolkit # the scheduler (\n"
                                         "  Qt6::Core $<$<BOOL:${WITH_MAIN}>:app_main_core>\n"
                                         "  app_main_core)\n",
          "app/main/CMakeLists.txt": "lintra_add_library(app_main_core SOURCES m.cpp)\n",
          "platform/toolkit/CMakeLists.txt": "lintra_add_library(lintra_toolkit SOURCES t.cpp)\n"},
         ["app/domain/x/CMakeLists.txt:6"]),
    Case("a link up a floor of the features, after the other words of the command",
         {"app/features/settings/CMakeLists.txt": "add_library(app_settings STATIC s.cpp)\n"
                                                  "target_link_libraries(app_settings PRIVATE\n  Qt6::Core app_audio_x)\n",
          "app/features/audio/CMakeLists.txt": "lintra_add_library(app_audio_x SOURCES a.cpp)\n"},
         ["app/features/settings/CMakeLists.txt:3"]),
    Case("links to the archive of a process library and to a QML module's plugin",
         {"native/n/CMakeLists.txt": "lintra_add_library(native_n SOURCES n.cpp DEPS app_storage_archive)\n",
          "app/infrastructure/storage/CMakeLists.txt": "lintra_process_library(app_storage SOURCES s.cpp)\n",
          "app/design/theme/CMakeLists.txt": "lintra_add_library(app_theme SOURCES t.cpp DEPS\n  app_design_inkplugin)\n",
          "app/design/ink/CMakeLists.txt": "qt_add_qml_module(app_design_ink URI Lintra.Design.Ink)\n"},
         ["native/n/CMakeLists.txt:1", "app/design/theme/CMakeLists.txt:2"]),
    Case("a test links a bench's library",
         {"tests/x/CMakeLists.txt": "lintra_add_test(x_test SERIAL SOURCES t.cpp DEPS bench_runs)\n",
          "bench/CMakeLists.txt": "add_library(bench_runs STATIC r.cpp)\n"},
         ["tests/x/CMakeLists.txt:1"]),
    Case("two folders link each other",
         {"platform/a/CMakeLists.txt": "lintra_add_library(lintra_a SOURCES a.cpp DEPS lintra_b)\n",
          "platform/b/CMakeLists.txt": "lintra_add_library(lintra_b SOURCES b.cpp)\ntarget_link_libraries(lintra_b PUBLIC lintra_a)\n"},
         ["platform/", "platform/a/CMakeLists.txt:1", "platform/b/CMakeLists.txt:2"]),
    Case("a cycle deep in the tests",
         {"tests/app/a/x.cpp": '#include "tests/app/b/y.h"\n', "tests/app/b/y.h": "",
          "tests/app/b/z.cpp": '#include "tests/app/a/w.h"\n', "tests/app/a/w.h": ""},
         ["tests/app/", "tests/app/a/x.cpp:1", "tests/app/b/z.cpp:1"]),
]

LET_THROUGH = [
    Case("system and library headers, and one that leaves the tree",
         {"app/features/speech/a.cpp": "#include <QString>\n#include <vector>\n#include <nlohmann/json.hpp>\n"
                                  '#include "gtest/gtest.h"\n#include "../../../../outside.h"\n'}, []),
    Case("a header beside the file",
         {"app/features/speech/a.cpp": '#include "beside.h"\n', "app/features/speech/beside.h": ""}, []),
    Case("a bench uses the tests' support",
         {"bench/b.cpp": '#include "tests/support/s.h"\n', "tests/support/s.h": ""}, []),
    Case("a test includes the top of the product",
         {"tests/app/t.cpp": "#include <app/main/boot.h>\n", "app/main/boot.h": ""}, []),
    Case("includes in comments",
         {"app/features/speech/a.cpp": '// #include "tests/x.h"\n/* #include <app/main/b.h> */\n'}, []),
    Case("a generated header of the file's own folder",
         {"app/i18n/strings.h": '#include "app/i18n/strings_tree.g.h"\n'}, []),
    Case("QML imports going down",
         {**DESIGN_MODULE, **SHELL_MODULE,
          "app/app_shell/Shell.qml": "import QtQuick\nimport Lintra.Design 1.0 as D\nimport Lintra.Design.Ink\n"}, []),
    Case("a feature includes one of a lower floor of the features",
         {"app/features/audio/a.cpp": '#include "app/features/settings/s.h"\n', "app/features/settings/s.h": ""}, []),
    Case("features of one floor, one way",
         {"app/features/session/x.cpp": '#include "app/features/history/h.h"\n', "app/features/history/h.h": "",
          "app/features/history/h.cpp": '#include "app/features/history/h.h"\n'}, []),
    Case("sub-folders of a feature, one way",
         {"app/features/audio/p/x.cpp": '#include "app/features/audio/q/y.h"\n', "app/features/audio/q/y.h": "",
          "app/features/audio/q/y.cpp": '#include "app/features/settings/s.h"\n', "app/features/settings/s.h": ""}, []),
    Case("the design module on the looks' values, and a module on it",
         {**DESIGN_MODULE, "app/design/qml/q.cpp": '#include "app/design/theme/t.h"\n', "app/design/theme/t.h": "",
          "app/design/scenes/S.qml": "import Lintra.Design\n"}, []),
    Case("a QML file imports its own module from a sub-folder",
         {"app/features/settings_panel/ui/CMakeLists.txt": "qt_add_qml_module(p URI Lintra.SettingsPanel)\n",
          "app/features/settings_panel/ui/panel.cpp": '#include "rows/r.h"\n',
          "app/features/settings_panel/ui/rows/r.h": "",
          "app/features/settings_panel/ui/rows/Row.qml": "import Lintra.SettingsPanel\n"}, []),
    Case("a folder's libraries link each other, and a test links what it tests",
         {"app/features/speech/CMakeLists.txt": "lintra_add_library(app_speech_a SOURCES a.cpp)\n"
                                                "lintra_add_library(app_speech SOURCES s.cpp DEPS app_speech_a)\n",
          "tests/app/features/speech/CMakeLists.txt": "lintra_add_test(speech_test SOURCES t.cpp DEPS app_speech)\n"}, []),
]

# The places a report names: "file:line: ..." or "file: ..." (a folder ends in "/").
PLACE = re.compile(r"^\s*([\w./-]*/[\w./-]*(?::\d+)?): ")


def without_git_variables():
    return {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}


def write_tree(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run_check(root, *options):
    return subprocess.run([sys.executable, SCRIPT, "--root", str(root), *options],
                          capture_output=True, text=True, timeout=120, env=without_git_variables())


def git(root, *words):
    subprocess.run(["git", "-C", str(root), *words], check=True, capture_output=True,
                   env=without_git_variables())


def check_tree(files, *options, added=True):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        write_tree(root, files)
        if added:
            git(root, "init", "-q")
            git(root, "add", "-A")
        return run_check(root, *options)


def places(report):
    return sorted({m.group(1) for line in report.splitlines() if (m := PLACE.match(line))})


class LayerCheckCases(unittest.TestCase):
    def test_refused(self):
        for case in REFUSED:
            with self.subTest(case.what):
                run = check_tree(case.files)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertEqual(places(run.stdout), sorted(case.places), run.stdout)

    def test_let_through(self):
        for case in LET_THROUGH:
            with self.subTest(case.what):
                run = check_tree(case.files)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(places(run.stdout), [], run.stdout)

    def test_a_file_not_yet_added_is_read_and_an_ignored_one_is_not(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            write_tree(root, {".gitignore": "app/features/speech/generated/\n", "app/main/b.h": ""})
            git(root, "init", "-q")
            git(root, "add", "-A")
            write_tree(root, {"app/features/speech/generated/g.cpp": '#include "app/main/b.h"\n'})
            self.assertEqual(run_check(root).returncode, 0)
            write_tree(root, {"app/features/speech/new.cpp": '#include "app/main/b.h"\n'})
            run = run_check(root)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(places(run.stdout), ["app/features/speech/new.cpp:1"])

    def test_a_tree_outside_git_is_still_read(self):
        run = check_tree({"app/features/speech/a.cpp": "#include <app/main/b.h>\n", "app/loose.h": ""}, added=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(places(run.stdout), ["app/features/speech/a.cpp:1", "app/loose.h"])

    def test_the_drawings_of_a_room_and_of_the_floors(self):
        tree = {"platform/a/x.h": '#include "platform/b/y.h"\n#include "platform/b/z.h"\n',
                "platform/b/y.h": "", "platform/b/z.h": "", "platform/c/w.h": '#include "platform/a/x.h"\n'}
        run = check_tree(tree, "--room", "platform")
        self.assertIn("    a -> b (2)\n    c -> a (1)\n", run.stdout)
        self.assertIn("no cycle among them", run.stdout)

        run = check_tree({"app/features/audio/a.cpp": '#include "app/features/settings/s.h"\n',
                          "app/features/settings/s.h": ""}, "--floors")
        self.assertIn("app/features/ floor 2: audio speech audio_wiring log_upload\n    audio -> settings (1)\n",
                      run.stdout)
        self.assertIn("app/design/ floor 2: qml\n", run.stdout)

        tree["platform/b/y.h"] = '#include "platform/c/w.h"\n'
        run = check_tree(tree, "--room", "platform/")
        self.assertIn("platform/: its folders a, b, c use each other in a cycle", run.stdout)
        for edge in ("platform/a/x.h:1", "platform/a/x.h:2", "platform/b/y.h:1", "platform/c/w.h:1"):
            self.assertIn(f"    {edge}: includes", run.stdout)


if __name__ == "__main__":
    unittest.main()
