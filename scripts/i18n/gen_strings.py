#!/usr/bin/env python3
"""Turns the interface-text data files into the typed text tree and the text tables.

Inputs (one data folder):
  keys.txt      every key in base order, its named parameters and whether locale tables carry it
  locales.txt   the interface locales in their fixed order
  <tag>.json    the texts of one locale ({"locale": tag, "texts": {key: text}}); en.json is required

Every data file is checked against keys.txt; any fault fails the build with one line per fault.
Outputs (with --out-dir): app_locales.g.inc, strings_tree.g.h, strings_tree.g.cpp, strings_data.g.cpp.
"""

import argparse
import difflib
import json
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
KINDS = {"int": "integer", "real": "real", "text": "text", "any": "any"}
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
    "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval",
    "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
    "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
    "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "xor", "xor_eq",
}
# Marks that would change how a paragraph's direction is decided; screens decide it, texts never do.
DIRECTION_MARKS = {0x200E, 0x200F, 0x061C} | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))


class DataError(Exception):
    pass


class Key:
    def __init__(self, name, params, shared, line):
        self.name = name
        self.params = params  # [(name, kind)] in alphabetical order
        self.shared = shared
        self.line = line
        self.typed = True
        parts = name.split(".")
        self.namespace = parts[0]
        if parts[:2] == ["languages", "name"] and len(parts) == 3:
            self.group, self.leaf = None, parts[2]
        elif len(parts) == 2:
            self.group, self.leaf = None, parts[1]
        elif len(parts) == 3:
            self.group, self.leaf = parts[1], parts[2]
        else:
            self.group = self.leaf = None

    @property
    def param_names(self):
        return [p for p, _ in self.params]

    @property
    def is_language_name(self):
        return self.name.startswith("languages.name.")


def read_keys(path, errors):
    keys, flat_only = [], set()
    seen = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            where = f"{path}:{number}"
            if not line or line.startswith("#"):
                continue
            if line.startswith("@flat-only "):
                flat_only.update(line.split()[1:])
                continue
            m = re.fullmatch(r"([A-Za-z0-9_.\-]+)(?:\(([^)]*)\))?(\s+base-only)?", line)
            if not m:
                errors.append(f"{where}: cannot read this line: {line!r}")
                continue
            name, plist, base_only = m.group(1), m.group(2), m.group(3)
            params = []
            if plist is not None:
                for item in plist.split(","):
                    pm = re.fullmatch(r"\s*([A-Za-z_][A-Za-z0-9_]*):(\w+)\s*", item)
                    if not pm or pm.group(2) not in KINDS:
                        errors.append(f"{where}: bad parameter {item.strip()!r} (want name:int|real|text|any)")
                        continue
                    params.append((pm.group(1), pm.group(2)))
                names = [p for p, _ in params]
                if names != sorted(names) or len(set(names)) != len(names):
                    errors.append(f"{where}: parameters of {name} must be distinct and in alphabetical order")
                if not params:
                    errors.append(f"{where}: {name} has an empty parameter list")
            key = Key(name, params, base_only is None, where)
            if key.leaf is None:
                errors.append(f"{where}: {name} is not namespace.key or namespace.group.key")
                continue
            segments = [key.namespace] + ([key.group] if key.group else [])
            if not key.is_language_name:
                segments.append(key.leaf)
            for seg in segments:
                if not IDENT.match(seg):
                    errors.append(f"{where}: {seg!r} in {name} is not an identifier")
            if name in seen:
                errors.append(f"{where}: {name} repeats line {seen[name]}")
                continue
            seen[name] = number
            keys.append(key)
    groups = {f"{k.namespace}.{k.group}" for k in keys if k.group}
    for g in sorted(flat_only - groups):
        errors.append(f"{path}: @flat-only names {g}, which holds no key")
    for k in keys:
        if k.group and f"{k.namespace}.{k.group}" in flat_only:
            k.typed = False
    return keys


