#!/usr/bin/env python3
"""The prediction text's readers on small fixtures written here (catalog
lines and sentences, manual page prose), and, given the folder the build
wrote (typing_text_test.py [TYPING_TEXT_DIR]), that no measured sentence is
a line of the training text."""

import gzip
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import typing_text  # noqa: E402
from corpora import mo_bytes  # noqa: E402  (on the path typing_text sets)

BUILT = sys.argv[1] if len(sys.argv) > 1 else None


class ReadersTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_catalog_lines_and_sentences_in_both_languages(self):
        path = self.path("x.mo", mo_bytes([
            # Line by line where both sides have as many lines.
            ("Cannot open the file\nTry again later", "No se puede abrir el archivo\n"
             "Inténtelo más tarde"),
            # A line of two sentences on both sides: cut into them.
            ("The file was saved. It can be closed now.",
             "El archivo se guardó. Ya se puede cerrar."),
            # Lines that do not pair up: left out.
            ("One line only", "Una línea\nDos líneas"),
        ]))
        self.assertEqual(sorted(typing_text.catalog_sentences([path])), sorted([
            ("Cannot open the file", "No se puede abrir el archivo"),
            ("Try again later", "Inténtelo más tarde"),
            ("The file was saved.", "El archivo se guardó."),
            ("It can be closed now.", "Ya se puede cerrar."),
        ]))

    def test_manual_prose_without_titles_or_examples(self):
        page = "\n".join([
            '.\\" a comment',
            ".TH TOOL 1",
            ".SH NAME",
            "tool \\- does things",
            ".SH DESCRIPTION",
            ".B tool",
            "reads the named file and writes its lines again.",
            "It stops at the first empty line.",
            ".nf",
            "tool \\-x file",
            "and more example text here",
            ".fi",
            ".SH \"SEE ALSO\"",
        ]) + "\n"
        path = self.path("tool.1.gz", gzip.compress(page.encode("utf-8"), mtime=0))
        self.assertEqual(typing_text.manual_sentences([path]), [
            "tool - does things",
            "tool reads the named file and writes its lines again.",
            "It stops at the first empty line.",
        ])

    def test_manual_pages_are_named_by_section(self):
        self.assertEqual(typing_text.man_pages("apt.conf.5 man.1"),
                         ["/usr/share/man/man5/apt.conf.5.gz", "/usr/share/man/man1/man.1.gz"])
        self.assertEqual(typing_text.man_pages("apt-cache.8", True),
                         ["/usr/share/man/es/man8/apt-cache.8.gz"])


def read_arpa(text):
    """{n-gram tuple: (log10 probability, log10 back-off or 0)}."""
    entries = {}
    for line in text.split("\n"):
        fields = line.split("\t")
        if len(fields) >= 2:
            entries[tuple(fields[1].split(" "))] = (float(fields[0]),
                                                    float(fields[2]) if len(fields) > 2 else 0.0)
    return entries


def probability(entries, gram):
    """The back-off model's probability of gram[-1] after gram[:-1]."""
    if gram in entries:
        return 10 ** entries[gram][0]
    return 10 ** entries.get(gram[:-1], (0.0, 0.0))[1] * probability(entries, gram[1:])


class KneserNeyTest(unittest.TestCase):
    SENTENCES = [s.split() for s in (
        "the file is open", "the file is closed", "a file is open", "the key is open",
        "san francisco is far", "san francisco is near", "san francisco is big",
        "open the file", "close the file", "the new key")]

    def test_every_context_sums_to_one(self):
        entries = read_arpa(typing_text.kneser_ney_arpa([(self.SENTENCES, 1)], 0.75))
        words = [g[0] for g in entries if len(g) == 1 and g[0] != "<s>"]
        contexts = [()] + [g for g in entries if len(g) < 3 and g[-1] != "</s>"]
        for context in contexts:
            with self.subTest(context=context):
                total = sum(probability(entries, context[-2:] + (w,)) for w in words)
                self.assertAlmostEqual(total, 1.0, delta=0.002)

    def test_lower_orders_count_the_words_before(self):
        entries = read_arpa(typing_text.kneser_ney_arpa([(self.SENTENCES, 1)], 0.75))
        # "francisco" is as frequent as "file" but follows one word only.
        self.assertLess(entries[("francisco",)][0], entries[("file",)][0])
        # Weights count as often as repeats.
        doubled = read_arpa(typing_text.kneser_ney_arpa([(self.SENTENCES, 2)], 0.75))
        repeated = read_arpa(typing_text.kneser_ney_arpa([(self.SENTENCES * 2, 1)], 0.75))
        self.assertEqual(doubled, repeated)


@unittest.skipUnless(len(sys.argv) > 1, "no built prediction text given")
class BuiltTextTest(unittest.TestCase):
    def lines(self, name):
        with open(os.path.join(BUILT, name), encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def test_measured_sentences_are_not_trained(self):
        for lang in ("en", "es"):
            with self.subTest(lang=lang):
                trained = {line.split("\t", 1)[1] for line in self.lines("train." + lang)}
                dev, heldout = self.lines("dev." + lang), self.lines("heldout." + lang)
                self.assertTrue(dev and heldout)
                self.assertFalse(set(dev) & set(heldout))
                self.assertEqual([s for s in dev + heldout if s in trained], [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
