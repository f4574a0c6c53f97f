#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Usage: tools/panel_browser.py [--] PROGRAM SCREENSHOT.png

Runs PROGRAM, a program on the simulated board, with its panel open and
headless Chromium on the panel's page, turns the gyroscope about x and holds
key 2 on the page, leaves a screenshot of the page, ends the program and
prints the first line it wrote. Its parts are shared by the panel's browser
tests and the demo.

Chromium and its driver are found on PATH (chromium, chromedriver) or named by
PANEL_CHROMIUM and PANEL_CHROMEDRIVER.
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

PANEL_LINE = re.compile(rb"^boardsim: panel at (http://127\.0\.0\.1:(\d+)/)\n$")
WAIT_S = 15


def wait_until(what, condition, timeout_s=WAIT_S):
    """condition() polled until true; fails naming what it waited for."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout_s} s for {what}")
        time.sleep(0.02)


class Program:
    """A program on the real clock with its panel on a free port. Standard
    output is a terminal in raw mode, so the program's lines come as it writes
    them and byte for byte; standard input is /dev/null, so the terminal's
    keyboard takes no part."""

    def __init__(self, command, env=None):
        """command: the program's path, or a list of it and its arguments."""
        master, slave = pty.openpty()
        tty.setraw(slave)
        whole_env = {k: v for k, v in os.environ.items() if not k.startswith("BOARDSIM_")}
        whole_env.update({"BOARDSIM_PANEL": "0"}, **(env or {}))
        command = [command] if isinstance(command, str) else list(command)
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave,
                                        stderr=subprocess.PIPE, env=whole_env)
        os.close(slave)
        self._out = master
        self.out = b""
        line = self.process.stderr.readline()
        match = PANEL_LINE.match(line)
        if not match:
            self.stop()
            raise AssertionError(f"no panel line on standard error: {line!r}")
        self.address, self.port = match.group(1).decode(), int(match.group(2))

    def read_out(self):
        """What the program has written so far."""
        while select.select([self._out], [], [], 0)[0]:
            try:
                chunk = os.read(self._out, 4096)
            except OSError:  # the program has ended and closed the terminal
                break
            if not chunk:
                break
            self.out += chunk
        return self.out

    def stop(self):
        """Ends the program as a kill does, and returns how it ended."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(WAIT_S)
        self.read_out()
        os.close(self._out)
        self.process.stderr.close()
        return status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.returncode is None:
            self.stop()


class Browser:
    """Headless Chromium with an empty profile of its own, driven by
    chromedriver; nothing it does reaches beyond this machine."""

    def __init__(self):
        chromium = os.environ.get("PANEL_CHROMIUM") or shutil.which("chromium")
        driver = os.environ.get("PANEL_CHROMEDRIVER") or shutil.which("chromedriver")
        if not chromium or not driver:
            raise RuntimeError("no chromium or chromedriver: install the Debian packages chromium and "
                               "chromium-driver (scripts/setup.sh sim), or name them in PANEL_CHROMIUM "
                               "and PANEL_CHROMEDRIVER")
        self._profile = tempfile.TemporaryDirectory(prefix="panel-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={self._profile.name}", "--window-size=480,900"]:
            options.add_argument(flag)
        # Chromium's sandbox cannot start as root; anyone else keeps it.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(driver), options=options)

    def close(self):
        self.driver.quit()
        self._profile.cleanup()

    def open(self, program, address=None):
        """The program's page, at the address it printed unless another is
        given, once its first state has arrived."""
        self.driver.get(address or program.address)
        wait_until("the page's first state", lambda: self.part("link").text == "live" and
                   self.driver.execute_script("return state !== null"))

    def part(self, name):
        if name == "link":
            return self.driver.find_element(By.ID, "link")
        return self.driver.find_element(By.CSS_SELECTOR, f'[data-part="{name}"]')

    def leds(self):
        return [self.part(f"led{n}").get_attribute("data-on") for n in range(4)]

    def hold(self, key):
        """Holds the pointer on a key until the returned chain is released."""
        element = self.part(f"key{key}")
        ActionChains(self.driver).click_and_hold(element).perform()
        return ActionChains(self.driver).release(element)

    def set_rate(self, axis, dps):
        """Moves the gyroscope's control for axis as a drag would end."""
        self.driver.execute_script(
            "const el = arguments[0]; el.value = arguments[1];"
            "el.dispatchEvent(new Event('input', {bubbles: true}));", self.part(f"gyro-{axis}"), dps)


def screenshot(program_path, png):
    browser = Browser()
    try:
        with Program(program_path) as program:
            browser.open(program)
            browser.set_rate("x", 120)
            release = browser.hold(2)
            wait_until("LED 2 lit", lambda: browser.leds() == ["0", "0", "1", "0"])
            browser.driver.save_screenshot(png)
            release.perform()
            return program.read_out().split(b"\n")[0].decode()
    finally:
        browser.close()


def operands(args):
    """PROGRAM and SCREENSHOT.png from the command line: -h and --help answered,
    any other option refused with one line and status 2."""
    def refuse(what):
        sys.stderr.write(f"panel_browser.py: {what} (try 'tools/panel_browser.py --help')\n")
        sys.exit(2)
    ended = "--" in args
    options = args[:args.index("--")] if ended else args
    if "-h" in options or "--help" in options:
        sys.stdout.write(__doc__)
        sys.exit(0)
    for arg in options:
        if arg.startswith("-") and arg != "-":
            refuse(f"unknown option '{arg}'")
    names = options + args[args.index("--") + 1:] if ended else args
    if len(names) < 2:
        refuse("missing SCREENSHOT.png" if names else "missing PROGRAM")
    if len(names) > 2:
        refuse(f"unexpected argument '{names[2]}'")
    return names


if __name__ == "__main__":
    program_path, png = operands(sys.argv[1:])
    first_line = screenshot(program_path, png)
    print(f"   {os.path.basename(program_path)}, key 2 held on the page: {first_line}")
