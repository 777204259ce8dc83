#!/usr/bin/env python3
"""Generates the romanizer data compiled into nlp/plimm/translit/api.

Input:  tools/translit/translit_tables.txt (locale tags and configuration
        files, as rows; the file describes its format).
Output: nlp/plimm/translit/api/builtin_data.inc, included by
        builtin_files.cc: each file serialized as its message
        (translit.api.LocaleTags, translit.api.Config) and listed in a table
        of contents with its size and MD5 digest:
          kConfigToc      "nlp/plimm/translit/api/config/<name>.binarypb"
                          for default, translate_ondevice, translate_server
          kLocaleTagsToc  "locale_tags_binary_proto.binarypb"

The messages are written here by hand in the wire format (fields in number
order; Config and Entry leave out fields that hold their default, every
LocaleTag field is written); builtin_files_test.cc parses them with the
generated classes and checks that they serialize back to the same bytes.

Usage: tools/translit/generate_translit_data.py [--check]
Needs only python3.
"""

import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from table_file import ROOT, write_or_check  # noqa: E402

SOURCE = os.path.join(ROOT, "tools", "translit", "translit_tables.txt")
OUT = os.path.join(ROOT, "nlp", "plimm", "translit", "api", "builtin_data.inc")

CONFIG_DIR = "nlp/plimm/translit/api/config/"
CONFIG_ORDER = ["default", "translate_ondevice", "translate_server"]
LOCALE_TAGS_NAME = "locale_tags_binary_proto.binarypb"

METHODS = {
    "METHOD_UNSPECIFIED": 0,
    "METHOD_FST": 1,
    "METHOD_ICU": 2,
    "METHOD_HMM": 3,
    "METHOD_IKURO": 4,
    "METHOD_CACHE": 5,
    "METHOD_DELEGATE": 6,
}


def fail(line_number, message):
    sys.exit("%s:%d: %s" % (SOURCE, line_number, message))


def read_tables():
    """Returns (locale tags as (code, name, script) rows, configs as
    {name: (default_store, [(src, tgt, method, store)])})."""
    tags = []
    configs = {}
    section = None
    with open(SOURCE, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                words = line[1:-1].split()
                if words == ["locale_tags"]:
                    section = ("tags",)
                elif len(words) == 2 and words[0] == "config" and words[1] not in configs:
                    configs[words[1]] = ["", []]
                    section = ("config", words[1])
                else:
                    fail(number, "unknown or repeated section " + line)
                continue
            fields = [field.strip() for field in line.split("|")]
            if section is None:
                fail(number, "row outside a section")
            if section[0] == "tags":
                if len(fields) != 3 or not all(fields):
                    fail(number, "a locale tag needs code | name | script")
                tags.append(tuple(fields))
                continue
            config = configs[section[1]]
            if fields[0] == "default_store":
                if len(fields) != 2 or not fields[1]:
                    fail(number, "default_store needs a store")
                config[0] = fields[1]
                continue
            if len(fields) != 4 or fields[2] not in METHODS:
                fail(number, "an entry needs SRC TAGS | TGT | METHOD | STORE")
            tgt = "" if fields[1] == "-" else fields[1]
            store = "" if fields[3] == "-" else fields[3]
            for src in fields[0].split():
                config[1].append((src, tgt, METHODS[fields[2]], store))
    if sorted(configs) != sorted(CONFIG_ORDER):
        sys.exit("%s: expected the configurations %s" % (SOURCE, ", ".join(CONFIG_ORDER)))
    return tags, {name: (c[0], sorted(c[1])) for name, c in configs.items()}


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def length_delimited(field, payload):
    return varint(field << 3 | 2) + varint(len(payload)) + payload


def string_field(field, text):
    return length_delimited(field, text.encode("utf-8"))


def serialize_config(default_store, entries):
    out = b""
    for src, tgt, method, store in entries:
        entry = b""
        if src:
            entry += string_field(1, src)
        if tgt:
            entry += string_field(2, tgt)
        if method:
            entry += varint(3 << 3) + varint(method)
        if store:
            entry += string_field(4, store)
        out += length_delimited(1, entry)
    if default_store:
        out += string_field(2, default_store)
    return out


def serialize_locale_tags(tags):
    out = b""
    for code, name, script in tags:
        out += length_delimited(
            1, string_field(1, code) + string_field(2, name) + string_field(3, script))
    return out


def c_string(data):
    """`data` as C++ string literals of printable ASCII and octal escapes,
    one line per 64 input bytes."""
    lines = []
    for start in range(0, len(data), 64):
        text = ""
        for byte in data[start:start + 64]:
            char = chr(byte)
            if char in "\"\\?":
                text += "\\" + char
            elif 0x20 <= byte < 0x7F:
                text += char
            else:
                text += "\\%03o" % byte
        lines.append('    "%s"' % text)
    return "\n".join(lines) if lines else '    ""'


def toc_entry(name, symbol, data):
    digest = ", ".join("0x%02x" % b for b in hashlib.md5(data).digest())
    return '    {"%s", %s, %d, {%s}},' % (name, symbol, len(data), digest)


def generate():
    tags, configs = read_tables()
    out = [
        "// Generated by tools/translit/generate_translit_data.py from",
        "// tools/translit/translit_tables.txt. Do not edit.",
        "//",
        "// The built-in romanizer configuration files and locale tags, serialized,",
        "// with their tables of contents (name, bytes, size, MD5 digest; an entry",
        "// without a name ends a table).",
        "",
    ]
    toc = []
    for index, name in enumerate(CONFIG_ORDER):
        default_store, entries = configs[name]
        data = serialize_config(default_store, entries)
        symbol = "kConfig%d" % index
        out.append("// %s: %d entries, default store \"%s\"." % (name, len(entries), default_store))
        out.append("constexpr char %s[] =\n%s;" % (symbol, c_string(data)))
        out.append("")
        toc.append(toc_entry(CONFIG_DIR + name + ".binarypb", symbol, data))
    data = serialize_locale_tags(tags)
    out.append("// %d locale tags." % len(tags))
    out.append("constexpr char kLocaleTags[] =\n%s;" % c_string(data))
    out.append("")
    out.append("const ::memfile::FileToc kConfigToc[] = {")
    out.extend(toc)
    out.append("    {nullptr, nullptr, 0, {}},")
    out.append("};")
    out.append("")
    out.append("const ::memfile::FileToc kLocaleTagsToc[] = {")
    out.append(toc_entry(LOCALE_TAGS_NAME, "kLocaleTags", data))
    out.append("    {nullptr, nullptr, 0, {}},")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    return write_or_check({OUT: generate()})


if __name__ == "__main__":
    sys.exit(main())
