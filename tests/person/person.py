"""Drives the built Tunebox program from outside, as a person does.

A Desktop is a private desktop session: Xvfb on a free display with openbox as the window
manager, a private session bus with the accessibility bus and an unlocked gnome-keyring, and a
home folder of its own. The program runs in its own process on it. Controls are found in the
accessibility tree (AT-SPI) by role and accessible name; every act goes through the window
system (xdotool): a pointer click at the control's place, keys typed with a delay between them.
Waits are polls with a deadline; the only sleeps are the pauses of a person's hand.

Run with Debian's /usr/bin/python3, which has gi (python3-gi) and Atspi (gir1.2-atspi-2.0).
"""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TYPING_DELAY_MS = 120  # a quick typist: about eight keys a second
_libc = ctypes.CDLL("libc.so.6", use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Every helper process ends with the driver, however the driver ends.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class Failure(AssertionError):
    pass


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def poll(what, probe, timeout=20.0, interval=0.2):
    """Calls probe until it returns something true and returns that; fails after timeout."""
    started = time.monotonic()
    deadline = started + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                if time.monotonic() - started > 5:
                    log(f"waited {time.monotonic() - started:.1f} s for {what}")
                return value
        except Failure:
            raise
        except Exception as e:  # the tree changes while it is read
            last_error = e
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}"
                          + (f" (last error: {last_error!r})" if last_error else ""))
        time.sleep(interval)


def check(condition, message):
    if not condition:
        raise Failure(message)


class Node:
    """One accessible object with the values read at the time it was found."""

    def __init__(self, acc, role, name, rect, path):
        self.acc = acc
        self.role = role
        self.name = name
        self.rect = rect  # (x, y, w, h) on the screen, corrected for page nodes
        self.path = path  # roles from the application down, for messages

    @property
    def centre(self):
        x, y, w, h = self.rect
        return x + w // 2, y + h // 2

    def states(self):
        return self.acc.get_state_set()

    def has_state(self, state):
        return self.states().contains(state)

    @property
    def checked(self):
        return self.has_state(Atspi.StateType.CHECKED)

    @property
    def focused(self):
        return self.has_state(Atspi.StateType.FOCUSED)

    def text(self):
        try:
            t = self.acc.get_text_iface() or self.acc
            return Atspi.Text.get_text(t, 0, Atspi.Text.get_character_count(t))
        except Exception:
            return None

    def __repr__(self):
        return f"<{self.role} {self.name!r} at {self.rect}>"


def _extents(acc):
    try:
        e = acc.get_extents(Atspi.CoordType.SCREEN)
    except Exception:
        return None
    return (e.x, e.y, e.width, e.height)


