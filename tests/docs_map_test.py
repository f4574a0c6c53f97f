#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The docs' map (docs/simulated-board.md, "Where to change what") names
only what is there: every file or folder it names exists, every function it
names is in a file of its row, and every test it names (a ctest name, `*`
for any) is one of this build's, or a GoogleTest case of another build's.

    docs_map_test.py SOURCE_DIR BUILD_DIR CTEST [unittest arguments]
"""

import os
import re
import subprocess
import sys
import unittest

SOURCE_DIR, BUILD_DIR, CTEST = map(os.path.abspath, sys.argv[1:4])
del sys.argv[1:4]
PAGE = os.path.join(SOURCE_DIR, "docs", "simulated-board.md")
# Where the map's short names are rooted: the tree, the board, the
# register-level board, the panel's views.
BASES = ["", "boardsim", "boardsim/fronts/registers", "boardsim/views"]
PATH = re.compile(r"^[\w.-]*(/[\w.*-]*)*(\.(cpp|h|py|sh|html|in|s)|/)$")
TEST = re.compile(r"^[A-Z]\w*(\.[\w*]+|\*)$")
NAME = re.compile(r"^(\w+::)?[a-z]\w*$|^[A-Z][a-z]\w*[A-Z]\w*$")


def the_map():
    with open(PAGE) as f:
        text = f.read()
    start = text.index("\n## Where to change what\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end > 0 else len(text)]


def found(name):
    """The path in the tree a short name of the map stands for, or None."""
    for base in BASES:
        path = os.path.join(SOURCE_DIR, base, name)
        if "*" not in name and os.path.exists(path):
            return path
    return None


def files_under(path):
    if os.path.isfile(path):
        return [path]
    return [os.path.join(folder, f) for folder, _, files in os.walk(path) for f in files]


class DocsMap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        listed = subprocess.run([CTEST, "--test-dir", BUILD_DIR, "-N"], capture_output=True, text=True,
                                check=True).stdout
        cls.tests = re.findall(r"Test +#\d+: (\S+)", listed)
        for folder, _, files in os.walk(os.path.join(SOURCE_DIR, "tests")):
            for name in files:
                if name.endswith(".cpp"):
                    with open(os.path.join(folder, name)) as f:
                        cls.tests += [f"{suite}.{case}" for suite, case in
                                      re.findall(r"^TEST(?:_F)?\((\w+), (\w+)\)", f.read(), re.M)]
        cls.section = the_map()

    def test_the_map_has_its_two_tables(self):
        self.assertGreaterEqual(len([row for row in self.section.splitlines() if row.startswith("| ")]), 10)

    def test_every_file_and_folder_named_is_there(self):
        for token in re.findall(r"`([^`]+)`", self.section):
            if PATH.match(token) and "*" not in token and not token.startswith("/"):
                with self.subTest(token):
                    self.assertIsNotNone(found(token), f"{token} is in none of {BASES}")

    def test_every_test_named_is_one_of_the_builds(self):
        for token in re.findall(r"`([^`]+)`", self.section):
            if TEST.match(token):
                with self.subTest(token):
                    pattern = re.compile(re.escape(token).replace(r"\*", ".*") + "$")
                    self.assertTrue(any(pattern.match(name) for name in self.tests), token)

    def test_every_function_named_is_in_a_file_of_its_row(self):
        for row in self.section.splitlines():
            if not row.startswith("| ") or row.startswith("| step "):
                continue
            files_cell = row.split(" | ")[1]
            tokens = re.findall(r"`([^`]+)`", files_cell)
            paths = [found(t) for t in tokens if PATH.match(t)]
            text = ""
            for path in filter(None, paths):
                for name in files_under(path):
                    with open(name, errors="replace") as f:
                        text += f.read()
            for token in tokens:
                if NAME.match(token) and not PATH.match(token):
                    with self.subTest(row=files_cell, name=token):
                        self.assertTrue(re.search(r"\b" + re.escape(token.split("::")[-1]) + r"\b", text),
                                        f"{token} is in none of the row's files")


if __name__ == "__main__":
    unittest.main()
