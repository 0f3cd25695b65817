#!/usr/bin/env python3
"""Puts the font files that the font catalog marks as shipped into a folder, each checked
against the catalog's length and SHA-256 digest. A file that differs is refused: it is not
written, and the run fails naming it. Files already present and matching are left alone."""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import time


def digest(data):
    return hashlib.sha256(data).hexdigest()


def matches(data, entry):
    return len(data) == entry["length"] and digest(data) == entry["sha256"]


def safe_relative(path):
    parts = path.split("/")
    return bool(path) and not path.startswith("/") and "\\" not in path and all(p not in ("", ".", "..") for p in parts)


def pack(spec, into):
    # The registry is reached over the network: try a few times before giving up.
    for attempt in range(3):
        run = subprocess.run(["npm", "pack", "--silent", "--pack-destination", into, spec],
                             capture_output=True, text=True)
        if run.returncode == 0 and run.stdout.strip():
            return os.path.join(into, run.stdout.strip().splitlines()[-1])
        time.sleep(2 * (attempt + 1))
    raise RuntimeError(f"npm pack {spec} failed: {run.stderr.strip()}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--catalog", required=True)
    ap.add_argument("--dest", required=True)
    args = ap.parse_args()

    with open(args.catalog, encoding="utf-8") as f:
        entries = [e for e in json.load(f)["fonts"] if e.get("package") and e.get("path")]
    wanted = {}
    for e in entries:
        if not safe_relative(e["file"]) or not safe_relative(e["path"]):
            sys.exit(f"font catalog: unsafe path in entry for {e['family']}")
        target = os.path.join(args.dest, e["file"])
        try:
            with open(target, "rb") as f:
                if matches(f.read(), e):
                    continue
        except OSError:
            pass
        wanted.setdefault(e["package"], []).append(e)
    if not wanted:
        return 0

    refused = []
    with tempfile.TemporaryDirectory() as tmp:
        for spec, files in wanted.items():
            archive = pack(spec, tmp)
            with tarfile.open(archive) as tar:
                folder = os.path.join(args.dest, files[0]["file"].split("/")[0])
                os.makedirs(folder, exist_ok=True)
                try:
                    licence = tar.extractfile("package/LICENSE").read()
                    with open(os.path.join(folder, "LICENSE"), "wb") as out:
                        out.write(licence)
                except KeyError:
                    refused.append(f"{spec}: no licence file")
                    continue
                for e in files:
                    try:
                        data = tar.extractfile("package/" + e["path"]).read()
                    except KeyError:
                        refused.append(f"{spec}: no {e['path']}")
                        continue
                    if not matches(data, e):
                        refused.append(f"{spec}/{e['path']}: length {len(data)} sha256 {digest(data)} "
                                       f"differs from the catalog's {e['length']} {e['sha256']}")
                        continue
                    target = os.path.join(args.dest, e["file"])
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with open(target + ".part", "wb") as out:
                        out.write(data)
                    os.replace(target + ".part", target)
                    print(f"font: {e['file']}")
    for r in refused:
        print(f"font refused: {r}", file=sys.stderr)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
