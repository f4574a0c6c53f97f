#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The board's panel (BOARDSIM_PANEL) as its users meet it: the unmodified
programs on the real clock, their page in headless Chromium, its HTTP answers
to requests a browser or another site could make, and the set-up faults.

    panel_test.py PROGRAM_DIR TOOLS_DIR [unittest arguments]
"""

import http.client
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

PROGRAM_DIR = sys.argv.pop(1)
sys.path.insert(0, sys.argv.pop(1))
from panel_browser import WAIT_S, Browser, Program, wait_until  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402


def served(port, client_port):
    """Whether the panel's end of the connection from client_port is still
    open, as the kernel's table of TCP sockets shows it. (A closed end's FIN
    waits behind the data a page that stopped reading left unread.)"""
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            local, remote, state = line.split()[1:4]
            if int(local.split(":")[1], 16) == port and int(remote.split(":")[1], 16) == client_port:
                return state == "01"  # established
    return False


def program(name):
    return os.path.join(PROGRAM_DIR, name)


def request(port, method, path, headers=None, host=None):
    """One request with exactly the headers given (Host defaults to the
    panel's own); returns the status and the body."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        if host is not False:
            connection.putheader("Host", host or f"127.0.0.1:{port}")
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        if method == "POST":
            connection.putheader("Content-Length", "0")
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


class EventStream:
    """A page's stream of the board's state, read on a thread of its own."""

    def __init__(self, port):
        self.states = []
        self._sock = socket.create_connection(("127.0.0.1", port))
        self._sock.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self._sock.makefile("rb"):
            if line.startswith(b"data: "):
                self.states.append(json.loads(line[6:]))

    def latest(self):
        return self.states[-1] if self.states else None

    def close(self):
        self._sock.close()


def key_led_scenario(tmp, text):
    path = os.path.join(tmp, "scenario.json")
    with open(path, "w") as f:
        f.write(text)
    return {"BOARDSIM_SCENARIO": path}


class PanelInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def test_key_held_on_the_page_is_read_by_key_led_and_lights_its_led_alone(self):
        # The simulated build, and the classic one (the real wiringPi) on the
        # register-level board, which ends as its program ended.
        for board, command, killed in [("simulated", program("key_led"), -15),
                                       ("register level", [program("bcm2835-sim"), program("hw/key_led")], 143)]:
            with self.subTest(board):
                self.hold_key_2_on_the_page(command, killed)

    def hold_key_2_on_the_page(self, command, killed):
        line = b"press the key : 2\n"
        with Program(command) as key_led:
            self.browser.open(key_led)
            self.assertEqual(self.browser.leds(), ["0", "0", "0", "0"])
            release = self.browser.hold(2)
            wait_until("key_led's line", lambda: line in key_led.read_out())
            # While the key is held the program repeats its line, and the page
            # follows the LEDs it wrote.
            wait_until("LED 2 alone lit", lambda: self.browser.leds() == ["0", "0", "1", "0"])
            self.assertIn("down", self.browser.part("key2").get_attribute("class"))
            # Key 2 shares pin 6 with the buzzer; key_led keeps it an input, which drives nothing.
            buzzer = self.browser.part("buzzer")
            self.assertEqual((buzzer.get_attribute("data-level"), buzzer.get_attribute("data-hz")), ("0", "0"))
            release.perform()
            wait_until("key 2 let go", lambda: "down" not in self.browser.part("key2").get_attribute("class"))
            out = key_led.read_out()
            self.assertEqual(out, line * (len(out) // len(line)))
            self.assertEqual(key_led.stop(), killed)

    def test_keys_1_to_4_of_the_page_keyboard_press_keys_0_to_3(self):
        # At the address's name, as most people type it.
        with Program(program("key_led")) as key_led:
            self.browser.open(key_led, f"http://localhost:{key_led.port}/")
            keys = ActionChains(self.browser.driver)
            keys.key_down("4").perform()
            wait_until("key 3's line", lambda: b"press the key : 3\n" in key_led.read_out())
            wait_until("LED 3 alone lit", lambda: self.browser.leds() == ["0", "0", "0", "1"])
            ActionChains(self.browser.driver).key_up("4").perform()
            self.assertEqual(set(key_led.read_out().splitlines()), {b"press the key : 3"})

    def test_scripted_keys_are_shown_and_the_page_takes_none(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = key_led_scenario(tmp, '{"keys": [{"key": 1, "down_ms": 0, "up_ms": 60000}]}')
            with Program(program("key_led"), env) as key_led:
                self.browser.open(key_led)
                wait_until("key 1 shown held", lambda: "down" in self.browser.part("key1").get_attribute("class"))
                self.assertFalse(self.browser.part("key0").is_enabled())
                self.assertEqual(request(key_led.port, "POST", "/key?key=0&down=1")[0], 403)
                wait_until("LED 1 alone lit", lambda: self.browser.leds() == ["0", "1", "0", "0"])
                self.assertEqual(set(key_led.read_out().splitlines()), {b"press the key : 1"})

    def test_gyro_rate_reports_the_rate_set_on_the_page_with_its_noise(self):
        report = re.compile(rb"x=(-?\d+\.\d{6}) rad/s\r\ny=(-?\d+\.\d{6}) rad/s\r\nz=(-?\d+\.\d{6}) rad/s")
        with Program(program("gyro_rate")) as gyro_rate:
            self.browser.open(gyro_rate)
            # After the calibration, which takes whatever rate there is for the bias.
            wait_until("the first report", lambda: report.search(gyro_rate.read_out()))
            self.browser.set_rate("x", 120)
            self.browser.set_rate("z", -45)

            def turned():
                # Both rates, which the page sets one after the other: a slow
                # machine may report between the two.
                reports = [tuple(float(v) for v in r) for r in report.findall(gyro_rate.read_out())]
                return reports[-1] if abs(reports[-1][0]) > 0.5 and abs(reports[-1][2]) > 0.2 else None
            x, y, z = wait_until("a report of the turn about x and z", turned)
            # The built-in board's bias (0.6, -0.4, 0.25) was calibrated away;
            # its noise and the cut to whole degrees leave a degree either way.
            self.assertAlmostEqual(x, 1.19, delta=0.015)
            self.assertAlmostEqual(y, 0.0, delta=0.015)
            self.assertAlmostEqual(z, -0.45, delta=0.015)
            self.assertEqual([self.browser.part(f"gyro-{a}").get_attribute("value") for a in "xz"], ["120", "-45"])


class PanelOverHttp(unittest.TestCase):
    def setUp(self):
        self.key_led = Program(program("key_led"))
        self.port = self.key_led.port
        self.own = f"127.0.0.1:{self.port}"

    def tearDown(self):
        self.key_led.stop()

    def test_requests_not_from_its_own_address_are_refused_and_press_nothing(self):
        events = EventStream(self.port)
        try:
            cases = [
                ("a host name rebound to 127.0.0.1", {"host": f"board.example:{self.port}"}),
                ("another port", {"host": "127.0.0.1:1"}),
                ("localhost on another port", {"host": "localhost:1"}),
                ("no Host", {"host": False}),
                ("another site's page", {"headers": {"Origin": "http://example.com"}}),
                ("a rebound host name's page", {"headers": {"Origin": f"http://board.example:{self.port}"}}),
                ("an opaque origin", {"headers": {"Origin": "null"}}),
                ("the own address over TLS", {"headers": {"Origin": f"https://{self.own}"}}),
            ]
            refusal = f"forbidden: the panel answers to {self.own} and localhost:{self.port} only\n".encode()
            for what, how in cases:
                with self.subTest(what):
                    for method, path in [("GET", "/"), ("GET", "/events"), ("POST", "/key?key=2&down=1"),
                                         ("POST", "/rate?axis=x&dps=10")]:
                        answer = request(self.port, method, path, how.get("headers"), how.get("host"))
                        self.assertEqual(answer, (403, refusal), f"{method} {path}")
            # Its own page's requests are taken, and this one after all those
            # above: a key one of them held (for 600 ms) or a rate it set
            # would show in the states up to this press's.
            self.assertEqual(request(self.port, "POST", "/key?key=1&down=1", {"Origin": f"http://{self.own}"})[0], 204)
            wait_until("key 1 held", lambda: events.latest() and events.latest()["keys"] == [0, 1, 0, 0])
            for state in list(events.states):
                self.assertIn(state["keys"], ([0, 0, 0, 0], [0, 1, 0, 0]))
                self.assertEqual(state["rate_dps"], [0.6, -0.4, 0.25])
        finally:
            events.close()

    def test_both_names_of_its_own_address_are_answered(self):
        for host in [self.own, f"localhost:{self.port}"]:
            for origin in [self.own, f"localhost:{self.port}"]:
                with self.subTest(host=host, origin=origin):
                    status, page = request(self.port, "GET", "/", host=host)
                    self.assertEqual(status, 200)
                    self.assertIn(b"<html", page)
                    pressed = request(self.port, "POST", "/rate?axis=x&dps=10", {"Origin": f"http://{origin}"}, host)
                    self.assertEqual(pressed[0], 204)

    def test_only_a_key_or_a_rate_within_full_scale_is_taken(self):
        status, body = request(self.port, "GET", "/")
        self.assertEqual(status, 200)
        self.assertIn(b'data-part="led0"', body)
        for path, expected in [("/key?key=3&down=1", 204), ("/key?key=3&down=0", 204), ("/key?key=4&down=1", 400),
                               ("/key?key=-1&down=1", 400), ("/key?key=1&down=2", 400), ("/key", 400),
                               ("/rate?axis=y&dps=-250", 204), ("/rate?axis=y&dps=250.5", 400),
                               ("/rate?axis=w&dps=1", 400), ("/rate?axis=x&dps=nan", 400),
                               ("/rate?axis=x&dps=1e999", 400), ("/rate?axis=x&dps=", 400),
                               ("/rate?axis=x&dps=12abc", 400)]:
            with self.subTest(path):
                self.assertEqual(request(self.port, "POST", path)[0], expected)
        for method, path in [("GET", "/key?key=0&down=1"), ("POST", "/"), ("GET", "/../etc/passwd"),
                             ("PUT", "/rate?axis=x&dps=1")]:
            with self.subTest(f"{method} {path}"):
                self.assertIn(request(self.port, method, path)[0], (400, 404, 405))

    def test_a_page_that_stops_reading_is_dropped_while_the_others_keep_up(self):
        stuck = socket.socket()
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        stuck.connect(("127.0.0.1", self.port))
        stuck.sendall(f"GET /events HTTP/1.1\r\nHost: {self.own}\r\n\r\n".encode())
        reader = EventStream(self.port)
        updates = 0

        def update_until_dropped():
            # The rate the page shows back and forth, every update a new state
            # to send, until the server has ended the stuck page's connection.
            nonlocal updates
            updates += 1
            self.assertEqual(request(self.port, "POST", f"/rate?axis=x&dps={updates % 2}")[0], 204)
            return not served(self.port, stuck.getsockname()[1])
        try:
            wait_until("the page that stopped reading to be dropped", update_until_dropped)
            request(self.port, "POST", "/rate?axis=x&dps=7")
            wait_until("the reading page to follow", lambda: reader.latest()["rate_dps"][0] == 7)
            # What the stuck page was sent before it was dropped, then its end.
            stuck.settimeout(WAIT_S)
            try:
                while stuck.recv(65536):
                    pass
            except ConnectionResetError:
                pass  # dropped with what it had not read
        finally:
            stuck.close()
            reader.close()


class PanelSetUp(unittest.TestCase):
    def run_key_led(self, env):
        whole_env = {k: v for k, v in os.environ.items() if not k.startswith("BOARDSIM_")}
        whole_env.update(env)
        return subprocess.run([program("key_led")], env=whole_env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20)

    def test_a_port_in_use_is_a_set_up_fault(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = self.run_key_led({"BOARDSIM_PANEL": str(port)})
        self.assertEqual((run.returncode, run.stdout), (2, b""))
        self.assertEqual(run.stderr,
                         f"boardsim: BOARDSIM_PANEL: cannot listen on 127.0.0.1:{port}: "
                         "Address already in use\n".encode())

    def test_an_unparsable_port_is_a_set_up_fault(self):
        for value in ["", "abc", "-1", "+80", " 80", "80 ", "8o8o", "65536", "123456", "0x50", "\x01"]:
            with self.subTest(value=value):
                run = self.run_key_led({"BOARDSIM_PANEL": value})
                shown = value.replace("\x01", "\\x01")
                self.assertEqual((run.returncode, run.stdout), (2, b""))
                self.assertEqual(run.stderr, f'boardsim: BOARDSIM_PANEL: "{shown}" is not a port number '
                                             '(0 to 65535)\n'.encode())

    def test_a_program_that_ends_at_once_ends_with_its_panel(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = self.run_key_led({"BOARDSIM_PANEL": "0",
                                    **key_led_scenario(tmp, '{"wiringpi": {"setup": "EACCES"}}')})
        self.assertEqual((run.returncode, run.stdout), (1, b""))
        self.assertRegex(run.stderr, rb"\Aboardsim: panel at http://127\.0\.0\.1:\d+/\n"
                                     rb"Unable to open serial device: Permission denied\n\Z")

    def test_the_virtual_clock_is_a_set_up_fault(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = self.run_key_led({"BOARDSIM_PANEL": "0", **key_led_scenario(tmp, '{"clock": "virtual"}')})
        self.assertEqual((run.returncode, run.stdout), (2, b""))
        self.assertEqual(run.stderr, b"boardsim: BOARDSIM_PANEL: the panel needs the real clock, and the "
                                     b"scenario's is virtual\n")


if __name__ == "__main__":
    unittest.main()
