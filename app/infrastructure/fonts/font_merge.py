#!/usr/bin/env python3
"""Build step after font_unpack: merges the subsets of a shipped face (its extended Latin and
Vietnamese letters, catalog entries with a "subset") into that face's unpacked file, and writes the
merged file's length and BLAKE2b-256 digest into the unpacked fonts' table.

The font system keeps one file for a family's style, so a face shipped as several files draws the
letters of one of them only; merged, a word of Polish or Vietnamese is drawn by one face. A subset
is merged only when it has the catalog's length and SHA-256; one that is missing or differs leaves
the face as it was (its texts then fall back to the language's family).

    font_merge.py <catalog.json> <shipped fonts folder> <unpacked fonts folder> <table.cpp>
"""
import hashlib
import io
import json
import os
import re
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont


def verified(path, entry):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if len(data) != entry["length"] or hashlib.sha256(data).hexdigest() != entry["sha256"]:
        print(f"font_merge: {entry['file']} differs from the catalog, not merged", file=sys.stderr)
        return None
    return data


def plain(data):
    """The font as a plain (unpacked) file."""
    font = TTFont(io.BytesIO(data))
    font.flavor = None
    out = io.BytesIO()
    font.save(out)
    out.seek(0)
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: font_merge.py <catalog.json> <shipped fonts folder> <unpacked fonts folder> <table.cpp>")
    catalog, shipped, unpacked, table_path = sys.argv[1:]
    with open(catalog, encoding="utf-8") as f:
        fonts = json.load(f)["fonts"]
    with open(table_path, encoding="utf-8") as f:
        table = f.read()
    row = re.compile(r'\{"([0-9a-f]{64})", "([^"]+)", "([0-9a-f]{64})", (\d+)\}')
    rows = {m.group(1): m for m in row.finditer(table)}

    def face(e):
        return (e["family"], e.get("weight", 400), e.get("italic", False))

    subsets = {}
    for e in fonts:
        if e.get("subset") and e.get("sha256") and ".." not in e["file"]:
            subsets.setdefault(face(e), []).append(e)
    for e in fonts:
        if e.get("subset") or e.get("sha256") not in rows or face(e) not in subsets:
            continue
        target = os.path.join(unpacked, rows[e["sha256"]].group(2))
        parts = [d for d in (verified(os.path.join(shipped, s["file"]), s) for s in subsets[face(e)]) if d]
        base = verified(os.path.join(shipped, e["file"]), e)
        if not parts or not base:
            continue
        try:
            # From the packed files: fontTools reads its own unpacking of them.
            merged = Merger().merge([plain(base)] + [plain(d) for d in parts])
            out = io.BytesIO()
            merged.save(out)
        except Exception as error:  # a face the merger cannot join stays as it was
            print(f"font_merge: {e['file']} not merged: {error}", file=sys.stderr)
            continue
        data = out.getvalue()
        with open(target + ".part", "wb") as f:
            f.write(data)
        os.replace(target + ".part", target)
        old = rows[e["sha256"]]
        new = f'{{"{e["sha256"]}", "{old.group(2)}", "{hashlib.blake2b(data, digest_size=32).hexdigest()}", {len(data)}}}'
        table = table.replace(old.group(0), new)
    with open(table_path + ".part", "w", encoding="utf-8") as f:
        f.write(table)
    os.replace(table_path + ".part", table_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
