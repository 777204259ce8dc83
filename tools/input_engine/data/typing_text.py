#!/usr/bin/env python3
"""The present-day text that next-word prediction of the English and Spanish
typing data sets learns from, and the sentences it is measured on.

    typing_text.py OUTPUT_DIR

Reads, each checked against its pinned SHA-256 (a file that differs stops
the build and is named):
  - the message catalogs that the demo data pins (tools/demo_package/
    demo_data.py), on the same split: its held-out evaluation pairs are
    kept out of everything learnt here;
  - the Spanish message catalogs of more packages (PINNED below);
  - manual pages in English and in Spanish of the packages in PINNED, as
    plain paragraphs cut into sentences (the reader of
    benchmarks/en_es_sets.py; none of its measured pages is among them).
The English side of a catalog is its source strings (msgid), the Spanish
side their translations. No package description nor its translation is
read.

Writes into OUTPUT_DIR:
  lm_en.arpa, lm_es.arpa  trigram models of the training text (interpolated
                          Kneser-Ney)
  train.en, train.es      the training text, one sentence a line: the weight
                          of its counts, a tab, its tokens separated by spaces
  dev.en, dev.es          the demo data's held-out catalog sentences,
  heldout.en, heldout.es  tokenized the same way, one a line, split by a
                          hash of the English text: the development half to
                          tune on, the held-out half to report on; no
                          training line is one of them
  digest.txt              the SHA-256 of the inputs

    typing_text.py --sets SETS_DIR OUTPUT_DIR

writes instead, for a measurement on more kinds of present-day text, the
sentences of the translation measurement's varied sets (benchmarks/
en_es_sets.py, built into SETS_DIR) tokenized the same way: varied-dev.en,
varied-dev.es (from dev.tsv) and varied.en, varied.es (from heldout.tsv),
and says how many of them are lines of the training text.

Every step is deterministic: the same packages give the same bytes.
"""

import collections
import hashlib
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_package"))
sys.path.insert(0, os.path.join(ROOT, "benchmarks"))
import corpora  # noqa: E402
import debian_files  # noqa: E402
import demo_data  # noqa: E402
import en_es_sets  # noqa: E402

LOCALE = "/usr/share/locale/es/LC_MESSAGES"
# The models' discount (of every count, at every order), and the weight of
# the manuals' counts against the catalogs'.
DISCOUNT = 0.75
MANUAL_WEIGHT = 1
MAN = "/usr/share/man"


def man_pages(names, spanish=False):
    """The paths of manual pages named "page.section"."""
    return ["%s/%sman%s/%s.gz" % (MAN, "es/" if spanish else "", name.rsplit(".", 1)[1][0], name)
            for name in names.split()]


