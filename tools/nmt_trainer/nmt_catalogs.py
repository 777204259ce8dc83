#!/usr/bin/env python3
"""The Spanish message catalogs of Debian's archive as English-Spanish
training pairs of the neural model.

    nmt_catalogs.py list CACHE_DIR      rewrites catalogs.packages
    nmt_catalogs.py fetch CACHE_DIR     fetches its .debs into CACHE_DIR/debs
    nmt_catalogs.py pairs CACHE_DIR OUT writes OUT ("package<TAB>English<TAB>
                                        Spanish" lines), for a look at them

`list` reads bookworm main's package lists and contents (amd64 and all)
through a private apt configuration in CACHE_DIR/apt (apt checks them
against the signed Release file; their SHA-256 as the Release file gives
them are written into the list's header) and pins every binary package that
ships a Spanish catalog (usr/share/locale/es*/LC_MESSAGES/*.mo): "package
version file size SHA-256", one a line, the SHA-256 being that of
Packages. Left out, each with a comment line saying why: the packages the
varied measurement sets come from (benchmarks/en_es_sets.packages) and
packages over MAX_DEB_BYTES.

`fetch` and the training data read the list: each .deb is fetched once into
CACHE_DIR/debs (Debian's mirror through the private apt configuration, or
$TRANSLATION_APP_DEPS_ARCHIVE, default ../shared/deps/debian-sid beside the
clone), its SHA-256 checked. Its catalogs are read straight out of the
package in memory (dpkg-deb --fsys-tarfile into Python's tarfile, nothing
written to paths the package names), each .mo bounds-checked: a malformed
one is skipped with a message naming it.
"""

import codecs
import concurrent.futures
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LIST = os.path.join(HERE, "catalogs.packages")
SETS_PACKAGES = os.path.join(ROOT, "benchmarks", "en_es_sets.packages")
sys.path.insert(0, os.path.join(ROOT, "benchmarks"))
import en_es_sets  # noqa: E402
SOURCES_LIST = "deb http://deb.debian.org/debian bookworm main\n"
MAX_DEB_BYTES = 30 * 1000 * 1000
CATALOG = re.compile(r"^(?:\./)?usr/share/locale/es(?:_[A-Z0-9]+)?(?:@\w+)?/LC_MESSAGES/[^/]+\.mo$")
FETCH_JOBS = 8
MAX_CHARS = 300


def fail(message):
    sys.stderr.write("nmt_catalogs.py: %s\n" % message)
    sys.exit(1)


sha256_file = en_es_sets.sha256_file
has_sum = en_es_sets.has_sum
keep_verified = en_es_sets.keep_verified


# --- The archive's indexes ---------------------------------------------------

CONTENTS_TARGETS = [
    "Acquire::IndexTargets::deb::Contents-deb::MetaKey=$(COMPONENT)/Contents-$(ARCHITECTURE)",
    "Acquire::IndexTargets::deb::Contents-deb::ShortDescription=Contents-$(ARCHITECTURE)",
    "Acquire::IndexTargets::deb::Contents-deb::Description="
    "$(RELEASE)/$(COMPONENT) $(ARCHITECTURE) Contents (deb)",
    "Acquire::IndexTargets::deb::Contents-deb::PDiffs=false",
    "Acquire::Languages=none",
]


def apt_command(cache, cache_name="cache"):
    state = os.path.join(cache, "apt")
    for d in ("lists/partial", cache_name + "/archives/partial"):
        os.makedirs(os.path.join(state, d), exist_ok=True)
    sources = os.path.join(state, "sources.list")
    if not os.path.exists(sources):
        with open(sources, "w", encoding="utf-8") as f:
            f.write(SOURCES_LIST)
    command = ["apt-get", "-q", "-o", "Dir::Etc::sourcelist=" + sources,
               "-o", "Dir::Etc::sourceparts=/dev/null",
               "-o", "Dir::State::Lists=" + os.path.join(state, "lists"),
               "-o", "Dir::Cache=" + os.path.join(state, cache_name)]
    if os.geteuid() == 0:
        command += ["-o", "APT::Sandbox::User=root"]
    return command


def index_text(path):
    """An index as apt keeps it (compressed in any of its ways), as text."""
    out = subprocess.run(["/usr/lib/apt/apt-helper", "cat-file", path], stdout=subprocess.PIPE,
                         check=True).stdout
    return out.decode("utf-8", "replace")


