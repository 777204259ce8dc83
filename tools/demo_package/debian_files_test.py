#!/usr/bin/env python3
"""Pinned inputs read from the pinned .deb when the machine holds another
version of their package: the checks of demo_data.py with a package made
here, served from the archive folder (no network: the mirror's address is
a closed port)."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debian_files  # noqa: E402
import demo_data  # noqa: E402


def make_deb(root, name, files):
    """A .deb of `files` ({path: bytes}) at root/name; its SHA-256."""
    tree = tempfile.mkdtemp()
    os.makedirs(os.path.join(tree, "DEBIAN"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w", encoding="utf-8") as f:
        f.write("Package: pkg-a\nVersion: 1:1.0-2\nArchitecture: all\n"
                "Maintainer: nobody <nobody@localhost>\nDescription: test\n")
    for path, data in files.items():
        os.makedirs(os.path.dirname(tree + path), exist_ok=True)
        with open(tree + path, "wb") as f:
            f.write(data)
    deb = os.path.join(root, name)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "-b", tree, deb], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(tree)
    return debian_files.sha256_file(deb)


class PinnedPackageTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.archive = os.path.join(self.root, "archive")
        os.makedirs(self.archive)
        self.environ = dict(os.environ)
        os.environ["TRANSLATION_APP_DEPS_ARCHIVE"] = self.archive
        os.environ["TRANSLATION_APP_DEBIAN_FILES"] = os.path.join(self.root, "cache")
        self.saved = (debian_files.MIRROR, debian_files.PACKAGES, dict(debian_files._COPIES),
                      demo_data.PINNED)
        debian_files.MIRROR = "http://127.0.0.1:9"
        debian_files.PACKAGES = os.path.join(self.root, "packages")
        # The machine's copy of the pinned files: another version's.
        self.system = os.path.join(self.root, "system")
        os.makedirs(self.system)
        self.paths = [os.path.join(self.system, name) for name in ("a.txt", "b.txt")]
        for path in self.paths:
            with open(path, "wb") as f:
                f.write(b"newer text\n")
        self.pinned = {path: ("pinned text of %s\n" % os.path.basename(path)).encode()
                       for path in self.paths}
        lines = "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(), path)
                        for path, data in self.pinned.items())
        demo_data.PINNED = [("pkg-a", self.paths, hashlib.sha256(lines.encode()).hexdigest())]

    def tearDown(self):
        (debian_files.MIRROR, debian_files.PACKAGES, copies, demo_data.PINNED) = self.saved
        debian_files._COPIES.clear()
        debian_files._COPIES.update(copies)
        os.environ.clear()
        os.environ.update(self.environ)
        self.dir.cleanup()

    def pin(self, sha256):
        with open(debian_files.PACKAGES, "w", encoding="utf-8") as f:
            f.write("# a comment\npkg-a 1:1.0-2 pool/main/p/pkg-a/pkg-a_1.0-2_all.deb %s\n" % sha256)

    def test_files_of_another_version_are_read_from_the_pinned_package(self):
        self.pin(make_deb(self.archive, "pkg-a_1.0-2_all.deb", self.pinned))
        digest = demo_data.check_inputs(False)
        for path in self.paths:
            self.assertIn(path, digest)
            with open(debian_files.local(path), "rb") as f:
                self.assertEqual(f.read(), self.pinned[path])
        # A second check takes the unpacked copy as it is.
        os.remove(os.path.join(self.archive, "pkg-a_1.0-2_all.deb"))
        debian_files._COPIES.clear()
        self.assertEqual(demo_data.check_inputs(False), digest)

    def test_no_usable_package_stops_with_its_name(self):
        deb = "pkg-a_1.0-2_all.deb"
        cases = [
            # (what the archive holds, whether the pin is that file's SHA-256)
            ("a package of other bytes than pinned", self.pinned, False),
            ("a package with other files", {self.paths[0]: b"newer text\n"}, True),
            ("no package", None, False),
        ]
        for name, files, pinned in cases:
            with self.subTest(name):
                debian_files._COPIES.clear()
                shutil.rmtree(os.environ["TRANSLATION_APP_DEBIAN_FILES"], ignore_errors=True)
                for entry in os.listdir(self.archive):
                    os.remove(os.path.join(self.archive, entry))
                sha256 = make_deb(self.archive, deb, files) if files else None
                self.pin(sha256 if pinned else hashlib.sha256(b"other").hexdigest())
                with self.assertRaises(SystemExit):
                    demo_data.check_inputs(False)

    def test_files_of_the_pinned_version_are_read_where_they_are(self):
        for path, data in self.pinned.items():
            with open(path, "wb") as f:
                f.write(data)
        self.pin(hashlib.sha256(b"never fetched").hexdigest())
        demo_data.check_inputs(False)
        self.assertEqual([debian_files.local(path) for path in self.paths], self.paths)


if __name__ == "__main__":
    unittest.main()
