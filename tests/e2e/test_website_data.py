"""What sites store stays the user's across launches: the studio's sign-in cookies
(HttpOnly from the server, and set by the page), localStorage and IndexedDB, in the
application id's own private folders; session cookies end at quit; a home that cannot be
written leaves the program running on memory alone."""
import os
import stat

import pytest

import harness

APP_ID = harness.APP_ID

# The page reports what it finds from an earlier launch, then stores its own: two cookies
# that last a day and one for the session, localStorage and an IndexedDB record.
STORES_A_SESSION = """
  function database() {
    return new Promise(function (resolve) {
      var opening = indexedDB.open('tarvo', 1);
      opening.onupgradeneeded = function () { opening.result.createObjectStore('sesion'); };
      opening.onsuccess = function () { resolve(opening.result); };
    });
  }
  database().then(function (db) {
    var found = {cookie: document.cookie, local: localStorage.getItem('sesion')};
    var tx = db.transaction('sesion', 'readwrite');
    var store = tx.objectStore('sesion');
    store.get('usuario').onsuccess = function (event) {
      found.indexed = event.target.result === undefined ? null : event.target.result;
      store.put('ana', 'usuario');
    };
    tx.oncomplete = function () {
      document.cookie = 'js=1; max-age=86400';
      document.cookie = 'sess=1';
      localStorage.setItem('sesion', 'ana');
      found.now = document.cookie;
      report('stored', found);
    };
  });
"""

SERVER_COOKIES = [("Set-Cookie", "srv=1; Max-Age=86400; HttpOnly"),
                  ("Set-Cookie", "srvsess=1; HttpOnly")]


def cookies_sent(request):
    header = request["headers"].get("Cookie", "")
    return {pair.strip() for pair in header.split(";") if pair.strip()}


def studio_requests(studio):
    return [r for r in studio.requests if r["method"] == "GET" and r["path"].startswith("/?")]


def first_visit(desktop, studio, **launch):
    studio.page_headers["/"] = SERVER_COOKIES
    studio.scenarios.append(STORES_A_SESSION)
    app = desktop.launch(target=studio.origin, **launch)
    stored = studio.wait_for_report("stored")
    assert stored["local"] is None and stored["indexed"] is None
    assert set(stored["now"].split("; ")) == {"js=1", "sess=1"}
    return app


def quit_by(app, how):
    if how == "ctrl+q":
        app.press("ctrl+q")
        assert app.wait_exit() == 0
    else:  # the session's quit request, at logout
        assert app.quit() == 0


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.mark.parametrize("how", ["ctrl+q", "sigterm"])
def test_sign_in_and_stored_data_survive_quit_and_relaunch(desktop, studio, how):
    quit_by(first_visit(desktop, studio), how)

    studio.scenarios.append(STORES_A_SESSION)
    again = desktop.launch(target=studio.origin)
    found = studio.wait_for_report("stored", count=2)
    # The server gets both lasting cookies back, its HttpOnly one included; neither session
    # cookie outlived the quit.
    assert cookies_sent(studio_requests(studio)[-1]) == {"srv=1", "js=1"}
    assert found["cookie"] == "js=1"
    assert found["local"] == "ana" and found["indexed"] == "ana"
    assert again.quit() == 0

    # All of it in the application id's folders, the user's alone; nothing under the name
    # the engine would have used by itself.
    data = desktop.home / ".local/share" / APP_ID
    cache = desktop.home / ".cache" / APP_ID
    assert (data / "cookies.sqlite").is_file() and (data / "localstorage").is_dir()
    assert mode(data) == 0o700 and mode(cache) == 0o700
    assert not (desktop.home / ".local/share/tarvo-studios").exists()
    assert not (desktop.home / ".cache/tarvo-studios").exists()


def test_data_kept_by_earlier_versions_is_moved_into_the_new_folder(desktop, studio):
    assert first_visit(desktop, studio).quit() == 0
    # Earlier versions let the engine keep website data under the program's name.
    data = desktop.home / ".local/share" / APP_ID
    legacy = desktop.home / ".local/share/tarvo-studios"
    (data / "cookies.sqlite").unlink()
    data.rename(legacy)
    legacy.chmod(0o755)

    studio.scenarios.append(STORES_A_SESSION)
    app = desktop.launch(target=studio.origin)
    found = studio.wait_for_report("stored", count=2)
    assert found["local"] == "ana" and found["indexed"] == "ana"
    assert not legacy.exists() and mode(data) == 0o700
    assert app.quit() == 0