# The manual pages read, per package: none of the packages whose catalogs
# hold out the demo data's evaluation pairs, nor of those the translation
# measurement sets come from (benchmarks/en_es_sets.packages).
ENGLISH_MANUALS = [
    ("bash", "bash.1 bashbug.1 clear_console.1 rbash.1 bash-builtins.7",
     "bca5d9a02812bd579709d3f3d00e67b5bd058d7c874f35259bdff32087353644"),
    ("dpkg", "dpkg-deb.1 dpkg-divert.1 dpkg-maintscript-helper.1 dpkg-query.1 dpkg-realpath.1 "
     "dpkg-split.1 dpkg-statoverride.1 dpkg-trigger.1 dpkg.1 update-alternatives.1 dpkg.cfg.5 "
     "dpkg-fsys-usrunmess.8 start-stop-daemon.8",
     "9740ad4f845b48e9544bd4d005fb1196333922c4623c84a325b0c886aa5893ee"),
    ("dpkg-dev", "dpkg-architecture.1 dpkg-buildflags.1 dpkg-buildpackage.1 "
     "dpkg-checkbuilddeps.1 dpkg-distaddfile.1 dpkg-genbuildinfo.1 dpkg-genchanges.1 "
     "dpkg-gencontrol.1 dpkg-gensymbols.1 dpkg-mergechangelogs.1 dpkg-name.1 "
     "dpkg-parsechangelog.1 dpkg-scanpackages.1 dpkg-scansources.1 dpkg-shlibdeps.1 "
     "dpkg-source.1 dpkg-vendor.1 deb-buildinfo.5 deb-changelog.5 deb-changes.5 "
     "deb-conffiles.5 deb-control.5 deb-extra-override.5 deb-md5sums.5 deb-old.5 deb-origin.5 "
     "deb-override.5 deb-postinst.5 deb-postrm.5 deb-preinst.5 deb-prerm.5 deb-shlibs.5 "
     "deb-split.5 deb-src-control.5 deb-src-files.5 deb-src-rules.5 deb-src-symbols.5 "
     "deb-substvars.5 deb-symbols.5 deb-triggers.5 deb.5 deb822.5 dsc.5 deb-version.7",
     "015223d2b3d96e74b58c27232729318499dc78e9a7e262b011c81978724b847c"),
    ("apt", "apt-transport-http.1 apt-transport-https.1 apt-transport-mirror.1 apt.conf.5 "
     "apt_auth.conf.5 apt_preferences.5 sources.list.5 apt-patterns.7 apt-cache.8 apt-cdrom.8 "
     "apt-config.8 apt-get.8 apt-key.8 apt-mark.8 apt-secure.8 apt.8",
     "84f671abf0ed3bea6f74e8e36d5773978cac60081bf81ce4ccd606bbaffac0de"),
    ("adduser", "adduser.conf.5 deluser.conf.5 adduser.8 adduser.local.8 deluser.8",
     "ebcf28b34e94ec0c57f89db0138a013fc28f83e8230bf151ef8a926d626dc813"),
    ("login", "login.1 newgrp.1 sg.1 faillog.5 login.defs.5 faillog.8 lastlog.8 nologin.8",
     "2250865be6a4aebd94b2789c166a2f93d0476acd1f7253957c62e4304e4affae"),
    ("passwd", "chage.1 chfn.1 chsh.1 expiry.1 gpasswd.1 passwd.1 gshadow.5 passwd.5 shadow.5 "
     "subgid.5 subuid.5 chgpasswd.8 chpasswd.8 cppw.8 groupadd.8 groupdel.8 groupmems.8 "
     "groupmod.8 grpck.8 newusers.8 pwck.8 pwconv.8 useradd.8 userdel.8 usermod.8 vipw.8",
     "ab0e0d8baeebf08311ab6e1df56ef4dc944a5f79103ac24c67f2be4ff03ae8d5"),
    ("procps", "free.1 kill.1 pgrep.1 pmap.1 ps.1 pwdx.1 skill.1 slabtop.1 tload.1 top.1 "
     "uptime.1 w.1 watch.1 procps.3 procps_misc.3 procps_pids.3 sysctl.conf.5 sysctl.8 "
     "vmstat.8",
     "244f7477faea5ab13e597c233cb8e130d48d5a55ef16ef9c9a55fa594df08a86"),
    ("psmisc", "fuser.1 killall.1 peekfd.1 prtstat.1 pslog.1 pstree.1",
     "2e6fd969c04e8cf62080ea7c151c6d84f2d8e0cf219ae2e5c403f304e52406f4"),
    ("wget", "wget.1",
     "10cc54f402241bdaf96f031fa8b3dcf8b04af7124b7d8d06a94aaf6fc3564c6a"),
    ("xz-utils", "lzmainfo.1 xz.1 xzdiff.1 xzgrep.1 xzless.1 xzmore.1",
     "3ca261903fbedc7bed543eee0eff3457a7193efcb8117da34e87e480cb2af97e"),
    ("gettext", "gettextize.1 msgattrib.1 msgcat.1 msgcmp.1 msgcomm.1 msgconv.1 msgen.1 "
     "msgexec.1 msgfilter.1 msgfmt.1 msggrep.1 msginit.1 msgmerge.1 msgunfmt.1 msguniq.1 "
     "recode-sr-latin.1 xgettext.1",
     "556f3fd3700f22af56a040d1c66ba5302622380cf80a1b625dab03d4b1df017c"),
    ("gettext-base", "envsubst.1 gettext.1 ngettext.1 bind_textdomain_codeset.3 "
     "bindtextdomain.3 gettext.3 ngettext.3 textdomain.3",
     "53f3d43bbd25270cf76e42e0963071f2bbe7d060223d904419a1b2ca99192bb0"),
    ("man-db", "apropos.1 lexgrog.1 man-recode.1 man.1 manconv.1 manpath.1 whatis.1 zsoelim.1 "
     "manpath.5 accessdb.8 catman.8 mandb.8",
     "f74d0e0b568c44dbb598b0f819c959db7f160fc8eb3818eb7c9a7a6fbf6bd8d9"),
    ("debianutils", "ischroot.1 tempfile.1 which.debianutils.1 add-shell.8 installkernel.8 "
     "remove-shell.8 run-parts.8 savelog.8 update-shells.8",
     "3e41ff30f7944a1a0bb93a507d15000c5a81b8631967f81818f709e28d9f07e7"),
]
SPANISH_MANUALS = [
    ("dpkg", "dpkg-split.1 dpkg.cfg.5",
     "1c3fdae7a8b387aa90445dcab45d92d1368283f238713d67b61ac767900436c5"),
    ("dpkg-dev", "dpkg-distaddfile.1 deb-old.5",
     "196869f449296c3df7672abb8f2a83c01cb994732cfae0637b3c3b079aa7520f"),
    ("apt", "apt_preferences.5 apt-cache.8 apt-cdrom.8 apt-config.8",
     "dcc3b07a0906b40ab28d9707fab543d3049b15995d06ce17ebed457d901119a4"),
    ("man-db", "apropos.1 lexgrog.1 man-recode.1 man.1 manconv.1 manpath.1 whatis.1 zsoelim.1 "
     "manpath.5 accessdb.8 catman.8 mandb.8",
     "760290c80415dbb8f8910722c70c9ebcef5c2b1dfb5060cb2a606e6261ae5840"),
    ("debianutils", "which.debianutils.1 add-shell.8 installkernel.8 remove-shell.8 run-parts.8 "
     "savelog.8",
     "c8c511b1424bfae91e38b7ec14da0f14beb37b46c45fd4f0fc40922a45289c34"),
]