def read_locales(path, errors):
    locales = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            member, language, script, country = parts[0], parts[1] if len(parts) > 1 else "", "", ""
            for extra in parts[2:]:
                if extra.startswith("script="):
                    script = extra[7:]
                elif extra.startswith("country="):
                    country = extra[8:]
                else:
                    errors.append(f"{path}:{number}: unknown field {extra!r}")
            if not IDENT.match(member) or not re.fullmatch(r"[a-z]{2,3}", language):
                errors.append(f"{path}:{number}: bad locale line {line!r}")
                continue
            tag = "-".join(p for p in (language, script, country) if p)
            locales.append({"member": member, "language": language, "script": script, "country": country,
                            "tag": tag})
    if not locales or locales[0]["tag"] != "en":
        errors.append(f"{path}: the first locale must be en")
    for field in ("member", "tag"):
        values = [l[field] for l in locales]
        for v in sorted({v for v in values if values.count(v) > 1}):
            errors.append(f"{path}: {field} {v} appears twice")
    return locales


def parse_template(text):
    """Splits a text into literal pieces, {param} and {@buildValue} placeholders."""
    pieces, i, literal = [], 0, []
    while i < len(text):
        c = text[i]
        if c == "{":
            end = text.find("}", i)
            name = text[i + 1:end] if end > 0 else ""
            build = name.startswith("@")
            if end < 0 or not IDENT.match(name[1:] if build else name):
                raise DataError(f"stray '{{' at {i} (placeholders are {{name}}, build values {{@name}})")
            if literal:
                pieces.append(("text", "".join(literal)))
                literal = []
            pieces.append(("build" if build else "param", name[1:] if build else name))
            i = end + 1
        elif c == "}":
            raise DataError(f"stray '}}' at {i}")
        else:
            literal.append(c)
            i += 1
    if literal:
        pieces.append(("text", "".join(literal)))
    return pieces


def load_json(path):
    def no_duplicates(pairs):
        obj = {}
        for k, v in pairs:
            if k in obj:
                raise DataError(f"key {k!r} appears twice")
            obj[k] = v
        return obj

    with open(path, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=no_duplicates)


def check_table(path, tag, data, keys, english_builds, build_values, errors):
    """Returns {key: pieces} of one table, adding a line to errors for every fault."""
    by_name = {k.name: k for k in keys}
    if not isinstance(data, dict) or set(data) != {"locale", "texts"} or not isinstance(data["texts"], dict):
        errors.append(f'{path}: must be an object with exactly "locale" and "texts" (an object)')
        return {}
    if data["locale"] != tag:
        errors.append(f"{path}: \"locale\" is {data['locale']!r}, the file name says {tag!r}")
    expected = [k.name for k in keys if tag == "en" or k.shared]
    texts = data["texts"]
    result = {}
    for name, text in texts.items():
        key = by_name.get(name)
        if key is None or (tag != "en" and not key.shared):
            if key is not None:
                errors.append(f"{path}: {name} is answered by the English table in every locale; remove it")
            else:
                near = difflib.get_close_matches(name, expected, n=1)
                hint = f" (did you mean {near[0]}?)" if near else ""
                errors.append(f"{path}: unknown key {name}{hint}")
            continue
        if not isinstance(text, str) or text == "":
            errors.append(f"{path}: {name} needs a non-empty text")
            continue
        marks = sorted({f"U+{ord(c):04X}" for c in text if ord(c) in DIRECTION_MARKS})
        if marks:
            errors.append(f"{path}: {name} holds direction marks {', '.join(marks)}")
        try:
            pieces = parse_template(text)
        except DataError as e:
            errors.append(f"{path}: {name}: {e}")
            continue
        used = [v for kind, v in pieces if kind == "param"]
        if sorted(used) != key.param_names:
            want = ", ".join(key.param_names) or "none"
            got = ", ".join(sorted(used)) or "none"
            errors.append(f"{path}: {name} must use each of its parameters ({want}) exactly once; it uses {got}")
        builds = sorted(v for kind, v in pieces if kind == "build")
        for b in builds:
            if b not in build_values:
                errors.append(f"{path}: {name} names unknown build value {{@{b}}}")
        if tag != "en" and builds != english_builds.get(name, []):
            want = ", ".join("{@%s}" % b for b in english_builds.get(name, [])) or "none"
            errors.append(f"{path}: {name} must hold the build values of the English text ({want})")
        result[name] = pieces
    missing = [n for n in expected if n not in texts]
    for n in missing:
        errors.append(f"{path}: missing key {n}")
    return result


