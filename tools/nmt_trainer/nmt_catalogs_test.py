#!/usr/bin/env python3
"""Tests of the archive catalogs' reader (nmt_catalogs.py): .mo files from
downloaded packages, malformed ones, and the training pairs of messages."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nmt_catalogs  # noqa: E402

HEADER = "Content-Type: text/plain; charset=%s\n"


def mo_bytes(messages, charset="UTF-8", order="<"):
    """A .mo file of [(msgid, msgstr)] (str, with NULs between forms and a
    context before \\x04), its header first."""
    messages = [("", HEADER % charset)] + sorted(messages)
    ids = [m[0].encode("utf-8") for m in messages]
    strs = [m[1].encode(charset if charset != "CHARSET" else "utf-8") for m in messages]
    count = len(messages)
    ids_at = 28
    strs_at = ids_at + 8 * count
    data_at = strs_at + 8 * count
    tables, blob = [b"", b""], b""
    for t, texts in enumerate((ids, strs)):
        for text in texts:
            tables[t] += struct.pack(order + "2I", len(text), data_at + len(blob))
            blob += text + b"\0"
    head = struct.pack(order + "7I", 0x950412de, 0, count, ids_at, strs_at, 0, 0)
    return head + tables[0] + tables[1] + blob


class ParseMoTest(unittest.TestCase):
    def test_reads_singulars_plurals_and_contexts_in_either_byte_order(self):
        messages = [("Open", "Abrir"), ("menu\x04File", "Archivo"),
                    ("%d file\0%d files", "%d archivo\0%d archivos")]
        for order in ("<", ">"):
            with self.subTest(order=order):
                got = sorted(nmt_catalogs.parse_mo(mo_bytes(messages, order=order)))
                self.assertEqual(got, [(["%d file", "%d files"], ["%d archivo", "%d archivos"]),
                                       (["File"], ["Archivo"]), (["Open"], ["Abrir"])])

    def test_decodes_in_the_header_charset_and_falls_back_to_utf8(self):
        for charset, want in (("ISO-8859-1", "Señal"), ("CHARSET", "Señal")):
            with self.subTest(charset=charset):
                got = nmt_catalogs.parse_mo(mo_bytes([("Signal", "Señal")], charset))
                self.assertEqual(got, [(["Signal"], [want])])

    def test_malformed_files_are_errors_not_crashes(self):
        good = mo_bytes([("Open", "Abrir"), ("Close", "Cerrar")])
        count_at, ids_at = 8, 12

        def patched(at, value):
            return good[:at] + struct.pack("<I", value) + good[at + 4:]

        # The first string's offset, in the msgid table.
        first_offset_at = 28 + 4
        cases = {
            "empty": b"",
            "truncated header": good[:15],
            "other magic": b"\0\0\0\0" + good[4:],
            "more messages than bytes": patched(count_at, 1 << 30),
            "table past the end": patched(ids_at, len(good) - 4),
            "string past the end": patched(first_offset_at, len(good) + 1),
            "cut in the strings": good[:-12],
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(nmt_catalogs.MalformedCatalog):
                    nmt_catalogs.parse_mo(data)


class DebCatalogsTest(unittest.TestCase):
    def test_reads_only_spanish_catalogs_in_memory(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "pkg")
            files = {
                "usr/share/locale/es/LC_MESSAGES/app.mo": b"es",
                "usr/share/locale/es_MX/LC_MESSAGES/app.mo": b"es_MX",
                "usr/share/locale/fr/LC_MESSAGES/app.mo": b"fr",
                "usr/share/locale/es/LC_MESSAGES/app.po": b"po",
                "usr/share/locale/es/LC_MESSAGES/sub/app.mo": b"nested",
            }
            for path, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "wb") as f:
                    f.write(data)
            os.makedirs(os.path.join(root, "DEBIAN"))
            with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
                f.write("Package: app\nVersion: 1\nArchitecture: all\nMaintainer: a <a@b>\n"
                        "Description: test\n")
            deb = os.path.join(tmp, "app.deb")
            subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root, deb],
                           check=True, stdout=subprocess.DEVNULL)
            cwd = os.getcwd()
            os.chdir(tmp)
            try:
                got = nmt_catalogs.deb_catalogs(deb)
            finally:
                os.chdir(cwd)
            self.assertEqual(got, {"./usr/share/locale/es/LC_MESSAGES/app.mo": b"es",
                                   "./usr/share/locale/es_MX/LC_MESSAGES/app.mo": b"es_MX"})
            self.assertEqual(sorted(os.listdir(tmp)), ["app.deb", "pkg"])

    def test_a_file_that_is_no_package_gives_nothing(self):
        with tempfile.NamedTemporaryFile(suffix=".deb") as f:
            f.write(b"!<arch>\nnot really")
            f.flush()
            self.assertEqual(nmt_catalogs.deb_catalogs(f.name), {})


class MessagePairsTest(unittest.TestCase):
    def test_pairs_of_messages(self):
        cases = [
            # (msgid forms, msgstr forms, pairs)
            (["_Open File"], ["_Abrir archivo"], [("Open File", "Abrir archivo")]),
            (["&Save  as…"], ["&Guardar  como…"], [("Save as…", "Guardar como…")]),
            (["%d file", "%d files"], ["%d archivo", "%d archivos"],
             [("%d file", "%d archivo"), ("%d files", "%d archivos")]),
            (["First line.\nSecond line."], ["Primera línea.\nSegunda línea."],
             [("First line.", "Primera línea."), ("Second line.", "Segunda línea.")]),
            (["One line.\nTwo lines."], ["Una sola línea."], []),
            (["%s: %s"], ["%s: %s"], []),            # directives only
            (["<b>%s</b>"], ["<b>%s</b>"], []),
            (["OK"], ["OK"], []),                    # left as it was
            (["→"], ["←"], []),                     # symbols
            (["Open %s"], ["Abrir"], []),            # a directive lost
            (["Open"], ["Abrir el archivo seleccionado en una ventana nueva"], []),
            (["Tab"], ["Tab\ufffd"], []),
            (["More"], ["MÃ¡s"], [("More", "Más")]),  # UTF-8 read as Latin-1
        ]
        for msgid, msgstr, want in cases:
            with self.subTest(msgid=msgid):
                self.assertEqual(nmt_catalogs.message_pairs(msgid, msgstr), want)


class CommandsTest(unittest.TestCase):
    def test_the_trainers_scripts_run_as_commands(self):
        # TRAINING.txt and the scripts' own usage run them as commands
        # ("tools/nmt_trainer/nmt_catalogs.py fetch CACHE_DIR").
        here = os.path.dirname(os.path.abspath(__file__))
        for name in sorted(os.listdir(here)):
            path = os.path.join(here, name)
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if not f.read(2) == b"#!":
                    continue
            with self.subTest(script=name):
                self.assertTrue(os.access(path, os.X_OK))


if __name__ == "__main__":
    unittest.main()