def release_sums(text, names):
    """{name: SHA-256} of the Release file's SHA256 section for `names`."""
    sums, in_section = {}, False
    for line in text.splitlines():
        if line.startswith("SHA256:"):
            in_section = True
        elif in_section and line.startswith(" "):
            digest, _, name = line.split()
            if name in names:
                sums[name] = digest
        else:
            in_section = False
    return sums


def parse_packages(text):
    """{package: (version, file name, size, SHA-256)} of a Packages index."""
    out = {}
    for stanza in text.split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            if line[:1] not in (" ", "") and ":" in line:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        if "Package" in fields and "Filename" in fields:
            out[fields["Package"]] = (fields["Version"], os.path.basename(fields["Filename"]),
                                      int(fields["Size"]), fields["SHA256"])
    return out


def catalog_packages(text):
    """The packages a Contents index names for a Spanish catalog."""
    out = set()
    for line in text.splitlines():
        path, _, where = line.rpartition(" ")
        if CATALOG.match(path.strip()):
            out.update(p.rpartition("/")[2] for p in where.split(","))
    return out


def read_sets_packages():
    with open(SETS_PACKAGES, encoding="utf-8") as f:
        return {line.split()[1] for line in f if line.strip() and not line.startswith("#")}


def make_list(cache):
    update = subprocess.run(apt_command(cache) + [a for t in CONTENTS_TARGETS for a in ("-o", t)]
                            + ["update"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if update.returncode != 0:
        fail("apt-get update: %s" % update.stderr.decode("utf-8", "replace")[-500:])
    lists = os.path.join(cache, "apt", "lists")
    names = os.listdir(lists)

    def one(suffix):
        found = [n for n in names if n.endswith(suffix) or re.search(re.escape(suffix) + r"\.\w+$", n)]
        if len(found) != 1:
            fail("no single %s in %s" % (suffix, lists))
        return os.path.join(lists, found[0])

    release_path = one("_dists_bookworm_InRelease")
    release = index_text(release_path)
    wanted = ["main/binary-amd64/Packages.xz", "main/Contents-amd64.gz", "main/Contents-all.gz"]
    sums = release_sums(release, wanted)
    packages = parse_packages(index_text(one("_main_binary-amd64_Packages")))
    with_catalogs = set()
    for arch in ("amd64", "all"):
        with_catalogs |= catalog_packages(index_text(one("_main_Contents-%s" % arch)))
    excluded = read_sets_packages()
    lines = ["# The bookworm main binary packages (amd64 and all) that ship a Spanish",
             "# message catalog, the neural model's catalog pairs: written by",
             "# `tools/nmt_trainer/nmt_catalogs.py list`. \"package version file size",
             "# SHA-256\", one a line. Found from (SHA-256 of the InRelease file and of",
             "# the indexes as it lists them):",
             "#   InRelease %s" % sha256_file(release_path)]
    lines += ["#   %s %s" % (name, sums.get(name, "?")) for name in wanted]
    skipped = []
    for package in sorted(with_catalogs):
        if package not in packages:
            skipped.append("# not in Packages: %s" % package)
            continue
        version, name, size, digest = packages[package]
        if package in excluded:
            skipped.append("# a source of the varied measurement sets: %s" % package)
        elif size > MAX_DEB_BYTES:
            skipped.append("# over %d bytes (%d): %s" % (MAX_DEB_BYTES, size, package))
        else:
            lines.append("%s %s %s %d %s" % (package, version, name, size, digest))
    kept = len(lines) - 9
    lines += ["# Left out:"] + skipped
    tmp = LIST + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, LIST)
    total = sum(int(l.split()[3]) for l in lines if not l.startswith("#"))
    print("%d packages (%.2f GB), %d left out" % (kept, total / 1e9, len(skipped)))


def read_list(path=LIST):
    """[(package, version, file name, size, SHA-256)]."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                package, version, name, size, digest = line.split()
                out.append((package, version, name, int(size), digest))
    return out


# --- Fetching ----------------------------------------------------------------

def archive_dir():
    return os.environ.get("TRANSLATION_APP_DEPS_ARCHIVE") or os.path.join(
        ROOT, "..", "shared", "deps", "debian-sid")


def fetch_batch(cache, batch, worker):
    """Fetches a batch of listed packages into CACHE/debs; the names of those
    that could not be had with their pinned SHA-256."""
    debs = os.path.join(cache, "debs")
    tmp = tempfile.mkdtemp(dir=debs, prefix=".fetch.")
    missing = []
    try:
        subprocess.run(apt_command(cache, "cache-%d" % worker) + ["download"] +
                       ["%s=%s" % (p, v) for p, v, _, _, _ in batch],
                       cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        # apt names a file after its version, epoch included ("1%3a").
        downloaded = {n.split("_")[0]: n for n in os.listdir(tmp)}
        for package, version, name, _, digest in batch:
            got = os.path.join(tmp, downloaded.get(package, name))
            kept = os.path.join(archive_dir(), name)
            path = os.path.join(debs, name)
            if not keep_verified(got, kept, path, digest):
                missing.append(package)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return missing


def fetch(cache, listed=None):
    listed = read_list() if listed is None else listed
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    todo = [row for row in listed if not has_sum(os.path.join(debs, row[2]), row[4])]
    if not todo:
        return
    lists = os.path.join(cache, "apt", "lists")
    if not os.path.isdir(lists) or not any("_Packages" in n for n in os.listdir(lists)):
        subprocess.run(apt_command(cache) + ["update"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
    batches = [todo[i:i + 25] for i in range(0, len(todo), 25)]
    missing = []
    with concurrent.futures.ThreadPoolExecutor(FETCH_JOBS) as pool:
        futures = [pool.submit(fetch_batch, cache, b, i % FETCH_JOBS) for i, b in enumerate(batches)]
        for future in futures:
            missing += future.result()
    if missing:
        fail("cannot get %d pinned packages (not on Debian's mirror nor in %s with the "
             "SHA-256 of %s): %s" % (len(missing), archive_dir(), LIST, " ".join(missing[:20])))


# --- Reading the catalogs -----------------------------------------------------

class MalformedCatalog(ValueError):
    pass


def parse_mo(data):
    """[(msgid, msgstr)] of a .mo file's bytes, decoded in the character set
    its header names; each a list of forms (one, or the plural forms);
    contexts dropped, the header left out. Raises MalformedCatalog when a
    table or string lies outside the file."""
    if len(data) < 20:
        raise MalformedCatalog("shorter than its header")
    magic = struct.unpack("<I", data[:4])[0]
    if magic == 0x950412de:
        order = "<"
    elif magic == 0xde120495:
        order = ">"
    else:
        raise MalformedCatalog("not a message catalog")
    _, count, ids_at, strs_at = struct.unpack(order + "4I", data[4:20])
    if count > len(data) // 16:
        raise MalformedCatalog("more messages than bytes")
    for table in (ids_at, strs_at):
        if table + 8 * count > len(data):
            raise MalformedCatalog("string table outside the file")

    def string(table, i):
        length, offset = struct.unpack(order + "2I", data[table + 8 * i:table + 8 * i + 8])
        if offset + length > len(data):
            raise MalformedCatalog("string %d outside the file" % i)
        return data[offset:offset + length]

    raw = [(string(ids_at, i), string(strs_at, i)) for i in range(count)]
    header = next((s for i, s in raw if not i), b"").decode("ascii", "replace")
    charset = re.search(r"charset=([\w.-]+)", header)
    encoding = charset.group(1) if charset else "utf-8"
    try:
        codecs.lookup(encoding)
    except LookupError:
        encoding = "utf-8"
    out = []
    for msgid, msgstr in raw:
        if not msgid or not msgstr:
            continue
        ids = [m.decode(encoding, "replace") for m in msgid.split(b"\x04")[-1].split(b"\x00")]
        strs = [m.decode(encoding, "replace") for m in msgstr.split(b"\x00")]
        out.append((ids, strs))
    return out


def deb_catalogs(deb):
    """{member name: bytes} of the Spanish catalogs in a .deb, read in
    memory from its file-system archive."""
    out = {}
    with subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL) as process:
        try:
            with tarfile.open(fileobj=process.stdout, mode="r|*") as archive:
                for member in archive:
                    if member.isfile() and CATALOG.match(member.name):
                        f = archive.extractfile(member)
                        out[member.name] = f.read() if f else b""
        except tarfile.TarError as e:
            sys.stderr.write("skipped %s: %s\n" % (deb, e))
            process.kill()
    return out


def deb_messages(args):
    """(package, [(msgid forms, msgstr forms)]) of one .deb, catalogs in
    name order, messages in file order."""
    package, deb = args
    messages = []
    for name, data in sorted(deb_catalogs(deb).items()):
        try:
            messages += parse_mo(data)
        except MalformedCatalog as e:
            sys.stderr.write("skipped %s in %s: %s\n" % (name, package, e))
    return package, messages


def all_messages(cache, jobs=5):
    """[(package, messages)] of every listed package, in the list's order."""
    listed = read_list()
    fetch(cache, listed)
    work = [(p, os.path.join(cache, "debs", name)) for p, _, name, _, _ in listed]
    with concurrent.futures.ProcessPoolExecutor(jobs) as pool:
        return list(pool.map(deb_messages, work, chunksize=8))


# --- Training pairs ------------------------------------------------------------

# printf and Python directives, placeholders, markup and entities: what a
# catalog text holds besides words.
DIRECTIVE = re.compile(r"%(?:\d+\$)?[-+ #0-9.*lhqjzt]*[a-zA-Z%]|%\(\w+\)[a-z]|\{[\w.:]*\}|"
                       r"\$\{?\w+\}?|<[^<>]*>|&\w+;")
LETTER_WORD = re.compile(r"[^\W\d_]{2,}")
# A mnemonic's marker before a letter ("_Open", "&Save").
MNEMONIC = re.compile(r"(?<![\w&_])[_&](?=[^\W\d_])")
MAX_CATALOG_WORDS = 60


def catalog_line_pair(en, es):
    """The training pair of one line of a catalog message, whitespace
    normalized and mnemonic markers removed, or None for a line that is no
    text: no word of two letters besides directives and markup on either
    side, too long, lengths too unlike, left untranslated, or with a
    directive one side lacks."""
    en = MNEMONIC.sub("", " ".join(en.split()))
    es = MNEMONIC.sub("", " ".join(es.split()))
    if not en or not es or len(en) > MAX_CHARS or len(es) > MAX_CHARS:
        return None
    if len(en.split()) > MAX_CATALOG_WORDS or len(es.split()) > MAX_CATALOG_WORDS:
        return None
    if not (LETTER_WORD.search(DIRECTIVE.sub(" ", en)) and LETTER_WORD.search(DIRECTIVE.sub(" ", es))):
        return None
    if en == es or "\ufffd" in en + es:
        return None
    if not 1 / 3 <= (len(es) + 5) / (len(en) + 5) <= 3:
        return None
    if sorted(re.findall(r"%[sd]|%\(\w+\)[a-z]|\{\w*\}", en)) != sorted(
            re.findall(r"%[sd]|%\(\w+\)[a-z]|\{\w*\}", es)) and "$" not in en + es:
        return None
    return en, es


def message_pairs(msgid, msgstr):
    """The line pairs of one catalog message (lists of forms): the singular
    with the first translation, the plural with the second, line by line
    where both sides have as many lines."""
    out = []
    forms = [(msgid[0], msgstr[0])]
    if len(msgid) > 1 and len(msgstr) > 1:
        forms.append((msgid[1], msgstr[1]))
    for en, es in forms:
        en_lines = [l for l in en.split("\n") if l.strip()]
        es_lines = [l for l in es.split("\n") if l.strip()]
        if len(en_lines) != len(es_lines):
            continue
        for e, s in zip(en_lines, es_lines):
            pair = catalog_line_pair(e, en_es_sets.mended(s))
            if pair:
                out.append(pair)
    return out


def archive_catalog_pairs(cache_dir):
    """(package, English, Spanish) of the archive's catalogs, each pair
    once (its first package in the list's order)."""
    seen = set()
    out = []
    for package, messages in all_messages(cache_dir):
        for msgid, msgstr in messages:
            for pair in message_pairs(msgid, msgstr):
                if pair not in seen:
                    seen.add(pair)
                    out.append((package,) + pair)
    return out


def main(argv):
    if len(argv) >= 3 and argv[1] == "list":
        make_list(os.path.abspath(argv[2]))
    elif len(argv) >= 3 and argv[1] == "fetch":
        fetch(os.path.abspath(argv[2]))
    elif len(argv) >= 4 and argv[1] == "pairs":
        with open(argv[3], "w", encoding="utf-8") as f:
            for package, en, es in archive_catalog_pairs(os.path.abspath(argv[2])):
                f.write("%s\t%s\t%s\n" % (package, en, es))
    else:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
