#!/usr/bin/env python3
"""Build tool: cuts the faces of the cut-face list from the installed system faces, each holding
only the letters of its text under a family name of its own, and writes the table the application
checks each file against (length and BLAKE2b-256) before it loads it. A face whose system face is
not installed is left out, told once; the table then lists the others.

  font_cut.py <cut_faces.json> <system fonts folder> <output folder> <table.cpp> [<licence file>]
"""
import hashlib
import json
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def find_file(root, name):
    for folder, _, files in os.walk(root):
        if name in files:
            return os.path.join(folder, name)
    return None


def open_face(path, family, weight):
    # A collection holds several faces; the one asked for is known by its family and weight.
    count = 1
    with open(path, "rb") as f:
        if f.read(4) == b"ttcf":
            f.seek(8)
            count = int.from_bytes(f.read(4), "big")
    for index in range(count):
        font = TTFont(path, fontNumber=index if count > 1 else -1, lazy=True, recalcTimestamp=False)
        if font["name"].getDebugName(1) == family and font["OS/2"].usWeightClass == weight:
            return TTFont(path, fontNumber=index if count > 1 else -1, recalcTimestamp=False)
    return None


def rename(font, family):
    style = font["name"].getDebugName(2) or "Regular"
    postscript = family.replace(" ", "") + "-" + style.replace(" ", "")
    names = font["name"]
    # The source's names in other languages and its typographic family would name it as the system face.
    names.names = [n for n in names.names if n.nameID not in (1, 2, 3, 4, 6, 16, 17)]
    for name_id, value in ((1, family), (2, style), (3, postscript), (4, family + " " + style), (6, postscript)):
        names.setName(value, name_id, 3, 1, 0x409)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        for key, value in (("FamilyName", family), ("FullName", family + " " + style)):
            if hasattr(top, key):
                setattr(top, key, value)


def cut(face, fonts_root, out_dir):
    source = face["from"]
    path = find_file(fonts_root, source["file"])
    font = open_face(path, source["family"], source["weight"]) if path else None
    if font is None:
        print(f"font_cut: no {source['family']} {source['weight']} in {source['file']} below {fonts_root}; "
              f"{face['family']} is left out", file=sys.stderr)
        return None
    options = subset.Options()
    # Language-dependent forms would draw the letters in another language's forms under some
    # desktop languages: each face keeps the forms of the face it is cut from.
    options.layout_features = [f for f in options.layout_features if f != "locl"]
    options.name_IDs = ["*"]
    options.name_languages = [0x409]
    options.notdef_outline = True
    options.recalc_timestamp = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=face["text"])
    subsetter.subset(font)
    rename(font, face["family"])
    target = os.path.join(out_dir, face["file"])
    os.makedirs(os.path.dirname(target), exist_ok=True)
    font.save(target + ".part")
    os.replace(target + ".part", target)
    with open(target, "rb") as f:
        data = f.read()
    return len(data), hashlib.blake2b(data, digest_size=32).hexdigest()


def cpp_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    catalog, fonts_root, out_dir, table = sys.argv[1:5]
    with open(catalog, encoding="utf-8") as f:
        faces = json.load(f)["faces"]
    rows = []
    for face in faces:
        if ".." in face["file"].split("/") or face["file"].startswith("/"):
            sys.exit(f"font_cut: unsafe file path {face['file']}")
        try:
            made = cut(face, fonts_root, out_dir)
        except Exception as e:  # a system face the cutter cannot read: its text draws as before
            print(f"font_cut: {face['family']} could not be cut ({e}); it is left out", file=sys.stderr)
            made = None
        if made:
            rows.append(f"    {{u{cpp_string(face['family'])}, u{cpp_string(face['text'])}, "
                        f"{cpp_string(face['file'])}, {cpp_string(made[1])}, {made[0]}}},\n")
    if len(sys.argv) == 6 and rows and os.path.isfile(sys.argv[5]):
        # The faces' licence, beside them as every shipped face's is.
        shutil.copyfile(sys.argv[5], os.path.join(out_dir, os.path.dirname(faces[0]["file"]), "LICENSE"))
    text = ("// Made by font_cut.py from the cut-face list and the installed system faces.\n"
            "#include \"app/infrastructure/fonts/cut_faces.h\"\n\n"
            "namespace lintra {\n\n"
            "const std::vector<CutFace>& cutFaces() {\n"
            "    static const std::vector<CutFace> faces{\n" + "".join(rows) +
            "    };\n    return faces;\n}\n\n}  // namespace lintra\n")
    os.makedirs(os.path.dirname(os.path.abspath(table)), exist_ok=True)
    with open(table + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(table + ".part", table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