def read_only_home(desktop):
    if os.geteuid() != 0:
        pytest.skip("needs root to mount the home folder read-only in a private namespace")
    return {"read_only_home": True}


def data_home_is_a_file(desktop):
    (desktop.home / "not-a-folder").write_text("")
    return {"XDG_DATA_HOME": str(desktop.home / "not-a-folder")}


@pytest.mark.parametrize("unusable", [read_only_home, data_home_is_a_file])
def test_an_unusable_data_folder_leaves_the_program_working_in_memory(desktop, studio, unusable):
    app = first_visit(desktop, studio, **unusable(desktop))
    # The page runs, cookies and storage work for the session: first_visit checked them.
    assert app.quit() == 0
    lines = [line for line in app.output().splitlines() if "website data" in line]
    assert len(lines) == 1, app.output()
    assert lines[0].startswith("tarvo-studios: website data kept in memory only")
    assert APP_ID in lines[0]
    assert not (desktop.home / ".local/share" / APP_ID).exists()


def test_an_unusable_cache_folder_keeps_sign_ins(desktop, studio):
    (desktop.home / "not-a-folder").write_text("")
    unusable = {"XDG_CACHE_HOME": str(desktop.home / "not-a-folder")}
    quit_by(first_visit(desktop, studio, **unusable), "ctrl+q")
    studio.scenarios.append(STORES_A_SESSION)
    again = desktop.launch(target=studio.origin, **unusable)
    studio.wait_for_report("stored", count=2)
    assert cookies_sent(studio_requests(studio)[-1]) == {"srv=1", "js=1"}
    assert again.quit() == 0
    lines = [line for line in again.output().splitlines() if "tarvo-studios:" in line]
    assert len(lines) == 1 and lines[0].startswith("tarvo-studios: web cache kept in"), lines
    assert (desktop.home / ".local/share" / APP_ID / "cache").is_dir()


def test_a_data_folder_someone_else_prepared_never_gets_the_sign_in(desktop, studio):
    # The folder made beforehand open to everyone, its cookies a link to a file elsewhere.
    data = desktop.home / ".local/share" / APP_ID
    data.mkdir(parents=True)
    data.chmod(0o777)
    elsewhere = desktop.home / "otro.sqlite"
    elsewhere.write_bytes(b"")  # SQLite takes an empty file for a new database
    elsewhere.chmod(0o644)
    (data / "cookies.sqlite").symlink_to(elsewhere)

    app = first_visit(desktop, studio)
    assert app.quit() == 0
    # The file elsewhere is untouched; the sign-in is in a file the program made, in a
    # folder of the user's alone, and what was there is set aside beside it.
    assert elsewhere.read_bytes() == b"" and mode(elsewhere) == 0o644
    cookies = data / "cookies.sqlite"
    assert not cookies.is_symlink() and cookies.is_file()
    assert os.stat(cookies).st_uid == os.geteuid()
    # The folder is the user's alone; the engine makes its own folders inside 0755, and none
    # is open to writing by others.
    assert mode(data) == 0o700 and mode(desktop.home / ".cache" / APP_ID) == 0o700
    open_to_others = [f for f, _, _ in os.walk(data) if mode(f) & 0o022]
    assert not open_to_others
    aside = [p for p in data.parent.iterdir() if p.name.startswith(APP_ID + ".apartada-")]
    assert len(aside) == 1 and (aside[0] / "cookies.sqlite").is_symlink()
    lines = [line for line in app.output().splitlines() if "website data" in line]
    assert len(lines) == 1 and str(aside[0]) in lines[0], app.output()

    # Signed in from that file on the next launch.
    studio.scenarios.append(STORES_A_SESSION)
    again = desktop.launch(target=studio.origin)
    studio.wait_for_report("stored", count=2)
    assert cookies_sent(studio_requests(studio)[-1]) == {"srv=1", "js=1"}
    assert again.quit() == 0
    assert elsewhere.read_bytes() == b""
    assert "website data" not in again.output()
    assert mode(data / "databases/indexeddb") == 0o700  # made private at the start
