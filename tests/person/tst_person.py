#!/usr/bin/python3
"""The person-level tests of Tunebox: one case per path a person takes, named on the command
line (CTest runs each as a test of its own). See person.py for how the program is driven."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person import (Desktop, DemoServer, Failure, check, http_json, log, poll,  # noqa: E402
                    run_cases, tr)

DEMO_LOGIN = "demo@tunebox.local"
DEMO_PASSWORD = "demo"
EN = "en_US.UTF-8"  # outside the region gate
RU = "ru_RU.UTF-8"  # inside it


def lang_of(locale):
    return "ru" if locale.startswith("ru") else "en"


# --- paths shared by the cases -------------------------------------------------------------

def sign_in(d, app, locale=EN):
    """Signs in on the network's pages by typing into them and pressing their buttons."""
    email = app.find("text", "Phone or email", timeout=60)
    d.shot("sign-in page")
    check(not app.find_all("list", tr("TRACK_LIST", lang_of(locale))),
          "the track list is shown before the sign-in")
    d.click(email)
    poll("the email field to take the focus",
         lambda: app.find("text", "Phone or email").focused, 10)
    d.type(DEMO_LOGIN)
    d.click(app.find("password text", "Password"))
    d.type(DEMO_PASSWORD)
    poll("the typed login in the field",
         lambda: app.find("text", "Phone or email").text() == DEMO_LOGIN, 10)
    d.shot("sign-in form filled")
    d.click(app.find("push button", "Log in"))
    allow = app.find("push button", "Allow", timeout=30)
    d.shot("grant page")
    d.click(allow)
    rows = main_screen(app, locale)
    d.shot("main screen after sign-in")
    return rows


def main_screen(app, locale=EN, timeout=60):
    """Waits for the main screen with the first rows of its list; returns the rows."""
    app.find("list", tr("TRACK_LIST", lang_of(locale)), timeout=timeout)
    return poll("the first rows of the track list", lambda: app.rows(), timeout)


def stays_signed_in(app, locale, rows_before):
    """After a restart on a kept home: the main screen with the user's own rows, loaded with
    the kept session (a session the server no longer knows signs the user out)."""
    rows = main_screen(app, locale)
    names = [r.name for r in rows]
    check(names[:3] == rows_before[:3],
          f"after the restart the list shows {names[:3]}, before it {rows_before[:3]}")
    check(not app.find_all("text", "Phone or email"), "the sign-in page is shown")
    return rows


def keyring_holds_session(d):
    """The session's token went to the keyring, not to a file."""
    r = subprocess.run(["secret-tool", "lookup", "server", "Tunebox", "user", "access_token"],
                       env=d.env, capture_output=True, text=True, timeout=30)
    check(r.returncode == 0 and r.stdout.strip(), "the keyring holds no access token")
    return r.stdout.strip()


def title_of(row_name, state_words=()):
    """The title part of a row's accessible name "artist, title[, state]"."""
    name = row_name
    for w in state_words:
        if name.endswith(", " + w):
            name = name[: -len(w) - 2]
    return name.split(", ", 1)[1] if ", " in name else name


def mpris(d, what):
    code, out, err = d.playerctl(*what)
    check(code == 0, f"playerctl {' '.join(what)} failed: {err}")
    return out


def wait_status(d, status, why):
    poll(f"playerctl to report {status} ({why})",
         lambda: mpris(d, ["status"]) == status, 20)


def wait_playing_title(d, title, why):
    # A line break in a title reaches the desktop as one; the row shows it as a space.
    poll(f"playerctl to report the title {title!r} ({why})",
         lambda: " ".join(mpris(d, ["metadata", "xesam:title"]).split()) == title, 30)


def choose_section(d, app, locale, section_id, current_title=None):
    """Opens the drop-down section menu in the bar and chooses a section."""
    lang = lang_of(locale)
    opener = app.find("push button", current_title) if current_title else \
        app.find("push button", lambda n: n in {tr(k, lang) for k in
                                                 ("ALL", "DOWNLOADS", "RECOMMENDS", "ALBUMS")})
    d.click(opener)
    item = app.find("menu item", tr(section_id, lang), timeout=10)
    d.shot(f"section menu open, choosing {section_id}")
    d.click(item)