# (package, file or files, SHA-256 of the file or, for several, of the lines
# "<SHA-256>  <path>\n" of each), as demo_data.PINNED: more catalogs, and
# the manual pages above.
PINNED = [
    ("libc-l10n", LOCALE + "/libc.mo",
     "d008f0286eed92f7140d68b2b5a3d249c8666af78b578ef08701ad2de9e2d660"),
    ("git", LOCALE + "/git.mo",
     "4eb92837e56e853682ddae187aabaac8899dcb7d2a69ba111b97f3e91cde153d"),
    ("binutils-common", [LOCALE + "/%s.mo" % name for name in (
        "bfd", "binutils", "gas", "gold", "gprof", "ld", "opcodes")],
     "a6e576698db3111a14a3163de8bd626d593db1ced48184a816820d32c7000967"),
    ("libdpkg-perl", LOCALE + "/dpkg-dev.mo",
     "d161d3dc5d71f36ffbf6a225a99e03ce7470fab7f280fc2537ed9bdf5a79843a"),
    ("libelf1", LOCALE + "/elfutils.mo",
     "e90b7e1108ecae5a731af9faa367a300f1c95ff5e6d8c79cb4a222c426439d41"),
] + [(package, man_pages(names), pin) for package, names, pin in ENGLISH_MANUALS] + [
    (package, man_pages(names, True), pin) for package, names, pin in SPANISH_MANUALS]


def fail(message):
    sys.stderr.write("typing_text: " + message + "\n")
    sys.exit(1)


def pinned_paths():
    return demo_data.pinned_paths() + [path for _, paths, _ in PINNED
                                       for path in ([paths] if isinstance(paths, str) else paths)]


def check_inputs(update_pins=False):
    saved = demo_data.PINNED
    try:
        demo_data.PINNED = PINNED
        return demo_data.check_inputs(update_pins)
    finally:
        demo_data.PINNED = saved


