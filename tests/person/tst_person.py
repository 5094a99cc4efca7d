#!/usr/bin/python3
"""The person-level tests of Tunebox: one case per path a person takes, named on the command
line (CTest runs each as a test of its own). See person.py for how the program is driven."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person import (Desktop, DemoServer, check, http_json, log, poll,  # noqa: E402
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


# What --demo's network keeps under the home: the sessions it issued are its own to keep.
DEMO_NETWORK_FILE = "demo-network.json"


def keyring_holds_session(d, home):
    """The session's token went to the keyring, and neither into a file of the program's
    under its home nor into its log."""
    r = subprocess.run(["secret-tool", "lookup", "server", "Tunebox", "user", "access_token"],
                       env=d.env, capture_output=True, text=True, timeout=30)
    token = r.stdout.strip()
    check(r.returncode == 0 and token, "the keyring holds no access token")
    for folder, _, files in os.walk(home):
        for f in files:
            if folder == home and f == DEMO_NETWORK_FILE:
                continue
            with open(os.path.join(folder, f), "rb") as fh:
                check(token.encode() not in fh.read(),
                      f"the access token is stored in the clear in {os.path.join(folder, f)}")
    for app in d.apps:
        check(token not in app.log_text(), f"the access token is in {app.log_path}")
    return token


def title_of(row_name):
    """The title part of a row's accessible name "artist, title" (a row with no state)."""
    return row_name.split(", ", 1)[1] if ", " in row_name else row_name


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


def menu_entries(app, name=None):
    """The entries of an open drop-down menu, top to bottom. The section menus draw their
    entries in a popup, which the tree shows as a dialog of list items."""
    nodes = [n for n in app.nodes()
             if n.role in ("menu item", "list item")
             and set(n.path[:-1]) & {"dialog", "menu", "popup menu"}
             and n.rect and n.rect[3] > 0 and (name is None or n.name == name)]
    return sorted(nodes, key=lambda n: n.rect[1])


def menu_entry(app, name, timeout=10):
    last = {}

    def probe():  # the entry once the menu has stopped moving
        found = menu_entries(app, name)
        if not found:
            return None
        settled = last.get("rect") == found[0].rect
        last["rect"] = found[0].rect
        return found[0] if settled else None
    return poll(f"the menu entry {name!r}", probe, timeout, interval=0.15)


def choose_section(d, app, locale, section_id, current_title):
    """Opens the drop-down section menu in the bar, now titled current_title, and chooses a
    section."""
    lang = lang_of(locale)
    d.click(app.find("push button", current_title))
    item = menu_entry(app, tr(section_id, lang))
    d.shot(f"section menu open, choosing {section_id}")
    d.click(item)


def menu_items(d, app, opener_name):
    """The entries of the menu that opener_name opens; Escape closes it again."""
    d.click(app.find("push button", opener_name))
    names = [n.name for n in poll("the section menu", lambda: menu_entries(app), 10)]
    d.shot("section menu")
    d.key("Escape")
    poll("the section menu to close", lambda: not menu_entries(app), 10)
    return names


# --- the cases ----------------------------------------------------------------------------

def case_signin_and_restart():
    """--demo: a sign-in typed into the page on a fresh home, then a restart on the kept home
    lands on the main screen, signed in with the kept session."""
    with Desktop("signin_and_restart") as d:
        home = d.path("tunebox")
        app = d.start(["--demo"], home)
        rows = [r.name for r in sign_in(d, app)]
        token = keyring_holds_session(d, home)
        app.close()

        app = d.start(["--demo"], home)
        stays_signed_in(app, EN, rows)
        d.shot("main screen after the restart")
        check(keyring_holds_session(d, home) == token, "the restart changed the stored session")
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


def case_search():
    """A search typed at a person's speed: the field keeps every letter, only matching rows
    show, then the network's results after them; Enter leaves for the list, Escape clears."""
    with Desktop("search") as d:
        home = d.path("tunebox")
        app = d.start(["--demo"], home)
        rows = sign_in(d, app)
        search_at_typing_speed(d, app, app.demo_base(), [r.name for r in rows])
        app.close()