def menu_items(d, app, locale, opener_name):
    d.click(app.find("push button", opener_name))
    poll("the section menu", lambda: app.find_all("menu item"), 10)
    names = [n.name for n in sorted(app.find_all("menu item"), key=lambda n: n.rect[1])]
    d.shot("section menu")
    d.key("Escape")
    poll("the section menu to close", lambda: not app.find_all("menu item"), 10)
    return names


# --- the cases ----------------------------------------------------------------------------

def case_signin_and_restart():
    """--demo: a sign-in typed into the page on a fresh home, then a restart on the kept home
    lands on the main screen, signed in with the kept session."""
    with Desktop("signin_and_restart") as d:
        home = d.path("tunebox")
        app = d.start(["--demo"], home)
        rows = [r.name for r in sign_in(d, app)]
        token = keyring_holds_session(d)
        app.close()

        app = d.start(["--demo"], home)
        stays_signed_in(app, EN, rows)
        d.shot("main screen after the restart")
        check(keyring_holds_session(d) == token, "the restart changed the stored session")
        app.close()


def case_standalone_server_restart():
    """The stand-alone demo server with a state file: sign in, then restart the server and
    the program; the program lands on the main screen with the kept session."""
    with Desktop("standalone_server_restart") as d:
        home = d.path("tunebox")
        server = DemoServer(d, state_file=d.path("demo-state.json"))
        base = server.start()
        args = lambda b: ["--oauth-base", b, "--api-base", b]  # noqa: E731
        app = d.start(args(base), home)
        rows = [r.name for r in sign_in(d, app)]
        app.close()
        server.stop()

        base = server.start()
        app = d.start(args(base), home)
        stays_signed_in(app, EN, rows)
        d.shot("main screen after restarting server and program")
        check(http_json(base + "/control/state")["sessions"] >= 1,
              "the restarted server knows no session")
        app.close()
        server.stop()


def case_search_and_play():
    """Search typed at a person's speed; play, pause and next from the panel, the keys and
    playerctl."""
    with Desktop("search_and_play") as d:
        home = d.path("tunebox")
        app = d.start(["--demo"], home)
        rows = sign_in(d, app)
        control = app.demo_base()
        if not os.environ.get("DEV_SKIP_SEARCH"):
            search_at_typing_speed(d, app, control, [r.name for r in rows])
        play_pause_next(d, app)
        app.close()


def search_at_typing_speed(d, app, control, first_names):
    lang = "en"
    # Two neighbouring words of a title on screen: few of the user's own tracks have both,
    # so the network's catalogue is searched too.
    query = None
    for name in first_names:
        words = title_of(name).split(" ")
        pairs = [(a, b) for a, b in zip(words, words[1:])
                 if re.fullmatch(r"[A-Za-z]{3,}", a) and re.fullmatch(r"[A-Za-z]{3,}", b)]
        if pairs:
            query = " ".join(pairs[0]).lower()
            break
    check(query, f"no title with two words among {first_names}")
    log(f"searching for {query!r}")

    # The network answers slowly for a moment, so that the rows of the local filter can be
    # seen before the global results join them.
    http_json(control + "/control/faults", "POST", {"latency_ms": 2500})
    field = app.find("text", tr("SEARCH", lang))
    d.click(field)
    poll("the search field to take the focus", lambda: app.find("text", tr("SEARCH", lang)).focused, 10)
    d.type(query)
    typed = app.find("text", tr("SEARCH", lang)).text()
    d.shot("search typed")
    check(typed == query, f"the search field holds {typed!r} after typing {query!r}")
    check(app.find("text", tr("SEARCH", lang)).focused,
          "the search field lost the focus while typing")

    matches = lambda n: query in n.lower()  # noqa: E731

    def local_rows():
        names = [r.name for r in app.rows()]
        return names if names and all(matches(n) for n in names) else None
    local = poll("only rows that match the search", local_rows, 10, interval=0.05)
    check(len(local) < 5, f"{len(local)} local matches; the query should have fewer than 5")
    d.shot("local matches")

    def with_global():
        names = [r.name for r in app.rows()]
        return names if len(names) > len(local) else None
    together = poll("the global results after the local ones", with_global, 30)
    http_json(control + "/control/faults", "POST", {"latency_ms": 0})
    d.shot("global results")
    check(together[: len(local)] == local,
          f"the local matches {local} are not first in {together}")
    wrong = [n for n in together if not matches(n)]
    check(not wrong, f"rows that do not match {query!r}: {wrong}")

    # Escape clears the search and the full list comes back.
    d.key("Escape")
    poll("the search field to be empty", lambda: app.find("text", tr("SEARCH", lang)).text() == "", 10)
    poll("the full list back", lambda: [r.name for r in app.rows()][:3] == first_names[:3], 20)
    d.shot("search cleared")


