#!/usr/bin/env python3
"""Writes the text of the next-word prediction measurement into OUTPUT_DIR:

  train.en, train.es    the sentences the demo data's English and Spanish
                        language models learn from, one a line: the weight
                        of its counts, a tab, its tokens separated by spaces
  heldout.en, heldout.es
                        the demo data's held-out evaluation sentences,
                        tokenized the same way, one a line; none of them is
                        in the training text

The input engine's English and Spanish data sets take their n-gram models
from the demo data (tools/demo_package/demo_data.py), which keeps one
catalog sentence pair in four of some catalogs out of everything it
learns from; this script asks that tool for both sides of that split, from
the same pinned Debian files, checked by their SHA-256.

Usage: prediction_text.py OUTPUT_DIR
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                                "demo_package"))
import demo_data  # noqa: E402


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    demo_data.check_inputs(False)
    train, heldout, verses, capitals, _ = demo_data.bilingual_corpora()
    for english, lang in ((True, "en"), (False, "es")):
        with open(os.path.join(out, "train." + lang), "w", encoding="utf-8") as f:
            for sentences, weight in demo_data.lm_texts(english, train, verses, capitals):
                for words in sentences:
                    if words:
                        f.write("%d\t%s\n" % (weight, " ".join(words)))
        with open(os.path.join(out, "heldout." + lang), "w", encoding="utf-8") as f:
            for en, es in heldout:
                words = demo_data.tokenize(en if english else es, english)
                if english:
                    words = [capitals.get(w, w) for w in words]
                f.write(" ".join(words) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
