#!/usr/bin/env python3
"""Measures English-Spanish translation: the app's engine (through the host
process, the demo package served from a loopback model server and downloaded
as the app downloads it), the project's neural model (tools/nmt_trainer/model
on the transformer runner, through build/bin/nmt_translate, as the package
holds it, decoding greedily (one hypothesis a sentence instead of the
package's beam) and with int8 layers) and Debian's
apertium (modes eng-spa and spa-eng), on the same sentences and machine.
apertium is the comparison baseline only, which the build does not install:
`apt-get install apertium-eng-spa` brings it (without it its rows say so).

    benchmarks/en_es_translation.py
        [--set catalog|general|general-dev|varied|varied-dev|short|short-dev]
        [--sets-dir DIR] [--package default|neural] [--engine-only]
        [--calls N] [--runs N] [--translations FILE] [BUILD_DIR]

The sentence sets:
  catalog      the demo package's held-out catalog sentences (the default)
  general      the held-out everyday sentences of en_es_general.tsv beside
               this script ("test" pairs; never used to tune the package)
  general-dev  the development pairs of the same file, for tuning
  varied       held-out pairs of several kinds of text (user-interface
               strings, debconf questions, manual pages, documentation)
               from Debian packages the demo package's data does not come
               from; never used to tune anything
  varied-dev   the development pairs of the same kinds, for tuning
  short        held-out short lines of the same packages (titles, labels,
               noun phrases of two to eight words, like a package's
               one-line summary), none of them a text of the sets above;
               never used to tune anything
  short-dev    the development short lines, for tuning
Every pair of a set is translated in both directions. The varied and short
sets are built by en_es_sets.py beside this script (fetching its pinned
packages) into --sets-dir (default BUILD_DIR/en_es_sets) when missing or out
of date; their rows are followed by one chrF2 row per kind of text.

For each direction and system it prints the sentences translated, wall and
CPU seconds (user + system, of the process and everything it started),
sentences per second of wall time, and chrF2 (character n-grams up to 6,
beta 2, whitespace ignored) against the reference translations.

Each sentence is translated on its own on all sides (nmt_translate gets
them all in one process and runs the model once per sentence): the engine gets one
"translate" call per sentence; apertium runs once per direction in
null-flush mode (-z), so that one process translates every line
independently (read as one text, unpunctuated lines would run together).
-u drops apertium's unknown-word marks. Its plain-text deformatter drops the
NUL separators, so the sentences go into the pipeline unformatted (-f none):
each line has the stream format's special characters escaped with a
backslash and is ended by a period, an empty blank and a blank holding a
line break ('.[][\n]'), then a NUL, the form apertium's own deformatter
gives a line of plain text. The output is cut at the NULs; each piece loses
those blanks and the one period added (apertium keeps a line's own final
period before it) and is unescaped. The engine's figures include starting
the host and loading the package; the figures of a run that translates one
sentence are printed too, so that the cost per sentence can be told apart
from the start-up.

Two more measurements follow, English to Spanish:
- Sequential calls: one host process gets --calls "translate" calls (the
  held-out sentences over and over), each sent only once the previous one
  has been answered, as an app sends them; apertium translates the same
  sentences in one null-flush run, and the ratio of the CPU seconds is
  printed.
- First answer: the wall time from starting the host to its answer to one
  "translate" call with the models installed, the median of --runs starts.

--package neural has the engine download the neural variant of the demo
package (build/demo_packages_neural) instead of the default one.
--engine-only prints the engine's rows alone (no neural model on its runner,
no apertium, no sequential calls or first answers).

--translations FILE writes the engine's translation of every sentence of the
set, both directions, one line each, so that two builds' outputs can be
compared byte for byte; for a varied set, en_es_faults.py beside this script
counts kinds of faults in them beside apertium's.

These are measurements, not a test: nothing here passes or fails.
"""

import argparse
import collections
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def char_ngrams(text, n):
    text = "".join(text.split())
    return collections.Counter(text[i:i + n] for i in range(len(text) - n + 1))


def chrf(hypotheses, references, order=6, beta=2.0):
    """Corpus chrF: per order, matched, hypothesis and reference n-gram
    counts summed over the sentences; precision and recall averaged over the
    orders; their F-beta, in percent."""
    matched = [0] * order
    hyp_total = [0] * order
    ref_total = [0] * order
    for hyp, ref in zip(hypotheses, references):
        for n in range(1, order + 1):
            h, r = char_ngrams(hyp, n), char_ngrams(ref, n)
            matched[n - 1] += sum((h & r).values())
            hyp_total[n - 1] += sum(h.values())
            ref_total[n - 1] += sum(r.values())
    precision = sum(m / t for m, t in zip(matched, hyp_total) if t) / order
    recall = sum(m / t for m, t in zip(matched, ref_total) if t) / order
    if precision + recall == 0:
        return 0.0
    b2 = beta * beta
    return 100.0 * (1 + b2) * precision * recall / (b2 * precision + recall)


