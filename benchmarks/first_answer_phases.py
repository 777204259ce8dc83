#!/usr/bin/env python3
"""Splits the host's first answer into phases: where the time goes from
starting the host to its answer to one "translate" call.

    benchmarks/first_answer_phases.py [--runs N] [BUILD_DIR]

Needs root, `perf` (Debian's linux-perf) and the English and Spanish models
installed in the data root ($TRANSLATION_APP_DATA, as `scripts/run demo`
leaves them). It puts user-space probes on a few functions of the host,
records N starts (default 15) with the kernel's exec and write events, and
prints the median of each phase:

  exec -> main        dynamic loading, relocation, static initialisers
  -> translation      the app's launch and the plugin call, up to the
                      translator's first translation
  -> package mapped   the dictionary's package files mapped
  -> checks done      package checks, tables, language model
  -> decoders made    preprocessor, reordering model, decoders
  -> answer written   the translation itself and the answer

A phase whose probe is missing (a function renamed) is left out. The probes
slow each start a little: compare phases, and take the end-to-end figure
from en_es_translation.py. These are measurements, not a test.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Probe name and the function (by its linkage name) whose entry marks it.
PROBES = [
    ("main", "main"),
    ("translation", "_ZN13ZRVTranslator18translationForTextERKSt8optionalINSt7__cxx1112basic_"
                    "stringIcSt11char_traitsIcESaIcEEEEPSt10shared_ptrIKN8platform5ErrorEEPi"),
    ("checks", "_ZN11translating10native_app10mergeddict27InitAndCrosscheckLoadedDictEPNS1_15"
               "MergedDictStateE"),
    ("preprocessor", "_ZN3nlp20ExtendedPreprocessor6CreateERKNS_19ExtendedPreprocSpecEb"),
    ("translate", "_ZNK11translating10native_app10mergeddict16MergedDictionary11DoTranslateERKNS"
                  "_7offline7service16TranslateRequestE"),
]
PHASES = [
    ("exec", "main", "exec -> main (loading, relocation, static initialisers)"),
    ("main", "translation", "-> translation starts (launch, plugin call)"),
    ("translation", "checks", "-> package mapped"),
    ("checks", "preprocessor", "-> package checks, tables, language model done"),
    ("preprocessor", "translate", "-> preprocessor, reordering, decoders made"),
    ("translate", "write", "-> translated, answer written"),
]
GROUP = "first_answer"


def perf(*args, check=True, env=None):
    return subprocess.run(["perf"] + list(args), capture_output=True, text=True, check=check,
                          env=env)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=15, help="host starts (default 15)")
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    args = parser.parse_args(argv[1:])
    host = os.path.join(os.path.abspath(args.build_dir), "bin", "translation-app")
    perf("probe", "-d", GROUP + ":*", check=False)
    present = []
    for name, symbol in PROBES:
        if perf("probe", "-x", host, "-a", "%s:%s=%s" % (GROUP, name, symbol), check=False).returncode == 0:
            present.append(name)
        else:
            print("no probe for %s (function not found)" % name)
    line = json.dumps({"id": 1, "plugin": "Translation", "method": "translate",
                       "options": {"text": "the house is big", "sourceLanguage": "en",
                                   "targetLanguage": "es"}})
    env = dict(os.environ, GLOG_minloglevel="2")
    env.setdefault("TRANSLATION_APP_RESOURCES",
                   os.path.join(os.path.abspath(args.build_dir), "demo_packages", "resources"))
    with tempfile.TemporaryDirectory(prefix="first_answer") as work:
        request = os.path.join(work, "request.json")
        with open(request, "w") as f:
            f.write(line + "\n")
        data = os.path.join(work, "perf.data")
        loop = "for i in $(seq %d); do '%s' < '%s' > /dev/null; done" % (args.runs, host, request)
        try:
            perf("record", "-q", "-o", data, "-e", "sched:sched_process_exec",
                 "-e", GROUP + ":*", "-e", "syscalls:sys_enter_write", "--", "sh", "-c", loop,
                 env=env)
            script = perf("script", "-i", data, "-F", "comm,time,event").stdout
        finally:
            perf("probe", "-d", GROUP + ":*", check=False)
    starts, current = [], None
    for entry in script.splitlines():
        fields = entry.split()
        if len(fields) < 3 or fields[0] != "translation-app":
            continue
        time = float(fields[1].rstrip(":"))
        event = fields[2].rstrip(":").split(":")[-1]
        if event == "sched_process_exec":
            current = {"exec": time}
            starts.append(current)
        elif current is not None:
            current.setdefault("write" if event == "sys_enter_write" else event, time)
    marks = ["exec"] + present + ["write"]
    starts = [s for s in starts if all(m in s for m in marks)]
    if not starts:
        print("no complete start recorded (are the models installed?)")
        return 1
    print("%d starts, medians:" % len(starts))
    for first, last, name in PHASES:
        if first in marks and last in marks:
            print("  %-58s %6.1f ms" % (name, statistics.median(
                1000 * (s[last] - s[first]) for s in starts)))
    print("  %-58s %6.1f ms" % ("exec -> answer", statistics.median(
        1000 * (s["write"] - s["exec"]) for s in starts)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
