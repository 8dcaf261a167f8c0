"""The studio's pages play the client's mixes and masters: every format the studio
delivers plays in the window (the web engine decodes through the installed GStreamer
plug-ins)."""
import subprocess

import pytest

# Extension, content type, and the GStreamer elements that encode and wrap a clip.
FORMATS = [
    ("wav", "audio/wav", "wavenc"),
    ("aiff", "audio/aiff", "aiffmux"),
    ("flac", "audio/flac", "flacenc"),
    ("mp3", "audio/mpeg", "lamemp3enc"),
    ("m4a", "audio/mp4", "avenc_aac ! mp4mux"),
    ("opus", "audio/ogg; codecs=opus", "audioresample ! opusenc ! oggmux"),
]

# A click on the page's play button plays the clips one after another (sound needs a
# gesture, as in the studio's player); the page reports, per format, whether playback got
# past half a second. A format without a decoder fails or never starts.
#
# The engine's player can wedge when a small file finishes downloading while its main
# thread lags behind the download's progress messages (seen on a loaded two-core machine):
# the element says it plays, time stands still. A listener would press play again, so a
# clip whose time has not moved for five seconds is paused and played once more
# ("nudged"); one that then stands still again has stalled.
PLAYS_EVERY_CLIP = """
  var button = document.createElement('button');
  button.textContent = 'Escuchar';
  button.style.cssText = 'position: fixed; inset: 0; width: 100%%; height: 100%%';
  document.body.appendChild(button);
  report('ready');
  var formats = %s;
  var results = {};
  var nudged = [];
  var players = [];
  var current = -1;
  var deadline = null;
  var onStill = null;
  var lastTime = 0;
  button.addEventListener('click', function () {
    // Made in the click, each may make sound later; none loads before its turn.
    players = formats.map(function (name) {
      var audio = new Audio();
      audio.preload = 'none';
      audio.src = '/clips/clip.' + name;
      watch(audio);
      return audio;
    });
    next();
  }, {once: true});
  function next() {
    clearTimeout(deadline);
    if (current >= 0) players[current].pause();
    current += 1;
    if (current === formats.length) {
      results.nudged = nudged;
      report('played', results);
      return;
    }
    lastTime = 0;
    play(players[current]);
    standStill(nudge);
  }
  function play(audio) {
    audio.play().catch(function (error) {
      // The nudge's pause aborts a play that had not started; the deadline decides.
      if (error.name !== 'AbortError') settle(audio, 'refused ' + error.name);
    });
  }
  function settle(audio, outcome) {
    if (audio !== players[current]) return;
    results[formats[current]] = outcome;
    next();
  }
  // Runs then once playback has not moved for five seconds.
  function standStill(then) {
    onStill = then;
    clearTimeout(deadline);
    deadline = setTimeout(then, 5000);
  }
  function nudge() {
    var audio = players[current];
    nudged.push(formats[current]);
    audio.pause();
    play(audio);
    standStill(function () { settle(audio, 'stalled at ' + audio.currentTime + ' s'); });
  }
  function watch(audio) {
    audio.addEventListener('timeupdate', function () {
      if (audio !== players[current]) return;
      if (audio.currentTime > 0.5) {
        settle(audio, 'played');
      } else if (audio.currentTime !== lastTime) {
        lastTime = audio.currentTime;
        standStill(onStill);
      }
    });
    audio.addEventListener('error', function () {
      settle(audio, 'error ' + (audio.error && audio.error.code));
    });
  }
"""


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    """Two seconds of a tone in each format, made with the same plug-ins that decode them."""
    folder = tmp_path_factory.mktemp("clips")
    made = {}
    for extension, content_type, encoder in FORMATS:
        path = folder / f"clip.{extension}"
        pipeline = (f"audiotestsrc num-buffers=90 freq=440 ! audioconvert ! {encoder} ! "
                    f"filesink location={path}")
        subprocess.run(["gst-launch-1.0", "-q", *pipeline.split()], check=True,
                       stdout=subprocess.DEVNULL)
        made[extension] = (content_type, path.read_bytes())
    return made


def test_every_delivery_format_plays_in_the_studio_page(desktop, studio, clips):
    for extension, (content_type, body) in clips.items():
        studio.media[f"/clips/clip.{extension}"] = (content_type, body)
    studio.scenarios.append(PLAYS_EVERY_CLIP % sorted(clips))
    app = desktop.launch(target=studio.origin)
    studio.wait_for_report("ready")
    app.click_in_window(400, 400)
    played = studio.wait_for_report("played", timeout=90)
    nudged = played.pop("nudged")
    assert played == {"kind": "played", **{extension: "played" for extension in clips}}
    # One wedged player is the engine's; more would hide a real fault behind the nudge.
    assert len(nudged) <= 1, nudged
    assert app.quit() == 0
