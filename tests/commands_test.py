#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every command a person runs answers -h and --help with its usage, and
refuses a made-up option and a wrong argument with one line and status 2,
before it does anything: in a copy of the tree, with every command that
could install, download, build or remove standing in as one that only
notes it was called, the copy is the same afterwards. And what a script removes lies inside build/.

    commands_test.py SOURCE_DIR BCM2835_SIM BUZZER_SOUND [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR, BCM2835_SIM, BUZZER_SOUND = map(os.path.abspath, sys.argv[1:4])
del sys.argv[1:4]

# What a script could do real work with: were any of them called, a refusal
# came too late.
WORKERS = ["apt", "apt-get", "apt-cache", "dpkg", "dpkg-query", "dpkg-deb", "dpkg-source",
           "dpkg-parsechangelog", "dpkg-buildpackage", "sudo", "cmake", "ctest", "make", "git", "npm",
           "curl", "wget", "mmdebstrap", "piuparts", "autopkgtest", "lintian", "shellcheck", "cppcheck",
           "run-clang-tidy-22", "qemu-arm", "qemu-aarch64", "qemu-system-aarch64", "unshare", "mount", "rm",
           "mv", "cp", "mkdir", "mktemp", "tar", "truncate", "sox", "chromium", "chromedriver", "flock"]

MADE_UP = "--no-such-option"

# (the command as its usage names it, a wrong argument list, what its
# refusal says of it). Scripts and tools are named from the tree's root.
COMMANDS = [
    ("scripts/analyze.sh", ["surplus"], "unexpected argument 'surplus'"),
    ("scripts/demo.sh", ["surplus"], "unexpected argument 'surplus'"),
    ("scripts/demo-gyro-scenario.sh", ["surplus"], "unexpected argument 'surplus'"),
    ("scripts/export-source-package.sh", [], "missing OUT"),
    ("scripts/export-source-package.sh", ["out", "surplus"], "unexpected argument 'surplus'"),
    ("scripts/kernel-vm.sh", ["--arch", "no-such-arch", "script"],
     "unknown architecture 'no-such-arch' (arm64 armhf armv6)"),
    ("scripts/kernel-vm.sh", ["--spi-cs", "program", "script"], "--spi-cs takes only 'kernel', not 'program'"),
    ("scripts/kernel-vm.sh", [], "missing SCRIPT"),
    ("scripts/kernel-vm.sh", ["--file", "..=/etc/hostname", "script"],
     "--file takes NAME=PATH, NAME of letters, digits, '.', '_' and '-', not '..=/etc/hostname'"),
    ("scripts/kernel-vm.sh", ["--file", "a=x", "--file", "a=y", "script"], "--file a given twice"),
    ("scripts/qemu-arm1176.sh", [], "missing PROGRAM"),
    ("scripts/setup.sh", ["sim", "no-such-set"], "unknown package set 'no-such-set'"),
    ("scripts/source-package.sh", ["armhf", "no-such-arch"],
     "unknown architecture 'no-such-arch' (armel armhf arm64)"),
    ("scripts/source-package.sh", ["armhf", "armhf"], "architecture 'armhf' named twice"),
    ("scripts/test.sh", ["surplus"], "unexpected argument 'surplus'"),
    ("scripts/with-w1-sensors.sh", ["tree", "--"], "missing COMMAND after --"),
    ("tools/panel_browser.py", ["program", "shot.png", "surplus"], "unexpected argument 'surplus'"),
    ("bcm2835-sim", [], "missing PROGRAM"),
    ("buzzer_sound", ["trace.vcd"], "missing OUT.wav"),
]
# The build's tools, by where the build made them.
BUILT = {"bcm2835-sim": BCM2835_SIM, "buzzer_sound": BUZZER_SOUND}


def snapshot(root):
    """Every path under root but git's own, with its kind, size and time."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not (folder == root and d == ".git")]
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            seen[os.path.relpath(path, root)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return seen


class Usage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="commands-test-")
        cls.tree = os.path.join(cls.scratch.name, "tree")
        git = shutil.which("git")
        tracked = subprocess.run([git, "-C", SOURCE_DIR, "ls-files", "-z"], check=True,
                                 capture_output=True).stdout.decode().split("\0")
        for name in filter(None, tracked):
            source = os.path.join(SOURCE_DIR, name)
            if os.path.lexists(source):
                os.makedirs(os.path.dirname(os.path.join(cls.tree, name)), exist_ok=True)
                shutil.copy2(source, os.path.join(cls.tree, name), follow_symlinks=False)
        quiet = {"capture_output": True, "check": True, "cwd": cls.tree}
        subprocess.run([git, "init", "-q"], **quiet)
        subprocess.run([git, "add", "-A"], **quiet)
        subprocess.run([git, "-c", "user.name=test", "-c", "user.email=test@localhost.invalid", "commit",
                        "-q", "-m", "tree"], **quiet)
        cls.git = git
        # What the scripts make and remove under build/ is there, so that a
        # removal shows as well as a folder made.
        for made in ["source-package", "kernel-vm", "analysis", "armv6-bcm2835.part", "sim"]:
            os.makedirs(os.path.join(cls.tree, "build", made))
            open(os.path.join(cls.tree, "build", made, "kept"), "w").close()
        cls.before = snapshot(cls.tree)

        cls.called = os.path.join(cls.scratch.name, "called")
        shims = os.path.join(cls.scratch.name, "shims")
        os.mkdir(shims)
        for worker in WORKERS:
            shim = os.path.join(shims, worker)
            with open(shim, "w") as f:
                f.write(f"#!/bin/sh\necho {worker} >>{cls.called}\nexit 1\n")
            os.chmod(shim, 0o755)
        cls.env = dict(os.environ, PATH=shims + os.pathsep + os.environ["PATH"], LC_ALL="C")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_command(self, command, args):
        path = BUILT.get(command) or os.path.join(self.tree, command)
        return subprocess.run([path, *args], cwd=self.tree, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)

    def test_every_script_is_in_the_table(self):
        scripts = {f"scripts/{name}" for name in os.listdir(os.path.join(self.tree, "scripts"))
                   if os.path.isfile(os.path.join(self.tree, "scripts", name))}
        self.assertEqual(scripts, {command for command, *_ in COMMANDS if command.startswith("scripts/")})

    def test_help_usage_and_refusals(self):
        for command, wrong, refusal in COMMANDS:
            with self.subTest(command=command, wrong=wrong):
                for ask in ["--help", "-h"]:
                    result = self.run_command(command, [ask])
                    self.assertEqual((result.returncode, result.stderr), (0, ""), ask)
                    self.assertRegex(result.stdout, f"^Usage: {re.escape(command)}[ \\n]", ask)
                for args, what in [([MADE_UP], f"unknown option '{MADE_UP}'"), (wrong, refusal)]:
                    result = self.run_command(command, args)
                    line = f"{os.path.basename(command)}: {what} (try '{command} --help')\n"
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (2, "", line), args)
        with self.subTest("nothing ran"):
            called = ""
            if os.path.exists(self.called):
                with open(self.called) as f:
                    called = f.read()
            self.assertEqual(called, "")
        with self.subTest("the tree is as it was"):
            self.assertEqual(snapshot(self.tree), self.before)
            status = subprocess.run([self.git, "status", "--porcelain"], cwd=self.tree, check=True,
                                    capture_output=True, text=True).stdout
            self.assertEqual(status, "")


class Removals(unittest.TestCase):
    """What a script removes must lie inside build/ once every link is
    followed; anything else is refused, and stays."""

    def test_only_a_path_inside_build_is_removed(self):
        with tempfile.TemporaryDirectory(prefix="removals-test-") as scratch:
            tree = os.path.join(scratch, "tree")
            os.makedirs(os.path.join(tree, "scripts", "lib"))
            shutil.copy(os.path.join(SOURCE_DIR, "scripts", "lib", "arguments.sh"),
                        os.path.join(tree, "scripts", "lib"))
            outside = os.path.join(scratch, "outside")
            os.makedirs(os.path.join(outside, "kept"))
            os.makedirs(os.path.join(tree, "build", "made", "inside"))
            os.symlink(outside, os.path.join(tree, "build", "link"))
            cases = [
                ("build itself", "build", False),
                ("a path that leaves build", "build/../../outside/kept", False),
                ("a link out of build", "build/link/kept", False),
                ("a path outside the tree", outside + "/kept", False),
                ("a path inside build", "build/made", True),
            ]
            for what, path, removed in cases:
                with self.subTest(what):
                    result = subprocess.run(
                        ["bash", "-c", '. scripts/lib/arguments.sh && remove_own_build_path "$1"', "remove", path],
                        cwd=tree, capture_output=True, text=True)
                    if removed:
                        self.assertEqual((result.returncode, result.stderr), (0, ""))
                        self.assertFalse(os.path.lexists(os.path.join(tree, path)))
                    else:
                        self.assertEqual(result.returncode, 1)
                        self.assertRegex(result.stderr, f"^remove: will not remove {re.escape(path)}: .*\n$")
                        self.assertTrue(os.path.isdir(os.path.join(outside, "kept")))
                        self.assertTrue(os.path.isdir(os.path.join(tree, "build")))


if __name__ == "__main__":
    unittest.main()