def resolve(pieces, key, build_values):
    """Literal and parameter pieces with build values filled in and neighbouring literals joined."""
    out = []
    for kind, value in pieces:
        if kind == "build":
            kind, value = "text", build_values.get(value, "")
        if kind == "text":
            if out and out[-1][0] == "text":
                out[-1] = ("text", out[-1][1] + value)
            else:
                out.append(("text", value))
        else:
            out.append(("param", key.param_names.index(value)))
    return [p for p in out if p != ("text", "")]


def u16len(s):
    return len(s.encode("utf-16-le")) // 2


def cpp_u16(s):
    out = []
    for c in s:
        o = ord(c)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif o < 0x20 or o == 0x7F:
            out.append("\\%03o" % o)
        elif o < 0x7F:
            out.append(c)
        elif o <= 0xFFFF:
            out.append("\\u%04X" % o)
        else:
            out.append("\\U%08X" % o)
    return 'u"' + "".join(out) + '"'


def cap(s):
    return s[:1].upper() + s[1:]


def member(s):
    return s + "_" if s in CPP_KEYWORDS else s


def build_tree(keys):
    """Namespaces in order, each with its groups (in order) and its direct keys."""
    tree = {}
    for i, k in enumerate(keys):
        ns = tree.setdefault(k.namespace, {"groups": {}, "direct": []})
        if k.is_language_name:
            ns.setdefault("languages", []).append(i)
        elif k.group is None:
            ns["direct"].append(i)
        elif k.typed:
            ns["groups"].setdefault(k.group, []).append(i)
    return tree


def emit_accessor_decls(keys, ids, indent):
    lines = []
    for i in ids:
        k = keys[i]
        if k.params:
            args = cap(k.leaf) + "Args"
            fields = " ".join(f"TextArg {p};" for p in k.param_names)
            lines.append(f"{indent}struct {args} {{ {fields} }};")
            lines.append(f"{indent}QString {member(k.leaf)}(const {args}& args) const;")
        else:
            lines.append(f"{indent}QString {member(k.leaf)}() const;")
    return lines


def emit_accessor_defs(keys, ids, cls):
    lines = []
    for i in ids:
        k = keys[i]
        if k.params:
            args = ", ".join(
                f"args.{p}.{'realText' if kind == 'real' else 'text'}()" for p, kind in k.params)
            lines.append(f"QString {cls}::{member(k.leaf)}(const {cap(k.leaf)}Args& args) const {{")
            lines.append(f"    return source_.compose({i}, {{{args}}});  // {k.name}")
            lines.append("}")
        else:
            lines.append(f"QString {cls}::{member(k.leaf)}() const {{ return source_.plain({i}); }}  // {k.name}")
    return lines