def catalog_sentences(paths):
    """(English, Spanish) lines of the catalogs at `paths`: a message line
    by line where both sides have as many, and each line cut into its
    sentences where both have as many."""
    out = []
    for path in paths:
        for msgid, msgstr in corpora.read_mo(path):
            en_lines = [" ".join(l.split()) for l in msgid.split("\n") if l.strip()]
            es_lines = [" ".join(l.split()) for l in msgstr.split("\n") if l.strip()]
            if len(en_lines) != len(es_lines):
                continue
            for en, es in zip(en_lines, es_lines):
                en_sentences = corpora.prose_sentences(en, 1, 60)
                es_sentences = corpora.prose_sentences(es, 1, 60)
                if len(en_sentences) > 1 and len(en_sentences) == len(es_sentences):
                    out += zip(en_sentences, es_sentences)
                else:
                    out.append((en, es))
    return out


def manual_sentences(paths):
    """The prose sentences of the pages' paragraphs (no-fill blocks and
    section titles left out)."""
    out = []
    for path in paths:
        for layout, text in en_es_sets.roff_paragraphs(
                en_es_sets.read_man(debian_files.local(path))):
            if text and not layout.endswith(" title"):
                out += corpora.prose_sentences(text)
    return out


def kneser_ney_arpa(texts, discount):
    """A trigram model in ARPA text of `texts` (lists of sentences, token
    lists, each with the weight of its counts), with
    interpolated Kneser-Ney smoothing: the lower orders count the distinct
    words before a word (its continuations), not its occurrences, and every
    order gives `discount` of each count to the next lower one."""
    counts = collections.Counter()
    for sentences, weight in texts:
        for words in sentences:
            seq = ["<s>"] + words + ["</s>"]
            for gram in zip(seq, seq[1:], seq[2:]):
                counts[gram] += weight
            counts[("<s>", seq[1])] += weight  # a bigram no word comes before
    # Counts of each order: the trigrams' own, and below them the number of
    # distinct words before (the sentence start's bigrams keep their count).
    grams = [None, collections.Counter(), collections.Counter(), collections.Counter()]
    for gram, c in counts.items():
        if len(gram) == 3:
            grams[3][gram] += c
            grams[2][gram[1:]] += 1
        else:
            grams[2][gram] += c
    for gram in grams[2]:
        grams[1][gram[1:]] += 1
    grams[1][("<unk>",)] += 0
    prob = {}
    backoff = {}
    # Unigrams: what the discount takes is spread evenly over the vocabulary
    # (the unknown word, never counted, included).
    total = sum(grams[1].values())
    counted = sum(1 for c in grams[1].values() if c > 0)
    for gram, c in grams[1].items():
        prob[gram] = (max(c - discount, 0) + discount * counted / len(grams[1])) / total
    for n in (2, 3):
        context_total = collections.Counter()
        context_types = collections.Counter()
        for gram, c in grams[n].items():
            context_total[gram[:-1]] += c
            context_types[gram[:-1]] += 1
        for gram, c in grams[n].items():
            context = gram[:-1]
            share = discount * context_types[context] / context_total[context]
            prob[gram] = (max(c - discount, 0) / context_total[context] +
                          share * prob.get(gram[1:], 0.0))
        # Back-off weights: the mass left after the seen words, over the
        # lower order's mass of the words not seen.
        kept = collections.defaultdict(float)
        lower = collections.defaultdict(float)
        for gram in grams[n]:
            kept[gram[:-1]] += prob[gram]
            lower[gram[:-1]] += prob.get(gram[1:], 0.0)
        for context in context_total:
            backoff[context] = max(1.0 - kept[context], 1e-9) / max(1.0 - lower[context], 1e-9)
    lines = ["\\data\\"] + ["ngram %d=%d" % (n, len(grams[n]) + (n == 1)) for n in (1, 2, 3)]
    for n in (1, 2, 3):
        lines += ["", "\\%d-grams:" % n]
        entries = sorted(grams[n]) + ([("<s>",)] if n == 1 else [])
        for gram in sorted(entries):
            logp = -99.0 if gram == ("<s>",) else math.log10(prob[gram])
            line = "%.4f\t%s" % (logp, " ".join(gram))
            if n < 3 and gram in backoff:
                line += "\t%.4f" % math.log10(backoff[gram])
            lines.append(line)
    lines += ["", "\\end\\"]
    return "\n".join(lines)