def play_pause_next(d, app):
    lang = "en"
    rows = app.rows()
    names = [r.name for r in rows]
    # Play by a click on the second row.
    d.click(rows[1])
    title = title_of(names[1])
    pause_button = app.find("push button", tr("PLAYER_PAUSE", lang), timeout=30)
    wait_status(d, "Playing", "after a click on a row")
    wait_playing_title(d, title, "after a click on a row")
    d.shot("playing after a click on a row")

    # The panel's button pauses and plays.
    d.click(pause_button)
    app.find("push button", tr("PLAYER_PLAY", lang))
    wait_status(d, "Paused", "after the panel's pause button")
    d.shot("paused from the panel")
    d.click(app.find("push button", tr("PLAYER_PLAY", lang)))
    wait_status(d, "Playing", "after the panel's play button")

    # A drag to the right on the panel plays the next row.
    pane = app.find("panel", tr("PLAYER_PANEL", lang))
    x, y, w, h = pane.rect
    d.drag((x + w // 4, y + h // 2), (x + w * 3 // 4, y + h // 2))
    title = title_of(names[2])
    wait_playing_title(d, title, "after a drag to the right on the panel")
    d.shot("next from the panel")

    # Space plays and pauses wherever the focus is, except in a text field: here after the
    # click on the panel, then with the list focused (Escape from the empty search field),
    # then with a row focused by the arrow keys.
    d.key("space")
    wait_status(d, "Paused", "Space after a drag on the panel")
    d.click(app.find("text", tr("SEARCH", lang)))
    d.key("Escape")
    poll("the search field to give up the focus",
         lambda: not app.find("text", tr("SEARCH", lang)).focused, 10)
    d.key("space")
    wait_status(d, "Playing", "Space with the list focused")
    d.key("Down")
    d.key("space")
    wait_status(d, "Paused", "Space with a row focused")
    d.shot("paused with Space")
    d.key("space")
    wait_status(d, "Playing", "Space again with a row focused")

    # Ctrl+Right plays the next row.
    title = title_of(names[3])
    d.key("ctrl+Right")
    wait_playing_title(d, title, "after Ctrl+Right")
    d.shot("next with Ctrl+Right")

    # playerctl, the desktop's media keys.
    mpris(d, ["play-pause"])
    wait_status(d, "Paused", "after playerctl play-pause")
    mpris(d, ["play-pause"])
    wait_status(d, "Playing", "after playerctl play-pause again")
    title = title_of(names[4])
    mpris(d, ["next"])
    wait_playing_title(d, title, "after playerctl next")
    d.shot("next from playerctl")


CASES = {
    "signin_and_restart": case_signin_and_restart,
    "standalone_server_restart": case_standalone_server_restart,
    "search_and_play": case_search_and_play,
}

if __name__ == "__main__":
    sys.exit(run_cases(CASES))