def children_cpu():
    """CPU seconds (user + system) of the children that have ended and been
    waited for, and of their descendants."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_measured(command, stdin_bytes, env=None):
    """Runs `command`, returns (stdout bytes, wall seconds, CPU seconds of it
    and its descendants)."""
    before = children_cpu()
    start = time.monotonic()
    result = subprocess.run(command, input=stdin_bytes, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, check=False)
    wall = time.monotonic() - start
    cpu = children_cpu() - before
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("utf-8", "replace")[-2000:])
        raise RuntimeError("%s exited with %d" % (command[0], result.returncode))
    return result.stdout, wall, cpu


APERTIUM_MISSING = ("Debian's apertium, the baseline, is not installed "
                    "(apt-get install apertium-eng-spa)")


# The characters of apertium's stream format, escaped with a backslash in its
# input (its deformatter is skipped) and unescaped in its output.
STREAM_SPECIAL = re.compile(r"([\[\]{}^$/@<>\\])")
ESCAPED = re.compile(r"\\(.)")


# What ends each line sent to apertium, before its NUL: a period, so that
# every line ends a sentence, and the blanks its plain-text deformatter puts
# after a line.
LINE_END = ".[][\n]"


def apertium_input(sentences):
    """The bytes apertium reads for `sentences`, one independent line each."""
    return "".join(STREAM_SPECIAL.sub(r"\\\1", s) + LINE_END + "\0"
                   for s in sentences).encode("utf-8")


def apertium_output(out, count):
    """The `count` translations in apertium's output for apertium_input()."""
    translations = []
    for piece in out.decode("utf-8").split("\0")[:count]:
        piece = piece.strip()
        if piece.endswith(LINE_END[1:]):
            piece = piece[:-len(LINE_END) + 1].rstrip()
        if piece.endswith("."):
            piece = piece[:-1].rstrip()
        translations.append(ESCAPED.sub(r"\1", piece))
    return translations + [""] * (count - len(translations))


def apertium(mode, sentences):
    if shutil.which("apertium") is None:
        return [], 0.0, 0.0, APERTIUM_MISSING
    out, wall, cpu = run_measured(["apertium", "-u", "-z", "-f", "none", mode],
                                  apertium_input(sentences))
    return apertium_output(out, len(sentences)), wall, cpu, None


NEURAL_MODEL = os.path.join(ROOT, "tools", "nmt_trainer", "model")


def neural(build_dir, source, target, sentences, weights="dequantized", options=()):
    """The neural model on the transformer runner, one process for all the
    sentences (its start-up, converting the weights, included); `options`
    go to nmt_translate after the weights."""
    data = "".join(s + "\n" for s in sentences).encode("utf-8")
    out, wall, cpu = run_measured(
        [os.path.join(build_dir, "bin", "nmt_translate"), NEURAL_MODEL, source, target, weights] +
        list(options), data)
    translations = out.decode("utf-8").split("\n")[:len(sentences)]
    translations += [""] * (len(sentences) - len(translations))
    return translations, wall, cpu, None