def is_development(english):
    """Half the held-out pairs, by a hash of their English text (another than
    the one that held them out, all of whose values here are alike)."""
    return hashlib.sha256(("development " + english).encode("utf-8")).digest()[0] % 2 == 0


def write(out, name, lines):
    temp = os.path.join(out, name + ".tmp")
    with open(temp, "w", encoding="utf-8") as f:
        f.writelines(line + "\n" for line in lines)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, os.path.join(out, name))


def write_sets(sets_dir, out, tokens):
    """The varied sets' sentences, tokenized, and the count of those that
    are training lines."""
    trained = {}
    for lang in ("en", "es"):
        with open(os.path.join(out, "train." + lang), encoding="utf-8") as f:
            trained[lang] = {line.rstrip("\n").split("\t", 1)[1] for line in f}
    for source, name in (("dev.tsv", "varied-dev"), ("heldout.tsv", "varied")):
        with open(os.path.join(sets_dir, source), encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f]
        for index, lang in ((1, "en"), (2, "es")):
            lines = [" ".join(tokens(row[index], lang == "en")) for row in rows if len(row) == 3]
            write(out, "%s.%s" % (name, lang), lines)
            print("%s.%s: %d sentences, %d of them training lines" %
                  (name, lang, len(lines), sum(line in trained[lang] for line in lines)))


def main(argv):
    update_pins = "--print-pins" in argv
    sets_dir = None
    if "--sets" in argv:
        at = argv.index("--sets")
        sets_dir = argv[at + 1] if at + 1 < len(argv) else None
        argv = argv[:at] + argv[at + 2:]
    args = [a for a in argv[1:] if not a.startswith("--")]
    digest = demo_data.check_inputs(False) + check_inputs(update_pins)
    if update_pins:
        return 0
    if len(args) != 1 or ("--sets" in sys.argv and not sets_dir):
        sys.stderr.write(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)

    train, heldout = demo_data.catalog_split()
    extra = [p for _, paths, _ in PINNED for p in ([paths] if isinstance(paths, str) else paths)
             if p.endswith(".mo")]
    train = train + catalog_sentences(extra)
    english_manuals = manual_sentences(p for _, names, _ in ENGLISH_MANUALS for p in man_pages(names))
    spanish_manuals = manual_sentences(p for _, names, _ in SPANISH_MANUALS
                                       for p in man_pages(names, True))
    capitals = demo_data.capitalized_words([en for en, _ in train] + english_manuals)

    def tokens(text, english):
        words = demo_data.tokenize(text, english)
        return [capitals.get(w, w) for w in words] if english else words

    if sets_dir:
        write_sets(sets_dir, out, tokens)
        return 0

    for english, lang in ((True, "en"), (False, "es")):
        measured = {True: [], False: []}
        for en, es in heldout:
            measured[is_development(en)].append(tokens(en if english else es, english))
        kept_out = {" ".join(words) for words in measured[True] + measured[False]}
        catalog = [tokens(en if english else es, english) for en, es in train]
        manuals = [tokens(s, english) for s in (english_manuals if english else spanish_manuals)]
        texts = []
        for sentences, weight in ((catalog, 1), (manuals, MANUAL_WEIGHT)):
            texts.append(([words for words in sentences
                           if words and " ".join(words) not in kept_out], weight))

        write(out, "train." + lang, ["%d\t%s" % (weight, " ".join(words))
                                     for sentences, weight in texts for words in sentences])
        write(out, "dev." + lang, [" ".join(words) for words in measured[True]])
        write(out, "heldout." + lang, [" ".join(words) for words in measured[False]])
        write(out, "lm_%s.arpa" % lang, [kneser_ney_arpa(texts, DISCOUNT)])
    write(out, "digest.txt", [digest.rstrip("\n")])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