class App:
    """The program's process and its part of the accessibility tree."""

    def __init__(self, desktop, process, log_path):
        self.desktop = desktop
        self.process = process
        self.log_path = log_path
        self._root = None

    # --- the tree ---------------------------------------------------------------------------

    def root(self):
        if self._root is not None:
            return self._root
        desk = Atspi.get_desktop(0)
        for i in range(desk.get_child_count()):
            child = desk.get_child_at_index(i)
            if child is not None and child.get_process_id() == self.process.pid:
                self._root = child
                return child
        return None

    def nodes(self):
        """Every showing node of the program's tree, read afresh."""
        root = self.root()
        if root is None:
            return []
        root.clear_cache()
        out = []
        self._walk(root, [], out, None, [])
        return out

    def _walk(self, acc, path, out, page_offset, ancestors):
        try:
            n = acc.get_child_count()
        except Exception:
            return
        for i in range(n):
            try:
                child = acc.get_child_at_index(i)
                if child is None:
                    continue
                role = child.get_role_name()
                name = child.get_name() or ""
                states = child.get_state_set()
            except Exception:
                continue
            rect = _extents(child)
            offset = page_offset
            if role == "document web":
                offset = self._page_offset(ancestors, rect) if rect is not None else None
                if offset is None:
                    continue  # a page still being laid out: read it on the next poll
            if offset is not None and rect is not None:
                rect = (rect[0] + offset[0], rect[1] + offset[1], rect[2], rect[3])
            # Qt's items say whether they are shown; the page's nodes and the item of the web
            # view do not always, so those count as shown while their view is.
            showing = (states.contains(Atspi.StateType.SHOWING) or offset is not None)
            here = path + [role]
            if showing:
                out.append(Node(child, role, name, rect, here))
            if showing or role == "filler":
                self._walk(child, here, out, offset, ancestors + [rect])

    @staticmethod
    def _page_offset(ancestors, doc_rect):
        """The web engine reports the places of a page's nodes (the document's own place
        included) relative to the top-left corner of the window, not of the web view (Qt 6.4:
        the page is drawn below the bar, its nodes read as if at the window's top). The view
        fills the item that holds it, which does report its screen place: the nearest item
        above the document, in the order the tree was walked, that has the document's size
        (the view's own node has none, and names the window as its parent). The offset is
        that item's place less the document's reported one: zero where the engine reports
        screen places. None while no such item is found (the page is being laid out)."""
        for rect in reversed(ancestors):
            if rect is not None and rect[2] == doc_rect[2] and rect[3] == doc_rect[3]:
                return (rect[0] - doc_rect[0], rect[1] - doc_rect[1])
        return None

    def find_all(self, role=None, name=None, within=None):
        nodes = within if within is not None else self.nodes()
        return [n for n in nodes if _matches(n, role, name)]

    def find(self, role=None, name=None, timeout=20.0, what=None):
        """Waits for one showing node of that role and name (a string, a compiled regex or a
        predicate) with a place on the screen that has stopped moving (screens slide in and
        out), and returns it."""
        last = {}

        def probe():
            found = [n for n in self.find_all(role, name)
                     if n.rect is not None and n.rect[2] > 0 and n.rect[3] > 0]
            if not found:
                return None
            node = found[0]
            settled = last.get("rect") == node.rect
            last["rect"] = node.rect
            return node if settled else None
        return poll(what or f"{role} {_describe(name)}", probe, timeout, interval=0.15)

    def gone(self, role=None, name=None, timeout=20.0):
        poll(f"{role} {_describe(name)} to go", lambda: not self.find_all(role, name), timeout)

    def rows(self, nodes=None):
        """The names of the track list's rows on screen, top to bottom."""
        nodes = nodes if nodes is not None else self.nodes()
        rows = [n for n in nodes if n.role == "list item" and "list" in n.path[-2:-1]
                and n.rect is not None and n.rect[3] > 0]
        rows.sort(key=lambda n: n.rect[1])
        return rows

    def dump(self):
        lines = []
        for n in self.nodes():
            lines.append("  " * len(n.path) + f"{n.role} {n.name!r} {n.rect}")
        return "\n".join(lines)

    # --- the process ------------------------------------------------------------------------

    def log_text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def window(self):
        """The X window id of the program's top-level window."""
        def probe():
            out = self.desktop.xdotool("search", "--onlyvisible", "--pid",
                                       str(self.process.pid), check=False)
            ids = out.split()
            return ids[-1] if ids else None
        return poll("the program's window", probe, 30)

    def close(self, timeout=30):
        """Closes the window the way a person does (the window manager's Alt+F4) and waits for
        the program to end."""
        if self.process.poll() is None:
            self.desktop.xdotool("windowactivate", "--sync", self.window(), check=False)
            self.desktop.key("alt+F4")
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.terminate()
                self.process.wait(10)
                raise Failure("the program did not end when its window was closed")
        check(self.process.returncode == 0,
              f"the program ended with status {self.process.returncode}")
        self._root = None

    def kill(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def demo_base(self):
        """The address of the demo server that --demo started inside the program."""
        m = poll("the demo server's address in the log",
                 lambda: re.search(r"Demo server at (http://127\.0\.0\.1:\d+)", self.log_text()),
                 30)
        return m.group(1)


def _describe(name):
    if name is None:
        return "(any name)"
    if isinstance(name, str):
        return repr(name)
    if isinstance(name, re.Pattern):
        return f"/{name.pattern}/"
    return getattr(name, "__doc__", None) or "(matching name)"


def _matches(node, role, name):
    if role is not None and node.role != role:
        return False
    if name is None:
        return True
    if isinstance(name, str):
        return node.name == name
    if isinstance(name, re.Pattern):
        return name.search(node.name) is not None
    return bool(name(node.name))


class Desktop:
    """A private desktop session for one test: display, window manager, buses, keyring."""

    def __init__(self, name, width=1024, height=768):
        self.name = name
        self.width = width
        self.height = height
        self.root = tempfile.mkdtemp(prefix=f"tunebox-person-{name}-")
        self.shots = os.environ.get("TUNEBOX_PERSON_SHOTS",
                                    os.path.join(self.root, "screenshots"))
        os.makedirs(self.shots, exist_ok=True)
        self.step = 0
        self.procs = []
        self.apps = []
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("TUNEBOX_SECRET_STORE", "QT_QPA_PLATFORM", "DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
                                 "AT_SPI_BUS_ADDRESS", "SESSION_MANAGER")}
        home = self.path("home")
        runtime = self.path("run")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                        XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        NO_AT_BRIDGE="0")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def _spawn(self, args, **kw):
        kw.setdefault("env", self.env)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen(args, preexec_fn=_die_with_parent, **kw)
        self.procs.append(p)
        return p

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        # The display: Xvfb writes the number of a free display once it accepts clients.
        r, w = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0",
                     f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset"],
                    pass_fds=[w])
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        check(number.isdigit(), "Xvfb reported no display")
        self.env["DISPLAY"] = ":" + number

        # The session bus, which starts nothing on demand.
        bus_config = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                                  "test-session-bus.conf")
        bus = self._spawn(["dbus-daemon", f"--config-file={bus_config}", "--nofork",
                           "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        check(address, "the session bus reported no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        self._spawn(["openbox", "--sm-disable"])
        poll("the window manager", lambda: self.xdotool("get_desktop", check=False).strip())

        # The accessibility bus; its launcher registers org.a11y.Bus on the session bus and
        # starts the registry on the accessibility bus.
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
        poll("the accessibility bus", lambda: self._bus_has("org.a11y.Bus"))

        # The keyring, made and unlocked with a password on stdin.
        keyring = self._spawn(["gnome-keyring-daemon", "--foreground", "--unlock",
                               "--components=secrets"], stdin=subprocess.PIPE)
        keyring.stdin.write(b"person-test-keyring")
        keyring.stdin.close()
        poll("the keyring", lambda: self._bus_has("org.freedesktop.secrets"))

        # This process reads the accessibility tree of the same session.
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        Atspi.init()
        log(f"desktop {self.env['DISPLAY']} ready under {self.root}")

    def _bus_has(self, name):
        out = subprocess.run(["dbus-send", "--session", "--print-reply",
                              "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                             env=self.env, capture_output=True, text=True)
        return "boolean true" in out.stdout

    def __exit__(self, *exc):
        if exc[0] is not None:
            # What the screen and the tree showed when the test failed, and the program's log.
            try:
                self.shot("failure")
                live = [a for a in self.apps if a.process.poll() is None]
                if live:
                    with open(self.path("failure-tree.txt"), "w") as f:
                        f.write(live[-1].dump())
                    log(f"the tree at the failure: {self.path('failure-tree.txt')}")
            except Exception as e:
                log(f"no record of the failure: {e!r}")
            for app in self.apps:
                log(f"--- {os.path.basename(app.log_path)} (last lines)")
                print(app.log_text()[-2500:], flush=True)
        for app in self.apps:
            app.kill()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        if exc[0] is None and not os.environ.get("TUNEBOX_PERSON_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)
        else:
            log(f"kept {self.root}")
        return False

    # --- the program ------------------------------------------------------------------------

    def start(self, args, home, lang="en_US.UTF-8", binary=None, extra_env=None):
        binary = binary or os.environ["TUNEBOX_BIN"]
        env = dict(self.env)
        env.update(TUNEBOX_HOME=home, LANG=lang, LC_ALL=lang, LANGUAGE="",
                   QT_QPA_PLATFORM="xcb",
                   # Qt gives its accessibility tree only when asked; this asks for it always.
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QTWEBENGINE_CHROMIUM_FLAGS="--force-renderer-accessibility",
                   TUNEBOX_AUDIO_SINK="fakesink sync=true")
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.update(extra_env or {})
        self.step_log = self.path(f"app-{len(self.apps) + 1}.log")
        out = open(self.step_log, "w")
        p = subprocess.Popen([binary] + list(args), env=env, stdout=out, stderr=subprocess.STDOUT,
                             preexec_fn=_die_with_parent)
        app = App(self, p, self.step_log)
        self.apps.append(app)
        log(f"started {os.path.basename(binary)} {' '.join(args)} (pid {p.pid}, {lang})")
        poll("the program in the accessibility tree", lambda: self._app_or_exit(app), 60)
        return app

    def _app_or_exit(self, app):
        if app.process.poll() is not None:
            raise Failure(f"the program ended with status {app.process.returncode}:\n"
                          + app.log_text()[-3000:])
        return app.root()

    # --- the window system ------------------------------------------------------------------

    def xdotool(self, *args, check=True):
        started = time.monotonic()
        r = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                           text=True, timeout=60)
        if time.monotonic() - started > 2:
            log(f"xdotool {' '.join(args[:3])} took {time.monotonic() - started:.1f} s")
        if check and r.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    def click(self, node_or_point, button=1):
        x, y = node_or_point.centre if isinstance(node_or_point, Node) else node_or_point
        # (No --sync: it waits for a motion, which never comes when the pointer is there.)
        self.xdotool("mousemove", str(x), str(y), "sleep", "0.05", "click", str(button))

    def right_click(self, node_or_point):
        self.click(node_or_point, button=3)

    def long_press(self, node_or_point, hold=1.0):
        """Press and hold; the pause is the length of the hold, part of the gesture."""
        x, y = node_or_point.centre if isinstance(node_or_point, Node) else node_or_point
        self.xdotool("mousemove", str(x), str(y), "sleep", "0.05", "mousedown", "1",
                     "sleep", str(hold), "mouseup", "1")

    def drag(self, start, end, steps=12, step_time=0.01):
        """A quick drag with the left button, as a swipe: press, move in small steps, release.
        One xdotool run, so the pointer moves right after the press, as a hand's does."""
        (x0, y0), (x1, y1) = start, end
        args = ["mousemove", str(x0), str(y0), "sleep", "0.05", "mousedown", "1"]
        for i in range(1, steps + 1):
            x = x0 + (x1 - x0) * i // steps
            y = y0 + (y1 - y0) * i // steps
            args += ["mousemove", str(x), str(y), "sleep", str(step_time)]
        args += ["mouseup", "1"]
        self.xdotool(*args)

    def type(self, text, delay=TYPING_DELAY_MS):
        self.xdotool("type", "--delay", str(delay), text)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--delay", str(TYPING_DELAY_MS), k)
            time.sleep(TYPING_DELAY_MS / 1000)

    def playerctl(self, *args, player="tunebox"):
        r = subprocess.run(["playerctl", "-p", player] + list(args), env=self.env,
                           capture_output=True, text=True, timeout=30)
        return r.returncode, r.stdout.strip(), r.stderr.strip()

    # --- screenshots ------------------------------------------------------------------------

    def shot(self, label):
        self.step += 1
        safe = re.sub(r"[^A-Za-z0-9_-]+", "-", label).strip("-")
        target = os.path.join(self.shots, f"{self.name}-{self.step:02d}-{safe}.png")
        # The program's window with its frame, or the whole screen when it has none.
        crop = []
        live = [a for a in self.apps if a.process.poll() is None]
        if live:
            try:
                frames = live[-1].find_all("frame")
                x, y, w, h = frames[0].rect
                top = max(0, y - 30)
                left = max(0, x - 10)
                crop = ["-crop", f"{w + 20}x{h + (y - top) + 10}+{left}+{top}", "+repage"]
            except Exception:
                crop = []
        subprocess.run(["/usr/bin/import", "-silent", "-window", "root"] + crop + [target],
                       env=self.env, capture_output=True, timeout=60)
        log(f"step {self.step}: {label} ({os.path.basename(target)})")
        return target


def http_json(url, method="GET", body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method)
    if data is not None:
        req.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.loads(r.read().decode())


class DemoServer:
    """The stand-alone demo server in its own process."""

    def __init__(self, desktop, state_file=None, extra=()):
        self.desktop = desktop
        self.state_file = state_file
        self.extra = list(extra)
        self.process = None
        self.base = None

    def start(self, port=0):
        args = [os.environ["TUNEBOX_DEMOSERVER_BIN"], "--port", str(port)]
        if self.state_file:
            args += ["--state-file", self.state_file]
        args += self.extra
        log_path = self.desktop.path("demoserver.log")
        self.process = self.desktop._spawn(args, stdout=subprocess.PIPE,
                                           stderr=open(log_path, "a"))
        line = self.process.stdout.readline().decode().strip()
        if not line.isdigit():
            self.process.wait(10)
            with open(log_path) as f:
                raise Failure(f"the demo server did not start ({' '.join(args[1:])}): "
                              + f.read()[-1000:])
        self.base = f"http://127.0.0.1:{line}"
        log(f"demo server at {self.base}")
        return self.base

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(20)
        check(self.process.returncode == 0,
              f"the demo server ended with status {self.process.returncode}")


def run_cases(cases):
    """Runs the case named on the command line; prints one closing line for CTest's log."""
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        print(f"usage: {sys.argv[0]} {'|'.join(cases)}", file=sys.stderr)
        return 2
    name = sys.argv[1]
    started = time.monotonic()
    try:
        cases[name]()
    except Failure as e:
        log(f"FAIL {name}: {e}")
        return 1
    log(f"PASS {name} in {time.monotonic() - started:.0f} s")
    return 0


_SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
_translations = {}


def tr(message_id, lang="en"):
    """The visible text of a message id in English or Russian, from the translation sources."""
    if lang not in _translations:
        import xml.etree.ElementTree as ET
        tree = ET.parse(os.path.join(_SOURCE_DIR, "resources", "translations", f"tunebox_{lang}.ts"))
        table = {}
        for m in tree.iter("message"):
            t = m.find("translation")
            text = t.text if t is not None and t.text else m.findtext("source")
            table[m.get("id")] = text
        _translations[lang] = table
    return _translations[lang][message_id]