class Engine:
    """The host process with the demo package downloaded into a fresh data
    directory from the loopback model server."""

    def __init__(self, build_dir, package="default"):
        self.build_dir = build_dir
        self.packages = os.path.join(
            build_dir, "demo_packages" + ("_neural" if package == "neural" else ""))
        self.host = os.path.join(build_dir, "bin", "translation-app")
        self.work = tempfile.TemporaryDirectory(prefix="en_es_benchmark")
        self.server = subprocess.Popen(
            [os.path.join(build_dir, "bin", "demo_model_server"), self.packages, "3600"],
            stdout=subprocess.PIPE)
        url = self.server.stdout.readline().decode().strip()
        if not url:
            raise RuntimeError("the demo model server did not start")
        self.env = dict(os.environ,
                        TRANSLATION_APP_DATA=os.path.join(self.work.name, "data"),
                        TRANSLATION_APP_RESOURCES=os.path.join(self.packages, "resources"),
                        ZARVO_MODEL_SERVER_URL=url,
                        GLOG_minloglevel="2")
        lines = [self.call(i, "downloadModel", {"language": lang})
                 for i, lang in enumerate(["en", "es"], 1)]
        answers = self.serve(lines)[0]
        for answer in answers.values():
            if "resolved" not in answer:
                raise RuntimeError("download failed: %s" % answer)

    def close(self):
        self.server.terminate()
        self.server.wait()
        self.work.cleanup()

    @staticmethod
    def call(call_id, method, options):
        return json.dumps({"id": call_id, "plugin": "Translation", "method": method,
                           "options": options})

    def serve(self, lines):
        data = "".join(line + "\n" for line in lines).encode("utf-8")
        out, wall, cpu = run_measured([self.host], data, self.env)
        answers = {}
        for line in out.decode("utf-8").splitlines():
            answer = json.loads(line)
            answers[answer.get("id")] = answer
        return answers, wall, cpu

    def translate_lines(self, source, target, sentences):
        return [self.call(i, "translate", {"text": s, "sourceLanguage": source,
                                           "targetLanguage": target})
                for i, s in enumerate(sentences, 1)]

    def translate(self, source, target, sentences):
        answers, wall, cpu = self.serve(self.translate_lines(source, target, sentences))
        return self.translations(sentences, answers, wall, cpu)

    def translate_sequentially(self, source, target, sentences):
        """One host process; each call goes out once the previous one has
        been answered."""
        lines = self.translate_lines(source, target, sentences)
        before = children_cpu()
        start = time.monotonic()
        host = subprocess.Popen([self.host], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=self.env)
        answers = {}
        for line in lines:
            host.stdin.write(line.encode("utf-8") + b"\n")
            host.stdin.flush()
            answer = json.loads(host.stdout.readline())
            answers[answer.get("id")] = answer
        host.stdin.close()
        host.stdout.read()
        if host.wait() != 0:
            raise RuntimeError("the host exited with %d" % host.returncode)
        wall = time.monotonic() - start
        cpu = children_cpu() - before
        return self.translations(sentences, answers, wall, cpu)

    def first_answer(self, source, target, sentence):
        """Seconds from starting the host to its answer to one call."""
        line = self.translate_lines(source, target, [sentence])[0]
        start = time.monotonic()
        host = subprocess.Popen([self.host], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=self.env)
        host.stdin.write(line.encode("utf-8") + b"\n")
        host.stdin.flush()
        answer = json.loads(host.stdout.readline())
        seconds = time.monotonic() - start
        host.stdin.close()
        host.wait()
        if "resolved" not in answer:
            raise RuntimeError("the first call failed: %s" % answer)
        return seconds

    @staticmethod
    def translations(sentences, answers, wall, cpu):
        translations, refused = [], None
        for i in range(1, len(sentences) + 1):
            answer = answers.get(i, {})
            if "resolved" in answer:
                translations.append(answer["resolved"].get("text", ""))
            else:
                refused = refused or answer.get("rejected", "no answer")
                translations.append("")
        return translations, wall, cpu, refused


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f]


def report(name, sentences, references, result, kinds=None):
    """One row of figures; with `kinds` (the kind of text of each
    sentence), one chrF2 row per kind after it."""
    translations, wall, cpu, refused = result
    if refused == APERTIUM_MISSING:
        print("  %-26s not measured: %s" % (name, refused))
        return
    if refused:
        print("  %-26s not measured: the engine answered \"%s\"" % (name, refused))
        return
    print("  %-26s %4d sentences  wall %7.3f s  CPU %7.3f s  %8.1f sentences/s  chrF2 %5.1f" %
          (name, len(sentences), wall, cpu, len(sentences) / wall if wall else 0.0,
           chrf(translations, references)))
    for kind in sorted(set(kinds or [])):
        chosen = [i for i, k in enumerate(kinds) if k == kind]
        print("    %-24s %4d sentences  chrF2 %5.1f" %
              (kind, len(chosen), chrf([translations[i] for i in chosen],
                                       [references[i] for i in chosen])))


GENERAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "en_es_general.tsv")
SETS = {"catalog": "held-out catalog", "general": "held-out everyday",
        "general-dev": "development everyday", "varied": "held-out varied",
        "varied-dev": "development varied", "short": "held-out short-line",
        "short-dev": "development short-line"}
# The files of en_es_sets.py that hold the varied and short sets.
SET_FILES = {"varied": "heldout", "varied-dev": "dev", "short": "short-heldout",
             "short-dev": "short-dev"}
SETS_BUILDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "en_es_sets.py")


def general_pairs(wanted):
    """The (English, Spanish) pairs of one set of the everyday sentences."""
    english, spanish = [], []
    for line in read_lines(GENERAL):
        if not line or line.startswith("#"):
            continue
        name, en, es = line.split("\t")
        if name == wanted:
            english.append(en)
            spanish.append(es)
    return english, spanish


