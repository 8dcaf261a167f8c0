"""Spanish typed into the page's text fields is spell checked: misspelt words get the
red underline, correct Spanish does not, and the context menu offers the dictionary's
corrections."""
import time

import pytest

import harness

# A text field filling the page, in a monospaced font on a fixed line height, so that the
# test knows where each typed word sits; the page tells the field's value and the pointer.
NOTES = """<!doctype html>
<html lang="es"><meta charset="utf-8"><title>Notas</title>
<style>
  html, body { margin: 0; background: #fff; }
  textarea { position: fixed; inset: 0; width: 100%; height: 100%; box-sizing: border-box;
             margin: 0; padding: 0; border: 0; outline: none; resize: none;
             font: 40px/60px monospace; color: #000; background: #fff; caret-color: #000; }
</style>
<textarea lang="es" spellcheck="true"></textarea>
<script>
  var field = document.querySelector('textarea');
  function tell(kind, data) {
    fetch('/report', {method: 'POST', body: JSON.stringify(Object.assign({kind: kind}, data))});
  }
  field.addEventListener('input', function () { tell('value', {value: field.value}); });
  addEventListener('mousemove', function (e) { tell('pointer', {x: e.clientX, y: e.clientY}); });
  var measure = document.createElement('canvas').getContext('2d');
  measure.font = getComputedStyle(field).font;
  // ?click: the field waits for the user's click instead of taking the focus itself.
  if (location.search !== '?click') field.focus();
  tell('ready', {charWidth: measure.measureText('n').width});
</script>
"""

LINE_HEIGHT = 60
# The underline: red dots, blended into the white page.
SQUIGGLE = "#ff7f7f"
SQUIGGLE_FUZZ = "20%"


def field_value(studio):
    """The text field's value as the page last told it, or None."""
    told = [r for r in studio.reports if r.get("kind") == "value"]
    return told[-1]["value"] if told else None


def page_origin_on_screen(app, studio):
    """Where the page's (0, 0) is on the screen (below the menu bar): the page tells where
    the pointer is."""
    seen = studio.report_count("pointer")
    app.move(300, 300)
    pointer = studio.wait_for_report("pointer", count=seen + 1)
    return 300 - pointer["x"], 300 - pointer["y"]


# In the users' Spanish locale; and in one that names no language, where Spanish stands in.
@pytest.mark.parametrize("locale", ["es_ES.UTF-8", "C.UTF-8"])
def test_misspelt_spanish_is_underlined_and_the_context_menu_offers_corrections(desktop, studio,
                                                                                locale):
    studio.pages["/notas"] = NOTES
    studio.scenarios.append("location.href = '/notas';")
    app = desktop.launch(target=studio.origin, LANG=locale, TARVO_TRACE="1")
    char = studio.wait_for_report("ready")["charWidth"]
    # The dictionaries load once the field has taken the focus: typing waits for them.
    harness.wait_until(lambda: " spelling ready" in app.output(), what="the dictionaries")
    typed = "hola perro cancion "
    app.type(typed)
    harness.wait_until(lambda: field_value(studio) == typed, what="the typed text in the field")
    left, top = page_origin_on_screen(app, studio)

    # Only the misspelt word on the typed line is underlined: correct Spanish is not (an
    # English dictionary would mark "hola" and "perro" too).
    line = (left, top, len(typed) * char, LINE_HEIGHT)
    def underline():
        return harness.colour_bounds(desktop.screenshot("spelling"), SQUIGGLE, SQUIGGLE_FUZZ,
                                     region=line)
    x, y, width, height = harness.wait_until(underline, what="the misspelt word underlined")
    word_start, word_end = left + len("hola perro ") * char, left + len("hola perro cancion") * char
    assert word_start - 2 <= x and x + width <= word_end + 2, (x, width, word_start, word_end)
    assert top <= y and y + height <= top + LINE_HEIGHT, (y, height, top)

    # A right click on it opens the context menu with the dictionary's corrections first;
    # the first one, with the accent only the dictionary knows, replaces the word.
    windows = app.visible_windows()
    app.click(round(left + len("hola perro canc") * char), top + LINE_HEIGHT // 2, button=3)
    harness.wait_until(lambda: app.visible_windows() - windows, what="the context menu")
    desktop.screenshot("context-menu")
    app.press("Down", "Return", focus=False)
    harness.wait_until(lambda: field_value(studio) != typed, what="the word replaced")
    assert field_value(studio) == "hola perro canción "
    assert app.quit() == 0


def trace_time(app, milestone):
    """When the program wrote milestone (TARVO_TRACE), on this process's monotonic clock,
    or None."""
    for line in app.output().splitlines():
        parts = line.split(" ", 2)
        if parts[0] == "tarvo-trace" and len(parts) == 3 and parts[2] == milestone:
            return float(parts[1])
    return None


def test_the_dictionaries_wait_until_the_user_focuses_a_text_field(desktop, studio):
    studio.pages["/notas"] = NOTES
    studio.scenarios.append("location.href = '/notas?click';")
    app = desktop.launch(target=studio.origin, TARVO_TRACE="1")
    char = studio.wait_for_report("ready")["charWidth"]
    left, top = page_origin_on_screen(app, studio)
    # Two pages have loaded by now; the dictionaries, 8 MiB of the window's memory, wait
    # for a field that wants spell checking.
    clicked = time.monotonic()
    app.click(left + 10, top + LINE_HEIGHT // 2)
    ready = harness.wait_until(lambda: trace_time(app, "spelling ready"), what="the dictionaries")
    assert ready > clicked
    app.type("cancion ")
    harness.wait_until(lambda: field_value(studio) == "cancion ", what="the typed text")
    line = (left, top, len("cancion ") * char, LINE_HEIGHT)
    harness.wait_until(lambda: harness.colour_bounds(desktop.screenshot("spelling-clicked"),
                                                     SQUIGGLE, SQUIGGLE_FUZZ, region=line),
                       what="the misspelt word underlined")
    assert app.quit() == 0