def generate(keys, locales, tables, build_values, out_dir):
    tree = build_tree(keys)
    gen_note = "// Generated by scripts/i18n/gen_strings.py from app/i18n/data; do not edit.\n"

    # app_locales.g.inc
    inc = [gen_note.rstrip()]
    for index, l in enumerate(locales):
        inc.append(f'LINTRA_APP_LOCALE({l["member"]}, {index}, "{l["language"]}", "{l["script"]}", '
                   f'"{l["country"]}", "{l["tag"]}")')
    write(out_dir, "app_locales.g.inc", "\n".join(inc) + "\n#undef LINTRA_APP_LOCALE\n")

    # strings_tree.g.h
    h = [gen_note + "#pragma once\n", '#include "app/i18n/text_value.h"\n', "#include <QString>\n",
         "namespace lintra {", "class TextSource;", "}\n", "namespace lintra::strings {\n"]
    ns_classes = []
    for ns_name, ns in tree.items():
        for g, ids in ns["groups"].items():
            cls = cap(ns_name) + cap(g)
            h.append(f"class {cls} {{")
            h.append("public:")
            h.append(f"    explicit {cls}(const TextSource& source) : source_(source) {{}}")
            h += emit_accessor_decls(keys, ids, "    ")
            h.append("\nprivate:")
            h.append("    const TextSource& source_;")
            h.append("};\n")
        cls = cap(ns_name)
        ns_classes.append((ns_name, cls))
        h.append(f"class {cls} {{")
        h.append("public:")
        h.append(f"    explicit {cls}(const TextSource& source);")
        for g in ns["groups"]:
            h.append(f"    const {cap(ns_name) + cap(g)} {member(g)};")
        h += emit_accessor_decls(keys, ns["direct"], "    ")
        if "languages" in ns:
            h.append("    // A new map, in the fixed code order, on every call.")
            h.append("    OrderedTextMap name() const;")
        h.append("\nprivate:")
        h.append("    const TextSource& source_;")
        h.append("};\n")
    h.append("// The typed text tree of one table: t.<namespace>.<group>.<key>().")
    h.append("class Root {")
    h.append("public:")
    h.append("    explicit Root(const TextSource& source);")
    for ns_name, cls in ns_classes:
        h.append(f"    const {cls} {member(ns_name)};")
    h.append("};\n")
    h.append("}  // namespace lintra::strings")
    write(out_dir, "strings_tree.g.h", "\n".join(h) + "\n")

    # strings_tree.g.cpp
    c = [gen_note, '#include "app/i18n/strings_tree.g.h"\n', '#include "app/i18n/text_table.h"\n',
         "namespace lintra::strings {\n"]
    for ns_name, ns in tree.items():
        cls = cap(ns_name)
        inits = [f"{member(g)}(source)" for g in ns["groups"]] + ["source_(source)"]
        c.append(f"{cls}::{cls}(const TextSource& source) : {', '.join(inits)} {{}}\n")
        for g, ids in ns["groups"].items():
            c += emit_accessor_defs(keys, ids, cls + cap(g))
            c.append("")
        c += emit_accessor_defs(keys, ns["direct"], cls)
        if "languages" in ns:
            c.append(f"OrderedTextMap {cls}::name() const {{")
            c.append("    OrderedTextMap map;")
            for i in ns["languages"]:
                c.append(f"    map.insert(QString::fromUtf16({cpp_u16(keys[i].leaf)}), source_.plain({i}));")
            c.append("    return map;")
            c.append("}")
        c.append("")
    inits = ", ".join(f"{member(n)}(source)" for n, _ in ns_classes)
    c.append(f"Root::Root(const TextSource& source) : {inits} {{}}\n")
    c.append("}  // namespace lintra::strings")
    write(out_dir, "strings_tree.g.cpp", "\n".join(c) + "\n")

    # strings_data.g.cpp
    d = [gen_note, '#include "app/i18n/text_table.h"\n', "namespace lintra::i18n_detail {\n",
         f"static_assert(kKeyCount == {len(keys)}, \"text_table.h and keys.txt disagree\");",
         f"static_assert(kLocaleCount == {len(locales)}, \"text_table.h and locales.txt disagree\");\n",
         "namespace {\n"]
    for i, k in enumerate(keys):
        if k.params:
            ps = ", ".join(f"{{{cpp_u16(p)}, ParamKind::{KINDS[kind]}}}" for p, kind in k.params)
            d.append(f"constexpr ParamInfo kParams{i}[] = {{{ps}}};")
    d.append("\n}  // namespace\n")
    d.append(f"const KeyInfo kKeys[{len(keys)}] = {{")
    for i, k in enumerate(keys):
        params = f"kParams{i}" if k.params else "nullptr"
        d.append(f"    {{{cpp_u16(k.name)}, {u16len(k.name)}, {params}, {len(k.params)}, "
                 f"{'true' if k.shared else 'false'}, {'true' if k.typed else 'false'}}},")
    d.append("};\n")
    order = sorted(range(len(keys)), key=lambda i: keys[i].name.encode("utf-16-be"))
    d.append(f"const std::uint16_t kKeysByName[{len(keys)}] = {{")
    for n in range(0, len(order), 16):
        d.append("    " + ", ".join(str(i) for i in order[n:n + 16]) + ",")
    d.append("};\n")
    d.append("namespace {\n")
    names = []
    for li, l in enumerate(locales):
        table = tables.get(l["tag"])
        if table is None:
            names.append("nullptr")
            continue
        ident = "kEntries_" + re.sub(r"\W", "_", l["tag"])
        names.append(ident)
        entries = []
        for i, k in enumerate(keys):
            if k.name not in table:
                entries.append("    {nullptr, 0},")
                continue
            pieces = resolve(table[k.name], k, build_values)
            pname = f"{ident}_{i}"
            parts = []
            for kind, v in pieces:
                if kind == "text":
                    parts.append(f"{{{cpp_u16(v)}, {u16len(v)}, -1}}")
                else:
                    parts.append(f"{{nullptr, 0, {v}}}")
            d.append(f"constexpr TextPiece {pname}[] = {{{', '.join(parts)}}};")
            entries.append(f"    {{{pname}, {len(pieces)}}},  // {k.name}")
        d.append(f"constexpr TextEntry {ident}[{len(keys)}] = {{")
        d += entries
        d.append("};\n")
    d.append("}  // namespace\n")
    d.append(f"const TextEntry* const kLocaleEntries[{len(locales)}] = {{")
    for li, n in enumerate(names):
        d.append(f"    {n},  // {locales[li]['tag']}")
    d.append("};\n")
    d.append("}  // namespace lintra::i18n_detail")
    write(out_dir, "strings_data.g.cpp", "\n".join(d) + "\n")

    # strings_probe.g.cpp: every typed accessor, for the tests that hold it against the flat lookup.
    pr = [gen_note, '#include "app/i18n/strings_probe.h"\n', "namespace lintra::i18n_probe {\n",
          "const std::vector<TypedRead>& typedReads() {", "    static const std::vector<TypedRead> reads = {"]
    for i, k in enumerate(keys):
        if not k.typed or k.is_language_name:
            continue
        path = ".".join(member(s) for s in [k.namespace] + ([k.group] if k.group else []) + [k.leaf])
        if k.params:
            args = ", ".join(f".{p} = {cpp_u16('<' + p + '>')}" for p in k.param_names)
            call = f"t.{path}({{{args}}})"
        else:
            call = f"t.{path}()"
        pr.append(f"        {{{i}, [](const Translations& t) {{ return {call}; }}}},")
    pr += ["    };", "    return reads;", "}\n", "}  // namespace lintra::i18n_probe"]
    write(out_dir, "strings_probe.g.cpp", "\n".join(pr) + "\n")