def varied_pairs(wanted, sets_dir):
    """(English, Spanish, kinds) of one of the varied sets, built first when
    missing or out of date."""
    sys.path.insert(0, os.path.dirname(SETS_BUILDER))
    import en_es_sets  # noqa: E402
    if not en_es_sets.up_to_date(sets_dir):
        subprocess.run([sys.executable, SETS_BUILDER, sets_dir], check=True,
                       stdout=sys.stderr)
    english, spanish, kinds = [], [], []
    for line in read_lines(os.path.join(sets_dir, wanted + ".tsv")):
        kind, en, es = line.split("\t")
        kinds.append(kind)
        english.append(en)
        spanish.append(es)
    return english, spanish, kinds


def sequential_calls(engine, english, spanish, calls, development):
    """The engine's CPU for `calls` sequential calls against apertium's."""
    repeats = -(-calls // len(english))
    sentences = (english * repeats)[:calls]
    references = (spanish * repeats)[:calls]
    print("en -> es, %d sequential calls (%s sentences repeated)" %
          (len(sentences), "development" if development else "held-out"))
    engine_result = engine.translate_sequentially("en", "es", sentences)
    report("engine, one call at a time", sentences, references, engine_result)
    batch = apertium("eng-spa", sentences)
    report("apertium eng-spa", sentences, references, batch)
    if batch[2] and not batch[3]:
        print("  engine CPU / apertium CPU: %.2f" % (engine_result[2] / batch[2]))


def main(argv):
    sets_help = next(p for p in __doc__.split("\n\n") if p.startswith("The sentence sets"))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], epilog=sets_help,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--set", choices=sorted(SETS), default="catalog",
                        help="the sentence set (default catalog; see below)")
    parser.add_argument("--sets-dir", metavar="DIR",
                        help="where the varied and short sets are built (default BUILD_DIR/en_es_sets)")
    parser.add_argument("--package", choices=("default", "neural"), default="default",
                        help="the demo package the engine downloads (default: default)")
    parser.add_argument("--engine-only", action="store_true",
                        help="measure the engine alone")
    parser.add_argument("--calls", type=int, default=1000,
                        help="sequential translate calls (default 1000)")
    parser.add_argument("--runs", type=int, default=9,
                        help="host starts for the first-answer latency (default 9)")
    parser.add_argument("--translations", metavar="FILE",
                        help="write the engine's translations of the set to FILE")
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    args = parser.parse_args(argv[1:])
    build_dir = os.path.abspath(args.build_dir)
    chosen = args.set
    kinds = None
    if chosen in SET_FILES:
        english, spanish, kinds = varied_pairs(
            SET_FILES[chosen], os.path.abspath(args.sets_dir or os.path.join(build_dir, "en_es_sets")))
    elif chosen == "catalog":
        data = os.path.join(build_dir, "demo_packages", "data")
        english = read_lines(os.path.join(data, "heldout.en"))
        spanish = read_lines(os.path.join(data, "heldout.es"))
    else:
        english, spanish = general_pairs("test" if chosen == "general" else "dev")
    engine = Engine(build_dir, args.package)
    written = []
    try:
        for source, target, mode, sentences, references in (
                ("en", "es", "eng-spa", english, spanish),
                ("es", "en", "spa-eng", spanish, english)):
            print("%s -> %s, %d %s sentences" % (source, target, len(sentences), SETS[chosen]))
            report("engine (start-up + 1)", sentences[:1], references[:1],
                   engine.translate(source, target, sentences[:1]))
            result = engine.translate(source, target, sentences)
            report("engine", sentences, references, result, kinds)
            written += ["%s-%s\t%s" % (source, target, t) for t in result[0]]
            if args.engine_only:
                continue
            report("neural (start-up + 1)", sentences[:1], references[:1],
                   neural(build_dir, source, target, sentences[:1]))
            report("neural", sentences, references, neural(build_dir, source, target, sentences),
                   kinds)
            report("neural, greedy", sentences, references,
                   neural(build_dir, source, target, sentences, options=["--beam=1"]), kinds)
            report("neural, int8 layers", sentences, references,
                   neural(build_dir, source, target, sentences, "int8"), kinds)
            report("apertium " + mode, sentences, references, apertium(mode, sentences), kinds)

        if not args.engine_only:
            sequential_calls(engine, english, spanish, args.calls, chosen.endswith("-dev"))

        if args.translations:
            with open(args.translations, "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in written))

        if not args.engine_only:
            times = sorted(engine.first_answer("en", "es", english[0]) for _ in range(args.runs))
            print("en -> es, first answer: median %.1f ms over %d starts (min %.1f, max %.1f)" %
                  (1000 * times[len(times) // 2], len(times), 1000 * times[0], 1000 * times[-1]))
    finally:
        engine.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
