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

# A click on the page's play button plays every clip (sound needs a gesture, as in the
# studio's player); the page reports, per format, whether playback got past half a second.
PLAYS_EVERY_CLIP = """
  var button = document.createElement('button');
  button.textContent = 'Escuchar';
  button.style.cssText = 'position: fixed; inset: 0; width: 100%%; height: 100%%';
  document.body.appendChild(button);
  report('ready');
  var results = {};
  var formats = %s;
  function settle(name, outcome) {
    if (results[name]) return;
    results[name] = outcome;
    if (Object.keys(results).length === formats.length) report('played', results);
  }
  var players = {};
  button.addEventListener('click', function () {
    formats.forEach(play);
    // A format without a decoder may neither play nor fail: it stalls.
    setTimeout(function () {
      formats.forEach(function (name) {
        players[name].pause();
        settle(name, 'stalled at ' + players[name].currentTime + ' s');
      });
    }, 20000);
  });
  function play(name) {
    var audio = players[name] = new Audio('/clips/clip.' + name);
    audio.addEventListener('timeupdate', function () {
      if (audio.currentTime > 0.5) { audio.pause(); settle(name, 'played'); }
    });
    audio.addEventListener('error', function () {
      settle(name, 'error ' + (audio.error && audio.error.code));
    });
    audio.play().catch(function (error) { settle(name, 'refused ' + error.name); });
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
    played = studio.wait_for_report("played", timeout=60)
    assert played == {"kind": "played", **{extension: "played" for extension in clips}}
    assert app.quit() == 0
