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
         {"app/features/x/a.cpp": '#include "tests/support/s.h"\n', "tests/support/s.h": ""},
         ["app/features/x/a.cpp:1"]),
    Case("an angle-bracket include runs up",
         {"app/domain/x/a.cpp": "#include <app/features/y/b.h>\n", "app/features/y/b.h": ""},
         ["app/domain/x/a.cpp:1"]),
    Case("a spaced angle-bracket include of a file that is not there yet",
         {"app/features/x/a.cpp": "#include <vector>\n#  include <app/main/b.h>\n"},
         ["app/features/x/a.cpp:2"]),
    Case("the product includes the tests the angle way",
         {"app/main/m.cpp": "#include <tests/support/s.h>\n", "tests/support/s.h": ""},
         ["app/main/m.cpp:1"]),
    Case("a test includes a bench",
         {"tests/x/t.cpp": '#include "bench/b.h"\n', "bench/b.h": ""},
         ["tests/x/t.cpp:1"]),
    Case("an unresolved include of a generated header above",
         {"app/features/x/a.cpp": '#include "app/main/gen.g.h"\n'},
         ["app/features/x/a.cpp:1"]),
    Case("a quoted include climbs out of its folder and up",
         {"app/features/x/a.cpp": '#include "../../main/b.h"\n', "app/main/b.h": ""},
         ["app/features/x/a.cpp:1"]),
    Case("across to another folder of the same floor",
         {"app/domain/x/a.cpp": '#include "native/y.h"\n', "native/y.h": ""},
         ["app/domain/x/a.cpp:1"]),
    Case("an included table is read",
         {"app/domain/x/t.inc": '\n#include "app/features/y/b.h"\n', "app/features/y/b.h": ""},
         ["app/domain/x/t.inc:2"]),
    Case("an included template body is read",
         {"platform/x/t.ipp": '#include "media_engine/y.h"\n', "media_engine/y.h": ""},
         ["platform/x/t.ipp:1"]),
    Case("a QML file imports a module above",
         {**SHELL_MODULE, "app/features/x/X.qml": "import QtQuick\nimport Lintra.Shell\n"},
         ["app/features/x/X.qml:2"]),
    Case("a QML import with a version and a name",
         {**SHELL_MODULE, "app/design/d/D.qml": "import QtQuick 2.15\n  import Lintra.Shell 1.0 as Shell\n"},
         ["app/design/d/D.qml:2"]),
    Case("a QML import of a module the tree does not declare",
         {**DESIGN_MODULE, "app/features/x/X.qml": "import Lintra.Designs\n"},
         ["app/features/x/X.qml:1"]),
    Case("sources in no folder of the floors",
         {"app/loose.cpp": "", "tools/t.h": "", "app/Stray.qml": "", "scripts/fine.py": ""},
         ["app/loose.cpp", "app/Stray.qml", "tools/t.h"]),
]

LET_THROUGH = [
    Case("system and library headers, and one that leaves the tree",
         {"app/features/x/a.cpp": "#include <QString>\n#include <vector>\n#include <nlohmann/json.hpp>\n"
                                  '#include "gtest/gtest.h"\n#include "../../../../outside.h"\n'}, []),
    Case("a header beside the file",
         {"app/features/x/a.cpp": '#include "beside.h"\n', "app/features/x/beside.h": ""}, []),
    Case("a bench uses the tests' support",
         {"bench/b.cpp": '#include "tests/support/s.h"\n', "tests/support/s.h": ""}, []),
    Case("a test includes the top of the product",
         {"tests/app/t.cpp": "#include <app/main/boot.h>\n", "app/main/boot.h": ""}, []),
    Case("includes in comments",
         {"app/features/x/a.cpp": '// #include "tests/x.h"\n/* #include <app/main/b.h> */\n'}, []),
    Case("a generated header of the file's own folder",
         {"app/i18n/strings.h": '#include "app/i18n/strings_tree.g.h"\n'}, []),
    Case("QML imports going down",
         {**DESIGN_MODULE, **SHELL_MODULE,
          "app/app_shell/Shell.qml": "import QtQuick\nimport Lintra.Design 1.0 as D\nimport Lintra.Design.Ink\n"}, []),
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
            write_tree(root, {".gitignore": "app/features/x/generated/\n", "app/main/b.h": ""})
            git(root, "init", "-q")
            git(root, "add", "-A")
            write_tree(root, {"app/features/x/generated/g.cpp": '#include "app/main/b.h"\n'})
            self.assertEqual(run_check(root).returncode, 0)
            write_tree(root, {"app/features/x/new.cpp": '#include "app/main/b.h"\n'})
            run = run_check(root)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(places(run.stdout), ["app/features/x/new.cpp:1"])

    def test_a_tree_outside_git_is_still_read(self):
        run = check_tree({"app/features/x/a.cpp": "#include <app/main/b.h>\n", "app/loose.h": ""}, added=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(places(run.stdout), ["app/features/x/a.cpp:1", "app/loose.h"])

    def test_the_drawing_of_a_room(self):
        tree = {"platform/a/x.h": '#include "platform/b/y.h"\n#include "platform/b/z.h"\n',
                "platform/b/y.h": "", "platform/b/z.h": "", "platform/c/w.h": '#include "platform/a/x.h"\n'}
        run = check_tree(tree, "--room", "platform")
        self.assertIn("    a -> b (2)\n    c -> a (1)\n", run.stdout)
        self.assertIn("no cycle among them", run.stdout)

        tree["platform/b/y.h"] = '#include "platform/c/w.h"\n'
        run = check_tree(tree, "--room", "platform/")
        self.assertIn("platform/: its folders a, b, c use each other in a cycle", run.stdout)
        for edge in ("platform/a/x.h:1", "platform/a/x.h:2", "platform/b/y.h:1", "platform/c/w.h:1"):
            self.assertIn(f"    {edge}: includes", run.stdout)


if __name__ == "__main__":
    unittest.main()