def write(out_dir, name, text):
    path = os.path.join(out_dir, name)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return  # unchanged: keep the time stamp so nothing recompiles
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data-dir", required=True)
    ap.add_argument("--out-dir", help="where to write the generated sources; without it, only check")
    ap.add_argument("--value", action="append", default=[], metavar="NAME=TEXT",
                    help="a build value that texts name as {@NAME}")
    args = ap.parse_args(argv)

    errors = []
    build_values = {}
    for item in args.value:
        name, sep, text = item.partition("=")
        if not sep or not IDENT.match(name) or not text:
            errors.append(f"--value {item!r}: want NAME=TEXT with a non-empty text")
        build_values[name] = text
    keys = read_keys(os.path.join(args.data_dir, "keys.txt"), errors)
    locales = read_locales(os.path.join(args.data_dir, "locales.txt"), errors)
    by_tag = {l["tag"]: l for l in locales}

    files = sorted(f for f in os.listdir(args.data_dir) if f.endswith(".json"))
    if "en.json" not in files:
        errors.append(f"{args.data_dir}: en.json is missing")
    files.sort(key=lambda f: f != "en.json")  # English first: locale tables are checked against it
    tables, english_builds = {}, {}
    for f in files:
        tag, path = f[:-5], os.path.join(args.data_dir, f)
        if tag not in by_tag:
            errors.append(f"{path}: no interface locale has the tag {tag!r} (see locales.txt)")
            continue
        try:
            data = load_json(path)
        except (ValueError, DataError) as e:
            errors.append(f"{path}: not readable JSON: {e}")
            continue
        tables[tag] = check_table(path, tag, data, keys, english_builds, build_values, errors)
        if tag == "en":
            english_builds = {n: sorted(v for kind, v in p if kind == "build") for n, p in tables[tag].items()}

    if errors:
        for e in errors:
            print(e, file=sys.stderr)
        print(f"{len(errors)} fault(s) in the interface-text data", file=sys.stderr)
        return 1
    if args.out_dir:
        os.makedirs(args.out_dir, exist_ok=True)
        generate(keys, locales, tables, build_values, args.out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