def case_playback():
    """Play by a click; pause, play and next from the panel, from the keys (Space with
    nothing, the list or a row focused; Ctrl+Right) and from playerctl."""
    with Desktop("playback") as d:
        home = d.path("tunebox")
        app = d.start(["--demo"], home)
        rows = sign_in(d, app)
        play_pause_next(d, app, rows)
        app.close()


def play_pause_next(d, app, rows):
    lang = "en"
    names = [r.name for r in rows]
    # Play by a click on the second row; Space pauses and plays (nothing else was touched, so
    # no control has the keyboard).
    d.click(rows[1])
    title = title_of(names[1])
    wait_status(d, "Playing", "after a click on a row")
    wait_playing_title(d, title, "after a click on a row")
    app.find("push button", tr("PLAYER_PAUSE", lang), timeout=30)
    d.shot("playing after a click on a row")
    d.key("space")
    wait_status(d, "Paused", "Space after a click on a row")
    d.key("space")
    wait_status(d, "Playing", "Space again after a click on a row")

    # The panel's button pauses and plays.
    d.click(app.find("push button", tr("PLAYER_PAUSE", lang)))
    app.find("push button", tr("PLAYER_PLAY", lang))
    wait_status(d, "Paused", "after the panel's pause button")
    d.shot("paused from the panel")
    d.click(app.find("push button", tr("PLAYER_PLAY", lang)))
    wait_status(d, "Playing", "after the panel's play button")

    # A drag to the right on the panel plays the next row.
    pane = app.find("panel", tr("PLAYER_PANEL", lang))
    x, y, w, h = pane.rect
    d.drag((x + w // 4, y + h // 2), (x + w * 3 // 4, y + h // 2))
    wait_playing_title(d, title_of(names[2]), "after a drag to the right on the panel")
    d.shot("next from the panel")

    # Ctrl+Right plays the next row.
    d.key("ctrl+Right")
    wait_playing_title(d, title_of(names[3]), "after Ctrl+Right")
    d.shot("next with Ctrl+Right")

    # Space on the list (Escape in the empty search field hands it the keyboard), then on
    # a row chosen with Down.
    d.click(app.find("text", tr("SEARCH", lang)))
    d.key("Escape")
    poll("the search field to give up the focus",
         lambda: not app.find("text", tr("SEARCH", lang)).focused, 10)
    d.key("space")
    wait_status(d, "Paused", "Space with the list focused")
    d.key("Down")
    d.key("space")
    wait_status(d, "Playing", "Space with a row focused")
    check(app.find("text", tr("SEARCH", lang)).text() == "", "Space reached the search field")
    d.shot("Space on the list and a row")

    # playerctl, the desktop's media keys.
    mpris(d, ["play-pause"])
    wait_status(d, "Paused", "after playerctl play-pause")
    mpris(d, ["play-pause"])
    wait_status(d, "Playing", "after playerctl play-pause again")
    mpris(d, ["next"])
    wait_playing_title(d, title_of(names[4]), "after playerctl next")
    d.shot("next from playerctl")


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
    poll("the search field to take the focus",
         lambda: app.find("text", tr("SEARCH", lang)).focused, 10)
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

    # Enter leaves the field for the list; the search stays.
    d.key("Return")
    poll("the search field to give up the focus",
         lambda: not app.find("text", tr("SEARCH", lang)).focused, 10)
    check(app.find("text", tr("SEARCH", lang)).text() == query, "Enter changed the search")
    after = [r.name for r in app.rows()]
    check(after[: len(local)] == local and all(matches(n) for n in after),
          f"after Enter the rows are {after}")
    d.shot("Enter in the search field")

    # Escape in the field clears the search and the full list comes back.
    d.click(app.find("text", tr("SEARCH", lang)))
    d.key("Escape")
    poll("the search field to be empty",
         lambda: app.find("text", tr("SEARCH", lang)).text() == "", 10)
    poll("the full list back", lambda: [r.name for r in app.rows()][:3] == first_names[:3], 20)
    d.shot("search cleared")


def row_button(app, row, name):
    """The button of that name inside a row."""
    buttons = [n for n in app.find_all("push button", name)
               if n.rect and _inside(n.rect, row.rect)]
    return buttons[0] if buttons else None


def _inside(inner, outer):
    return (inner[0] >= outer[0] and inner[1] >= outer[1]
            and inner[0] + inner[2] <= outer[0] + outer[2] + 1
            and inner[1] + inner[3] <= outer[1] + outer[3] + 1)


def row_named(app, predicate):
    rows = [r for r in app.rows() if predicate(r.name)]
    return rows[0] if rows else None


def case_downloads_and_albums():
    """Inside the region gate (Russian): a download from the row's button with its ring, then
    an album made through the dialog, a track put into it by a long press, and the album
    deleted with the button a drag shows."""
    locale = RU
    lang = "ru"
    saved = tr("STATE_SAVED", lang)
    with Desktop("downloads_and_albums") as d:
        home = d.path("tunebox")
        app = d.start(["--demo"], home, lang=locale)
        rows = sign_in(d, app, locale)
        control = app.demo_base()

        # The download: the stream comes slowly enough for the ring to be seen.
        http_json(control + "/control/faults", "POST", {"stream_bytes_per_second": 150000})
        row = rows[0]
        track = row.name
        button = row_button(app, row, tr("DOWNLOAD", lang))
        check(button, f"the row {track!r} has no download button inside the region gate")
        d.click(button)
        saving = tr("STATE_SAVING", lang)

        def ring_in_row():  # the ring is drawn in the row, and the row reads as downloading
            nodes = app.nodes()
            row = app.rows(nodes)[0]
            return row.name == f"{track}, {saving}" and any(
                n.rect and _inside(n.rect, row.rect)
                for n in app.find_all("progress bar", saving, within=nodes))
        poll("the download's ring in the row", ring_in_row, 30, interval=0.1)
        d.shot("download ring")
        http_json(control + "/control/faults", "POST", {"stream_bytes_per_second": 0})
        poll("the row to read as downloaded",
             lambda: app.rows()[0].name == f"{track}, {saved}", 60)
        d.shot("downloaded")

        # The downloads section lists it.
        choose_section(d, app, locale, "DOWNLOADS", tr("ALL", lang))
        poll("the downloads section with the track",
             lambda: [r.name for r in app.rows()] == [f"{track}, {saved}"], 20)
        d.shot("downloads section")

        # A new album through the dialog.
        choose_section(d, app, locale, "ALBUMS", tr("DOWNLOADS", lang))
        app.find("list", tr("ALBUMS", lang), timeout=20)
        d.shot("albums screen")
        d.click(app.find("push button", tr("NEW_ALBUM", lang)))
        field = app.find("text", tr("ENTER_ALBUM_NAME", lang), timeout=10)
        d.click(field)
        album = "Road trip"
        d.type(album)
        poll("the album name typed",
             lambda: app.find("text", tr("ENTER_ALBUM_NAME", lang)).text() == album, 10)
        d.shot("album dialog filled")
        d.click(app.find("push button", tr("CREATE", lang)))
        album_row = app.find("list item", re.compile("^" + re.escape(album) + ", "), timeout=20)
        check(album_row.name.endswith(" 0"), f"a new album reads {album_row.name!r}")
        d.shot("album created")

        # Back to the downloads through the albums screen's own menu; a long press on the
        # downloaded track opens the chooser, and a click on the album puts it there.
        d.click(app.find("push button", tr("ALBUMS", lang)))
        d.click(menu_entry(app, tr("DOWNLOADS", lang)))
        app.gone("list", tr("ALBUMS", lang))
        row = poll("the downloaded row", lambda: row_named(app, lambda n: n.endswith(saved)), 20)
        d.long_press(row)
        d.click(app.find("list item", re.compile("^" + re.escape(album) + ", "), timeout=20))
        app.gone("list", tr("ALBUMS", lang))
        d.shot("track put into the album")

        # The album holds the track.
        choose_section(d, app, locale, "ALBUMS", tr("DOWNLOADS", lang))
        album_row = app.find("list item", re.compile("^" + re.escape(album) + ", .* 1$"),
                             timeout=20)
        d.shot("album with one track")
        d.click(album_row)
        app.find("push button", album, timeout=20)  # the bar's title names the album
        poll("the album's track in the list",
             lambda: [r.name for r in app.rows()] == [f"{track}, {saved}"], 20)
        d.shot("album's tracks")

        # A horizontal drag over the album's row shows its delete button.
        choose_section(d, app, locale, "ALBUMS", album)
        album_row = app.find("list item", re.compile("^" + re.escape(album) + ", "), timeout=20)
        x, y, w, h = album_row.rect
        d.drag((x + w * 3 // 4, y + h // 2), (x + w // 4, y + h // 2))
        delete = app.find("push button", tr("DELETE", lang), timeout=10)
        d.shot("album delete button shown")
        d.click(delete)
        app.gone("list item", re.compile("^" + re.escape(album) + ", "))
        d.shot("album deleted")

        # The track stays downloaded.
        d.click(app.find("push button", tr("ALBUMS", lang)))
        d.click(menu_entry(app, tr("DOWNLOADS", lang)))
        app.gone("list", tr("ALBUMS", lang))
        row = poll("the downloads section with the track",
                   lambda: row_named(app, lambda n: n == f"{track}, {saved}"), 20)

        # A right-click on the row opens its menu; its delete entry shows the row's delete
        # button, and that deletes the download.
        d.right_click(row)
        entry = menu_entry(app, tr("DELETE", lang))
        d.shot("row menu")
        d.click(entry)
        delete = poll("the row's delete button",
                      lambda: row_button(app, app.rows()[0], tr("DELETE", lang)), 10)
        d.shot("row delete button shown")
        d.click(delete)
        poll("the downloads section to be empty", lambda: not app.rows(), 20)
        d.shot("download deleted")
        choose_section(d, app, locale, "ALL", tr("DOWNLOADS", lang))
        poll("the track to be downloadable again",
             lambda: row_button(app, row_named(app, lambda n: n == track),
                                tr("DOWNLOAD", lang)), 20)
        app.close()


def case_settings_and_signout():
    """Inside the region gate (Russian): the settings switches, then the sign-out through the
    drawn confirmation, cancelled once and then confirmed; a restart stays signed out."""
    locale = RU
    lang = "ru"
    with Desktop("settings_and_signout") as d:
        home = d.path("tunebox")
        app = d.start(["--demo"], home, lang=locale)
        sign_in(d, app, locale)
        d.click(app.find("push button", tr("SETTINGS", lang)))
        switches = {k: tr(k, lang) for k in
                    ("SETTINGS_BROADCAST", "SETTINGS_AUTOSAVE", "SETTINGS_WIFI")}
        for name in switches.values():
            app.find("check box", name, timeout=20)
        d.shot("settings")

        def checked(key):
            return app.find("check box", switches[key]).checked

        def square(key):  # the row's square; a click on the rest of the row does nothing
            return app.find("push button", switches[key])

        for key in ("SETTINGS_AUTOSAVE", "SETTINGS_WIFI", "SETTINGS_BROADCAST"):
            before = checked(key)
            d.click(square(key))
            poll(f"{key} to turn {'off' if before else 'on'}", lambda: checked(key) != before, 20)
        d.shot("switches turned")
        # Autosave once more: it goes back.
        d.click(square("SETTINGS_AUTOSAVE"))
        poll("autosave to go back", lambda: not checked("SETTINGS_AUTOSAVE"), 20)
        state = {k: checked(k) for k in switches}

        # Back and in again: the switches show what was stored.
        d.click(app.find("push button", tr("BACK", lang)))
        d.click(app.find("push button", tr("SETTINGS", lang), timeout=20))
        app.find("check box", switches["SETTINGS_WIFI"], timeout=20)
        check({k: checked(k) for k in switches} == state,
              f"the settings read {[checked(k) for k in switches]} when opened again, "
              f"{list(state.values())} before")

        # Sign-out: the confirmation, cancelled, changes nothing.
        logout = tr("SETTINGS_LOGOUT", lang)
        d.click(app.find("push button", logout))
        cancel = app.find("push button", tr("CANCEL", lang), timeout=10)
        d.shot("sign-out confirmation")
        d.click(cancel)
        app.gone("push button", tr("OK", lang))
        app.find("check box", switches["SETTINGS_WIFI"])
        d.click(app.find("push button", logout))
        d.click(app.find("push button", tr("OK", lang), timeout=10))
        app.find("text", "Phone or email", timeout=60)
        d.shot("signed out")
        app.close()

        # Signed out stays signed out; signing in again resets autosave and Wi-Fi only.
        app = d.start(["--demo"], home, lang=locale)
        sign_in(d, app, locale)
        d.click(app.find("push button", tr("SETTINGS", lang)))
        app.find("check box", switches["SETTINGS_WIFI"], timeout=20)
        check(not checked("SETTINGS_AUTOSAVE") and not checked("SETTINGS_WIFI"),
              "autosave or Wi-Fi only survived the sign-out")
        d.shot("settings after signing in again")
        app.close()


def case_region_gate():
    """Outside the region gate (English) the menu has two sections, no settings button and
    no download buttons; inside it (Russian, same home, same server) all of them."""
    with Desktop("region_gate") as d:
        home = d.path("tunebox")
        server = DemoServer(d)
        base = server.start()
        args = ["--oauth-base", base, "--api-base", base]

        app = d.start(args, home, lang=EN)
        rows = sign_in(d, app, EN)
        check(not app.find_all("push button", tr("SETTINGS", "en")),
              "a settings button outside the region gate")
        check(not any(row_button(app, r, tr("DOWNLOAD", "en")) for r in rows),
              "download buttons outside the region gate")
        items = menu_items(d, app, tr("ALL", "en"))
        check(items == [tr("ALL", "en"), tr("RECOMMENDS", "en")],
              f"the menu outside the region gate lists {items}")
        app.close()

        app = d.start(args, home, lang=RU)
        rows = main_screen(app, RU)
        d.shot("main screen inside the region gate")
        app.find("push button", tr("SETTINGS", "ru"))
        frame = app.find("frame").rect
        whole = [r for r in rows if _inside(r.rect, frame)]
        check(whole and all(row_button(app, r, tr("DOWNLOAD", "ru")) for r in whole),
              "rows without a download button inside the region gate")
        items = menu_items(d, app, tr("ALL", "ru"))
        check(items == [tr(k, "ru") for k in ("ALL", "DOWNLOADS", "RECOMMENDS", "ALBUMS")],
              f"the menu inside the region gate lists {items}")
        app.close()
        server.stop()


def case_installed_tree():
    """The tree that `cmake --install` makes: its program signs in with --demo and lands on
    the main screen after a restart."""
    with Desktop("installed_tree") as d:
        prefix = d.path("prefix")
        r = subprocess.run([os.environ.get("TUNEBOX_CMAKE", "cmake"), "--install",
                            os.environ["TUNEBOX_BUILD_DIR"], "--prefix", prefix],
                           capture_output=True, text=True, timeout=240)
        check(r.returncode == 0, f"cmake --install failed: {r.stderr[-2000:]}")
        binary = os.path.join(prefix, "bin", "tunebox")
        home = d.path("tunebox")
        app = d.start(["--demo"], home, binary=binary)
        rows = [r.name for r in sign_in(d, app)]
        app.close()
        app = d.start(["--demo"], home, binary=binary)
        stays_signed_in(app, EN, rows)
        d.shot("installed program after a restart")
        app.close()


CASES = {
    "signin_and_restart": case_signin_and_restart,
    "standalone_server_restart": case_standalone_server_restart,
    "search": case_search,
    "playback": case_playback,
    "downloads_and_albums": case_downloads_and_albums,
    "settings_and_signout": case_settings_and_signout,
    "region_gate": case_region_gate,
    "installed_tree": case_installed_tree,
}

if __name__ == "__main__":
    sys.exit(run_cases(CASES))
