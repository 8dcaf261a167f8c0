"""The Debian package, built from the build under test: what it declares, what it holds,
and that its program runs from where the package puts it. Nothing is installed into this
machine's own system."""
import re
import subprocess

import pytest

import harness

PACKAGE_FILES = {
    "usr/bin/tarvo-studios",
    "usr/share/applications/es.tarvorecords.studios.desktop",
    "usr/share/metainfo/es.tarvorecords.studios.metainfo.xml",
    "usr/share/icons/hicolor/32x32/apps/es.tarvorecords.studios.png",
    "usr/share/icons/hicolor/128x128/apps/es.tarvorecords.studios.png",
    "usr/share/icons/hicolor/256x256/apps/es.tarvorecords.studios.png",
}


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    config = harness.EXECUTABLE.parent / "CPackConfig.cmake"
    assert config.exists(), f"no CPack configuration beside the program under test: {config}"
    folder = tmp_path_factory.mktemp("package")
    subprocess.run(["cpack", "-G", "DEB", "--config", str(config), "-B", str(folder)],
                   check=True, stdout=subprocess.DEVNULL)
    (deb,) = folder.glob("tarvo-studios_*_*.deb")
    return deb


def control_fields(deb):
    text = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True,
                          check=True).stdout
    return dict(re.findall(r"^([A-Za-z-]+): (.*)$", text, re.MULTILINE))


def test_the_control_fields_name_the_package_and_every_library_it_needs(package):
    fields = control_fields(package)
    assert package.name == f"tarvo-studios_{fields['Version']}_{fields['Architecture']}.deb"
    assert fields["Package"] == "tarvo-studios"
    assert fields["Version"] == "0.2.0"
    assert fields["Maintainer"].startswith("Tarvo Records ")
    assert fields["Section"] == "sound"
    depends = {entry.split()[0] for entry in fields["Depends"].split(", ")}
    # Found by dpkg-shlibdeps from the program's own links, and the media plug-ins.
    assert {"libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libgtk-3-0", "libglib2.0-0",
            "libnotify4", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad",
            "gstreamer1.0-libav"} <= depends
    # Spelling works without it, so the Spanish dictionary is recommended, not required.
    assert fields["Recommends"] == "hunspell-es"
    # The information page of dpkg-deb -I agrees.
    info = subprocess.run(["dpkg-deb", "-I", str(package)], capture_output=True, text=True,
                          check=True).stdout
    assert "libwebkit2gtk-4.1-0" in info and "libgtk-3-0" in info


def test_it_holds_the_program_its_entry_its_metadata_and_its_icons(package):
    listing = subprocess.run(["dpkg-deb", "-c", str(package)], capture_output=True, text=True,
                             check=True).stdout
    files = {line.split()[-1].removeprefix("./") for line in listing.splitlines()
             if line.startswith("-")}
    assert files == PACKAGE_FILES
    assert re.search(r"^-rwxr-xr-x root/root .* \./usr/bin/tarvo-studios$", listing, re.MULTILINE)


def test_each_icon_has_the_size_its_folder_names(package, tmp_path):
    subprocess.run(["dpkg-deb", "-x", str(package), str(tmp_path)], check=True)
    for size in ("32x32", "128x128", "256x256"):
        icon = tmp_path / f"usr/share/icons/hicolor/{size}/apps/es.tarvorecords.studios.png"
        measured = subprocess.run(["identify", "-format", "%wx%h", str(icon)],
                                  capture_output=True, text=True, check=True).stdout
        assert measured == size, icon


def test_the_unpacked_program_reaches_the_studio(package, tmp_path, desktop, studio):
    subprocess.run(["dpkg-deb", "-x", str(package), str(tmp_path)], check=True)
    app = desktop.launch(target=studio.origin, executable=tmp_path / "usr/bin/tarvo-studios")
    studio.wait_for_report("loaded")
    assert studio.paths() == ["/robots.txt", "/?app=desktop"]
    # The packaged entry claims the real window: its StartupWMClass is the window's class.
    entry = (tmp_path / "usr/share/applications/es.tarvorecords.studios.desktop").read_text()
    claimed = re.search(r"^StartupWMClass=(.*)$", entry, re.MULTILINE).group(1)
    wm_class = subprocess.run(["xprop", "-id", app.window_id(), "WM_CLASS"], capture_output=True,
                              text=True, check=True, env=desktop.env()).stdout
    assert re.findall(r'"([^"]*)"', wm_class)[-1] == claimed
    assert app.quit() == 0
