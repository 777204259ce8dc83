#!/usr/bin/env python3
"""The varied English-Spanish sets' builder: its readers of manual pages,
debconf templates and HTML manuals on small fixtures, the filters of
sentence-like pairs and of short lines, the split into development and
held-out pairs, and the fetching of pinned files."""

import gzip
import hashlib
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import en_es_sets  # noqa: E402


def write(path, text, zipped=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = text.encode("utf-8")
    with open(path, "wb") as f:
        f.write(gzip.compress(data, mtime=0) if zipped else data)


def mo_bytes(messages):
    """A little-endian .mo file of (msgid, msgstr) byte strings, sorted."""
    messages = sorted(messages)
    ids_at = 28
    strs_at = ids_at + 8 * len(messages)
    data_at = strs_at + 8 * len(messages)
    tables, blob = [b"", b""], b""
    for column in (0, 1):
        for message in messages:
            text = message[column]
            tables[column] += struct.pack("<2I", len(text), data_at + len(blob))
            blob += text + b"\0"
    return (struct.pack("<7I", 0x950412de, 0, len(messages), ids_at, strs_at, 0, 0) +
            tables[0] + tables[1] + blob)


class CatalogTest(unittest.TestCase):
    def test_messages_decoded_in_the_catalogs_character_set(self):
        for charset, encoding in (("UTF-8", "utf-8"), ("ISO-8859-1", "latin-1")):
            with self.subTest(charset=charset), tempfile.TemporaryDirectory() as root:
                header = ("Content-Type: text/plain; charset=%s\n" % charset).encode("ascii")
                messages = [
                    (b"", header),
                    ("The file system can only be resized.".encode(encoding),
                     "El sistema de ficheros sólo puede redimensionarse.".encode(encoding)),
                    (b"menu\x04Open the file\nand read it", "Abrir el fichero\ny leerlo".encode(encoding)),
                    (b"Nobody translated this one.", b""),
                ]
                path = os.path.join(root, "usr/share/locale/es/LC_MESSAGES/demo.mo")
                os.makedirs(os.path.dirname(path))
                with open(path, "wb") as f:
                    f.write(mo_bytes(messages))
                self.assertEqual(en_es_sets.catalog_texts(root), [
                    ("The file system can only be resized.",
                     "El sistema de ficheros sólo puede redimensionarse."),
                    ("Open the file", "Abrir el fichero"), ("and read it", "y leerlo"),
                ])


ENGLISH_PAGE = r""".\" A comment line
.TH demo 7 2023-02-05 "Linux man-pages 6.03"
.IX Title "demo 7"
.SH NAME
demo \- show a demonstration
.SH DESCRIPTION
.B demo
shows how the system
starts its services.
.PP
.in +4n
.EX
$ \fBdemo \-\-all\fP
.EE
.in
.TP
.B \-\-all
Show every service, including the ones that \fIfailed\fP.
.PP
It reads \(aqstate\(aq files written by \fBinit\fP(1) since version 2.
"""

SPANISH_PAGE = r""".\" -*- coding: UTF-8 -*-
.TH demo 7 "5 Febrero 2023" "Páginas de manual de Linux 6.03"
.SH NOMBRE
demo \- muestra una demostración
.SH DESCRIPCIÓN
\fBdemo\fP muestra cómo el sistema inicia sus servicios.
.PP
.in +4n
.EX
$ \fBdemo \-\-all\fP
.EE
.in
.TP
\fB\-\-all\fP
Muestra todos los servicios, incluidos los que \fIfallaron\fP.
.PP
Lee los ficheros \(aqstate\(aq escritos por \fBinit\fP(1) desde la versión 2.
.SH TRADUCCIÓN
La traducción al español de esta página fue creada por alguien.
"""


class ManualTest(unittest.TestCase):
    def test_paragraphs_of_a_page(self):
        self.assertEqual(en_es_sets.roff_paragraphs(ENGLISH_PAGE), [
            ("SH title", "NAME"), ("SH", "demo - show a demonstration"),
            ("SH title", "DESCRIPTION"),
            ("SH", "demo shows how the system starts its services."),
            ("EX", None),  # an example: lined up, never a sentence
            ("TP", "--all"),  # the tag after .TP is a paragraph of its own
            ("TP", "Show every service, including the ones that failed."),
            ("PP", "It reads 'state' files written by init(1) since version 2."),
        ])

    def test_pages_are_paired_when_their_layouts_match(self):
        moved = SPANISH_PAGE.replace(".TP\n", ".IP\n")  # another version's layout
        with tempfile.TemporaryDirectory() as root:
            for name, spanish in (("demo.7.gz", SPANISH_PAGE), ("moved.7.gz", moved)):
                write(os.path.join(root, "usr/share/man/man7", name), ENGLISH_PAGE, True)
                write(os.path.join(root, "usr/share/man/es/man7", name), spanish, True)
            # A translation whose original is not there.
            write(os.path.join(root, "usr/share/man/es/man7/alone.7.gz"), SPANISH_PAGE, True)
            pairs = en_es_sets.manual_texts(root)
        self.assertIn(("Show every service, including the ones that failed.",
                       "Muestra todos los servicios, incluidos los que fallaron."), pairs)
        self.assertEqual(len(pairs), len(set(pairs)))  # the first page only
        self.assertNotIn("La traducción", " ".join(s for _, s in pairs))

    def test_titles_and_name_lines_as_short_lines(self):
        subsection = ".PP\nIt reads"
        with tempfile.TemporaryDirectory() as root:
            write(os.path.join(root, "usr/share/man/man7/demo.7.gz"),
                  ENGLISH_PAGE.replace(subsection, ".SS Reading the state\nIt reads"), True)
            write(os.path.join(root, "usr/share/man/es/man7/demo.7.gz"),
                  SPANISH_PAGE.replace(".PP\nLee", ".SS Lectura del estado\nLee"), True)
            self.assertEqual(en_es_sets.manual_titles(root),
                             [("Reading the state", "Lectura del estado")])
            name_line = [pair for pair in en_es_sets.manual_texts(root) if " - " in pair[0]]
        self.assertEqual([en_es_sets.short_pairs(en, es) for en, es in name_line],
                         [[("show a demonstration", "muestra una demostración")]])


TEMPLATES = """Template: demo/restart
Type: boolean
Default: true
Description: Restart services during package upgrades without asking?
 There are services installed on your system which need to be restarted.
 .
 Restarting them now interrupts their users for a moment.
 .
   /etc/demo.conf
Description-es.UTF-8: ¿Desea reiniciar los servicios al actualizar sin preguntar?
 Hay servicios instalados en su sistema que se deben reiniciar.
 .
 Reiniciarlos ahora interrumpe a sus usuarios un momento.
 .
   /etc/demo.conf
Description-de.UTF-8: Dienste neu starten?
 Andere Sprache.

Template: demo/untranslated
Type: note
Description: Nobody translated this note into Spanish.
"""


class DebconfTest(unittest.TestCase):
    def test_descriptions_paired_paragraph_by_paragraph(self):
        with tempfile.TemporaryDirectory() as root:
            write(os.path.join(root, "DEBIAN", "demo", "templates"), TEMPLATES)
            self.assertEqual(en_es_sets.debconf_texts(root), [
                ("Restart services during package upgrades without asking?",
                 "¿Desea reiniciar los servicios al actualizar sin preguntar?"),
                ("There are services installed on your system which need to be restarted.",
                 "Hay servicios instalados en su sistema que se deben reiniciar."),
                ("Restarting them now interrupts their users for a moment.",
                 "Reiniciarlos ahora interrumpe a sus usuarios un momento."),
            ])


ENGLISH_HTML = """<html><body>
<h1>2.1. Getting the sources</h1>
<div class="section"><h2><a id="intro"></a>Introduction</h2>
<p>Packages are <code>installed</code> with one command.</p>
<pre class="screen">$ apt install demo</pre>
<p>Each package lists what it needs.</p></div>
<div class="section"><h2><a id="more"></a>More</h2>
<p>One paragraph here.</p><p>Another paragraph here.</p></div>
</body></html>"""

SPANISH_HTML = """<html><body>
<h1>2.1. Obtener las fuentes</h1>
<div class="section"><h2><a id="intro"></a>Introducción</h2>
<p>Los paquetes se <code>instalan</code> con una orden.</p>
<pre class="screen">$ apt install demo</pre>
<p>Cada paquete indica lo que necesita.</p></div>
<div class="section"><h2><a id="more"></a>Más</h2>
<p>Un párrafo que reúne los dos del original.</p></div>
</body></html>"""


class DocumentationTest(unittest.TestCase):
    def test_paragraphs_paired_within_sections_of_equal_counts(self):
        with tempfile.TemporaryDirectory() as root:
            write(os.path.join(root, "usr/share/doc/maint-guide/html/first.en.html"), ENGLISH_HTML)
            write(os.path.join(root, "usr/share/doc/maint-guide-es/html/first.es.html"),
                  SPANISH_HTML)
            self.assertEqual(en_es_sets.documentation_texts(root), [
                ("Packages are installed with one command.",
                 "Los paquetes se instalan con una orden."),
                ("Each package lists what it needs.", "Cada paquete indica lo que necesita."),
            ])
            # Headings by position, their numbers dropped.
            self.assertEqual(en_es_sets.documentation_headings(root), [
                ("Getting the sources", "Obtener las fuentes"),
                ("Introduction", "Introducción"), ("More", "Más"),
            ])
            # Pages whose headings differ in number give none.
            write(os.path.join(root, "usr/share/doc/maint-guide-es/html/first.es.html"),
                  SPANISH_HTML.replace("<h1>2.1. Obtener las fuentes</h1>", ""))
            self.assertEqual(en_es_sets.documentation_headings(root), [])


class SentencePairsTest(unittest.TestCase):
    def test_kept_and_dropped(self):
        cases = [
            ("Show every service that failed.", "Muestra cada servicio que falló.", True),
            ("Show %s services that failed.", "Muestra %s servicios que fallaron.", False),
            ("Open the {name} file now.", "Abre el fichero {name} ahora.", False),
            ("Use the _Open button here.", "Use el botón _Abrir aquí.", False),
            ("Read the <b>manual</b> first.", "Lea el <b>manual</b> primero.", False),
            ("Run it with --force to go on.", "Ejecútelo con --force para seguir.", False),
            ("Too short.", "Demasiado corto.", False),
            ("the middle of a sentence only", "la mitad de una frase solo", False),
            ("Show every service that failed.", "Show every service that failed.", False),
            ("Use of the firewall policy together with tools.",
             "Use of the firewall policy junto con tools.", False),  # left in English
            ("Wait 30 seconds for the disk.", "Espere 40 segundos al disco.", False),
            ("See open(2) for the details.", "Vea open(2) para los detalles.", True),
            ("Show every service that failed.", "Sí, muestra cada uno de los servicios del "
             "sistema que por alguna razón fallaron al arrancar hoy.", False),  # lengths
        ]
        for en, es, kept in cases:
            with self.subTest(en=en, es=es):
                self.assertEqual(en_es_sets.sentence_pairs(en, es) == [(en, es)], kept)

    def test_doubly_encoded_spanish_is_mended(self):
        en, es = "Really leave the mail system alone?", "¿Realmente quiere dejar el correo así?"
        doubly = es.encode("utf-8").decode("latin-1")
        self.assertEqual(en_es_sets.sentence_pairs(en, doubly), [(en, es)])

    def test_long_paragraphs_are_cut_into_sentences_of_equal_counts(self):
        en = " ".join(["The first sentence of a long paragraph goes on for a while here."] * 3 +
                      ["It ends here."])
        es = " ".join(["La primera frase de un párrafo largo sigue un rato aquí."] * 3 +
                      ["Termina aquí."])
        self.assertEqual(en_es_sets.sentence_pairs(en, es)[0],
                         ("The first sentence of a long paragraph goes on for a while here.",
                          "La primera frase de un párrafo largo sigue un rato aquí."))
        self.assertEqual(en_es_sets.sentence_pairs(en, es + " Y algo más."), [])

    def test_lined_up(self):
        good = [("Wait 30 seconds.", "Espere 30 segundos."), ("See open(2).", "Vea open(2).")]
        shifted = [("Wait 30 seconds.", "Vea open(2)."), ("See open(2).", "Espere 30 segundos.")]
        self.assertTrue(en_es_sets.lined_up(good + [("No anchors.", "Sin anclas.")]))
        self.assertFalse(en_es_sets.lined_up(shifted))


class ShortLinesTest(unittest.TestCase):
    def test_kept_cleaned_and_dropped(self):
        cases = [
            ("Recent Servers", "Servidores recientes", ("Recent Servers", "Servidores recientes")),
            ("initial height of the help window", "altura inicial de la ventana de ayuda",
             ("initial height of the help window", "altura inicial de la ventana de ayuda")),
            ("Zoom In", "Ampliar", ("Zoom In", "Ampliar")),  # one Spanish word is enough
            # Mnemonics, a label's colon and a NAME line's name go.
            ("_Open Recent", "Abrir _reciente", ("Open Recent", "Abrir reciente")),
            ("Save &As", "Guardar &como", ("Save As", "Guardar como")),
            ("Keymap to use:", "Mapa de teclado a usar :", ("Keymap to use", "Mapa de teclado a usar")),
            ("ls - list directory contents", "ls - lista los contenidos de un directorio",
             ("list directory contents", "lista los contenidos de un directorio")),
            ("Open", "Abrir", None),  # one English word
            ("Keep the nine words of this label for the next run", "Guarda las palabras", None),
            ("The file could not be opened.", "No se pudo abrir el archivo.", None),
            ("Restart the services now?", "¿Reiniciar los servicios ahora?", None),
            ("Keymap to use:", "Mapa de teclado a usar", None),  # one colon only
            ("Show %s services", "Mostrar %s servicios", None),
            ("dh_auto_build [build options]", "dh_auto_build [opciones de construcción]", None),
            ("_Open _Recent", "_Abrir _reciente", None),  # two marks: not a mnemonic
            ("Size of the cache in kB", "Tamaño de la caché en MB", None),  # anchors differ
            ("Recent Servers", "Recent servers", None),  # left in English
            ("Display settings", "Configuración de la pantalla del sistema operativo y "
             "de sus monitores", None),  # lengths
        ]
        for en, es, kept in cases:
            with self.subTest(en=en, es=es):
                self.assertEqual(en_es_sets.short_pairs(en, es), [kept] if kept else [])


class SplitTest(unittest.TestCase):
    def test_split_is_disjoint_deduplicated_and_keeps_demo_text_out(self):
        pairs = [("Line number %d of the demo text." % i,
                  "Línea número %d del texto de prueba." % i) for i in range(60)]
        texts = {"catalog": pairs[:40] + [pairs[0]],  # a repeated pair
                 "manual": pairs[30:] + [("Line number 1 of the demo text.",
                                          "Otra traducción de la línea número 1.")]}
        excluded = {en_es_sets.normal(pairs[5][1])}
        dev, heldout = en_es_sets.split_kinds(texts, excluded)
        self.assertEqual((dev, heldout), en_es_sets.split_kinds(texts, excluded))
        rows = dev + heldout
        self.assertEqual(len({en for _, en, _ in rows}), len(rows))
        self.assertEqual(len({es for _, _, es in rows}), len(rows))
        self.assertEqual(len(rows), 60 - 1)  # all but the excluded one
        self.assertNotIn(pairs[5][0], {en for _, en, _ in rows})
        self.assertEqual({k for k, _, _ in rows if k == "manual"}, {"manual"})
        self.assertTrue(heldout and dev)
        for kind, en, _ in heldout:
            self.assertEqual(int(en_es_sets.key(en), 16) % en_es_sets.HELDOUT_MODULUS, 0)


    def test_short_lines_apart_from_the_sentences_and_the_excluded_texts(self):
        sentences = [("Line number %d of the demo text" % i,
                      "Línea número %d del texto de prueba" % i) for i in range(30)]
        folders = [("Music", "música"), ("Pictures", "imágenes"), ("Videos", "vídeos"),
                   ("Documents", "documentos"), ("Downloads", "descargas"),
                   ("Templates", "plantillas"), ("Desktop", "escritorio"), ("Public", "público"),
                   ("Projects", "proyectos"), ("Games", "juegos"), ("Books", "libros"),
                   ("Notes", "notas")]
        labels = [("%s folder" % en, "Carpeta de %s" % es) for en, es in folders]
        texts = {"catalog": sentences[:20], "manual": sentences[20:]}
        # The sentences are short lines too, and a label comes twice, once
        # from another kind with another translation.
        short = {"catalog": sentences[:20] + labels,
                 "manual": sentences[20:] + [("Music folder", "La carpeta de la música")]}
        excluded = {en_es_sets.normal("Carpeta de juegos")}
        sets = en_es_sets.split_sets(texts, short, excluded)
        self.assertEqual(sets, en_es_sets.split_sets(texts, short, excluded))
        self.assertEqual(set(sets), set(en_es_sets.SET_NAMES))
        self.assertEqual(len(sets["dev"] + sets["heldout"]), 30)
        short_rows = sets["short-dev"] + sets["short-heldout"]
        self.assertEqual(sorted(en for _, en, _ in short_rows),
                         sorted(en for en, _ in labels if en != "Games folder"))
        self.assertTrue(sets["short-dev"] and sets["short-heldout"])
        where = {}
        for name, rows in sets.items():
            for _, en, es in rows:
                for text in (en, es):
                    self.assertNotIn(en_es_sets.normal(text), excluded)
                    self.assertNotIn(en_es_sets.normal(text), where, name)
                    where[en_es_sets.normal(text)] = name
        for _, en, _ in sets["short-heldout"]:
            self.assertEqual(int(en_es_sets.key(en), 16) % en_es_sets.HELDOUT_MODULUS, 0)


class FetcherTest(unittest.TestCase):
    def test_a_pinned_file_from_the_archive_when_the_mirror_lacks_it(self):
        class Offline(en_es_sets.Fetcher):
            def apt_command(self):
                return ["true"]  # the mirror has nothing

        with tempfile.TemporaryDirectory() as root:
            downloads, archive = os.path.join(root, "downloads"), os.path.join(root, "archive")
            os.makedirs(downloads)
            write(os.path.join(archive, "demo_1_all.deb"), "the package")
            write(os.path.join(archive, "other_1_all.deb"), "another package")
            os.environ["TRANSLATION_APP_DEPS_ARCHIVE"] = archive
            try:
                fetcher = Offline(downloads)
            finally:
                del os.environ["TRANSLATION_APP_DEPS_ARCHIVE"]
            want = hashlib.sha256(b"the package").hexdigest()
            path = fetcher.fetch("demo", "1", "demo_1_all.deb", want)
            self.assertEqual(path, os.path.join(downloads, "demo_1_all.deb"))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"the package")
            self.assertEqual(fetcher.fetch("demo", "1", "demo_1_all.deb", want), path)
            with self.assertRaises(SystemExit):  # its SHA-256 is not the pinned one
                fetcher.fetch("other", "1", "other_1_all.deb", want)
            self.assertFalse(os.path.exists(os.path.join(downloads, "other_1_all.deb")))

    def test_the_package_list(self):
        rows = en_es_sets.read_packages()
        self.assertEqual({kind for kind, *_ in rows}, set(en_es_sets.KINDS))
        for kind, package, version, name, sha in rows:
            with self.subTest(package=package):
                self.assertTrue(name.startswith(package + "_") and name.endswith(".deb"))
                self.assertRegex(sha, "^[0-9a-f]{64}$")


if __name__ == "__main__":
    unittest.main()
