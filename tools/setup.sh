#!/usr/bin/env bash
# Installs every Debian package that Kelo needs to build, run and test, and nothing that is
# already there. Safe to run again: with everything present it only says so.
set -euo pipefail

packages=(
  build-essential cmake pkg-config   # compiler and build
  qt6-base-dev qt6-qpa-plugins libgl-dev  # window, widgets, drawing; xcb and offscreen platforms
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev  # --html: the charts of a run, drawn as SVG (Charts needs OpenGL's CMake files)
  chromium                           # the test of --html loads the page in a real browser
  libxcb1-dev                        # the window's X11 title, where Qt would not leave it empty
  qt6-translations-l10n              # Qt's own texts (standard buttons) in Chinese
  libjsoncpp-dev                     # config.json
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev  # --video: FFmpeg's libraries (H.264, VP9)
  ffmpeg                             # ffprobe and ffmpeg read the films back in the tests
  python3-jsonschema                 # the test of the layout file's JSON Schema (docs/)
  fonts-wqy-microhei                 # Chinese glyphs for the texts of the window
  fonts-dejavu-core                  # the default font, whose letters size the dialogs
  googletest libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
  xvfb xdotool x11-apps x11-utils imagemagick python3  # the end-to-end test drives the real window
  clang libclang-rt-14-dev           # fuzzing and sanitizer builds
  help2man groff-base                # the manual page: made from kelo --help, checked by rendering it
  desktop-file-utils libglib2.0-bin dpkg-dev  # the install tests: the menu entry and its launch, the Debian package
  parallel jq                        # the README's sweeps: one run per core, and reading the reports
  slurm-wlm munge                    # the sweep on a real Slurm: a one-node cluster started by its test
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages Kelo needs are installed."
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi

echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done."
