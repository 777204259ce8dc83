"""Files of pinned Debian packages, as the data steps read them.

The data steps read files that Debian packages install (message catalogs,
dictionaries, manual pages), each group checked against its pinned SHA-256.
A machine may hold another version of a package than the one pinned (a
point release changes a manual page, say): then the files are read from the
pinned version's .deb instead, which debian_files.packages beside this
script pins ("package version pool-path SHA-256", one a line). The .deb comes
from Debian's mirror, or from $TRANSLATION_APP_DEPS_ARCHIVE (default
../shared/deps/debian-sid beside the clone) when the mirror no longer has
it; it is unpacked (dpkg-deb -x: nothing in it is run) into a cache outside
the clone, $TRANSLATION_APP_DEBIAN_FILES (default
$TRANSLATION_APP_DEPS_PREFIX/debian-files, or ~/.cache/translation-app-debian-files).

Readers open every pinned path through local(path), which names the
system's file or, once the pinned package had to be used, its copy.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PACKAGES = os.path.join(HERE, "debian_files.packages")
MIRROR = "http://deb.debian.org/debian"

# A system path -> the same file in an unpacked pinned package.
_COPIES = {}


def local(path):
    """Where the pinned file `path` is read."""
    return _COPIES.get(path, path)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def read_packages():
    """{package: (version, pool path, SHA-256)} of the pins."""
    out = {}
    with open(PACKAGES, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#")[0].split()
            if fields:
                if len(fields) != 4:
                    raise ValueError("bad line in %s: %s" % (PACKAGES, line.strip()))
                out[fields[0]] = tuple(fields[1:])
    return out


def cache_dir():
    if os.environ.get("TRANSLATION_APP_DEBIAN_FILES"):
        return os.environ["TRANSLATION_APP_DEBIAN_FILES"]
    if os.environ.get("TRANSLATION_APP_DEPS_PREFIX"):
        return os.path.join(os.environ["TRANSLATION_APP_DEPS_PREFIX"], "debian-files")
    return os.path.join(os.path.expanduser("~"), ".cache", "translation-app-debian-files")


def _fetch(pool_path, want, downloads):
    """The path of the .deb at `pool_path` with SHA-256 `want`, fetched once."""
    name = os.path.basename(pool_path)
    path = os.path.join(downloads, name)
    if os.path.isfile(path) and sha256_file(path) == want:
        return path
    os.makedirs(downloads, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=downloads, prefix=".fetch.")
    os.close(fd)
    try:
        try:
            with urllib.request.urlopen("%s/%s" % (MIRROR, pool_path), timeout=120) as reply, \
                    open(temp, "wb") as f:
                shutil.copyfileobj(reply, f)
        except OSError:
            pass
        if sha256_file(temp) == want:
            os.replace(temp, path)
            return path
        archive = os.environ.get("TRANSLATION_APP_DEPS_ARCHIVE") or os.path.join(
            ROOT, "..", "shared", "deps", "debian-sid")
        kept = os.path.join(archive, name)
        if os.path.isfile(kept) and sha256_file(kept) == want:
            shutil.copyfile(kept, temp)
            os.replace(temp, path)
            return path
        return None
    finally:
        if os.path.exists(temp):
            os.remove(temp)


def _unpacked(package, version, pool_path, want):
    """The folder the pinned .deb of `package` is unpacked in, or an error
    message."""
    cache = cache_dir()
    final = os.path.join(cache, "unpacked", "%s_%s" % (package, version.replace(":", "%3a")))
    if os.path.isfile(os.path.join(final, ".sha256")):
        with open(os.path.join(final, ".sha256"), encoding="utf-8") as f:
            if f.read().strip() == want:
                return final, None
    deb = _fetch(pool_path, want, os.path.join(cache, "downloads"))
    if deb is None:
        return None, ("cannot get %s %s (%s) with its pinned SHA-256 from Debian's mirror "
                      "nor from the archive folder" % (package, version, os.path.basename(pool_path)))
    os.makedirs(os.path.dirname(final), exist_ok=True)
    temp = tempfile.mkdtemp(dir=os.path.dirname(final), prefix=".unpack.")
    try:
        result = subprocess.run(["dpkg-deb", "-x", deb, temp], stderr=subprocess.PIPE, check=False)
        if result.returncode != 0:
            return None, "cannot unpack %s: %s" % (deb, result.stderr.decode("utf-8", "replace"))
        with open(os.path.join(temp, ".sha256"), "w", encoding="utf-8") as f:
            f.write(want + "\n")
        shutil.rmtree(final, ignore_errors=True)
        try:
            os.rename(temp, final)
        except OSError:
            # Another step unpacked it at the same time.
            if not os.path.isfile(os.path.join(final, ".sha256")):
                raise
        return final, None
    finally:
        shutil.rmtree(temp, ignore_errors=True)


def use_pinned_package(package, paths):
    """Reads `paths` from now on from the pinned .deb of `package`; an error
    message when that cannot be had, else None."""
    pins = read_packages()
    if package not in pins:
        return "%s is not pinned in %s" % (package, PACKAGES)
    root, error = _unpacked(package, *pins[package])
    if error:
        return error
    for path in paths:
        _COPIES[path] = os.path.join(root, path.lstrip("/"))
    return None


if __name__ == "__main__":
    sys.stderr.write(__doc__)
    sys.exit(2)
