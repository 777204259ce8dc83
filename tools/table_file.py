"""Writes generated table files, or with --check reports those that differ.

The generators under tools/ import it after putting this folder on their
module path; their tables are checked in beside the library that includes
them, under ROOT.
"""

import os
import sys

# The root of the source tree.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_or_check(outputs, argv=None):
    """`outputs` maps file paths to their generated text. Returns the exit status:
    with --check in `argv`, 1 when a file is out of date; otherwise the files are
    written and 0 is returned."""
    check = "--check" in (sys.argv[1:] if argv is None else argv)
    stale = False
    for path, text in outputs.items():
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                print("out of date: " + path)
                stale = True
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    return 1 if stale else 0
