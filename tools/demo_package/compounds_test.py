#!/usr/bin/env python3
"""The demo data's noun compounds: which noun pairs the texts show, and the
entries made of them from small fixtures of entries."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402


class CompoundsTest(unittest.TestCase):
    def test_english_pairs_need_a_determiner_or_preposition_before_them(self):
        sentences = [s.split(" ") for s in (
            "cannot read the network traffic",
            "count network traffic for the network interfaces",
            "copy files to the disk",        # a verb and its object
            "copy files from the disk",
            "check the network interface",
        )]
        with tempfile.TemporaryDirectory() as directory:
            index = os.path.join(directory, "index.noun")
            with open(index, "w", encoding="utf-8") as f:
                f.write("  1 a license line\n"
                        "decision_tree n 1 1 @ 1 0 00000001  \n"
                        "new_york_city n 1 1 @ 1 0 00000002  \n")
            found = demo_data.english_compounds(sentences, index)
        self.assertEqual(found, {("network", "interface"), ("decision", "tree")})

    def test_spanish_pairs_have_no_article_after_de(self):
        sentences = [s.split(" ") for s in (
            "la lista de ficheros", "una lista de ficheros", "el nombre del fichero",
            "el nombre del fichero", "tráfico de red",
        )]
        self.assertEqual(demo_data.spanish_compounds(sentences), {("lista", "ficheros")})

    def test_entries(self):
        # Into Spanish, with the articles only ("this network traffic" is
        # "this" and "network traffic").
        english = {("the traffic", "el tráfico"): 30, ("the network", "la red"): 20,
                   ("the networks", "las redes"): 25, ("a tool", "una herramienta"): 30,
                   ("the tools", "las herramientas"): 30, ("the green", "el verde"): 30,
                   ("this traffic", "este tráfico"): 35}
        spanish = {("la lista", "the list"): 30, ("las listas", "the lists"): 30,
                   ("el fichero", "the file"): 20, ("los ficheros", "the files"): 25}
        cases = [
            ("en_es", english, {"green": {"adj", "n"}},
             {("network", "traffic"), ("network", "tool"), ("green", "tool")},
             {("network traffic", "tráfico de red"): 40,
              ("the network traffic", "el tráfico de red"): 40,
              ("a network tool", "una herramienta de red"): 40,
              ("network tool", "herramienta de red"): 40,
              ("the network tools", "las herramientas de red"): 40,
              ("network tools", "herramientas de red"): 40}),
            # The plural modifier takes its singular's translation.
            ("es_en", spanish, {}, {("lista", "ficheros"), ("listas", "fichero")},
             {("lista de ficheros", "file list"): 40,
              ("la lista de ficheros", "the file list"): 40,
              ("listas de fichero", "file lists"): 40,
              ("las listas de fichero", "the file lists"): 40}),
        ]
        for direction, entries, parts, compounds, expected in cases:
            with self.subTest(direction=direction):
                entries = dict(entries)
                before = dict(entries)
                demo_data.compound_entries(entries, parts, direction == "en_es", compounds)
                added = {k: v for k, v in entries.items() if k not in before}
                self.assertEqual(added, expected)
                self.assertEqual({k: entries[k] for k in before}, before)


if __name__ == "__main__":
    unittest.main()
