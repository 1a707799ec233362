#!/usr/bin/env bash
# Starts the camera application KMV2 on the simulated camera under Xvfb, in English, German and
# Japanese, and saves a picture of each window it reaches into build/screenshots/ (for people to
# look at; not a test): the main window with the live preview, the focus tool zoomed in, the
# region-of-interest tab, the collapsed control panel, the About box, Set Preferences, a message
# box, the progress window of a long exposure, the Enhance window with its Histogram window, the
# zoom viewer with its status line (the zoom mode, then the pointer over the picture) and the Save
# As dialog (GTK's own, in the locale's language).
# German and Japanese run in the locales the build makes (build/locale) where the machine has not
# installed them; German has no resource library, so the program's texts stay English there and
# the toolkit's are German.
#   tools/screenshots.sh            (after ./dev test or cmake --build build)
# Needs Xvfb, xdotool and ImageMagick's import (./dev installs them).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
ROOT=$PWD
OUT=$ROOT/build/screenshots
[ -x build/bin/KMV2 ] || { echo "screenshots: build first (./dev test, or cmake --build build)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "screenshots: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$OUT"
work=$(mktemp -d "${TMPDIR:-/tmp}/kmv2-shots.XXXXXX")
server= program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 1 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
export XAUTHORITY=/dev/null

win=
geometry() {  # sets X Y W H of the main window and M, the height of its menu bar
  eval "$(xdotool getwindowgeometry --shell "$win")"
  X=$X Y=$Y W=$WIDTH H=$HEIGHT
  M=26
}
# A point of the main window given in dialog units of its 371 x 251 template (below the menu bar).
at() {
  geometry
  echo $((X + W * $1 / 371)) $((Y + M + (H - M) * $2 / 251))
}
click() { xdotool mousemove $(at "$1" "$2") click 1; sleep "${3:-1}"; }
shot() {  # shot <name> [window]: the window, or the whole screen
  local target=${2:-root}
  if [ "$target" = root ]; then import -window root "$OUT/$1.png"; else import -window "$target" "$OUT/$1.png"; fi
  echo "screenshots: $OUT/$1.png"
}
# The program's newest window of at least a size, other than the main window and the windows
# named after the size (the newest may be a tooltip; a capture's progress window is smaller than
# the Enhance window it leads to). Window ids grow as the program opens windows; a translated
# title cannot be searched for (xdotool matches the legacy window name only, without Japanese).
window_at_least() {  # window_at_least <width> <height> [window...]
  local w min_w=$1 min_h=$2
  shift 2
  for w in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null | sort -rn); do
    [[ " $win $* " == *" $w "* ]] && continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -ge "$min_w" ] && [ "$HEIGHT" -ge "$min_h" ] && { echo "$w"; return; }
  done
}
# Waits up to two minutes (a busy machine captures slowly) for a command to name a window.
wait_window() {
  local w
  for _ in $(seq 1 240); do
    w=$("$@")
    [ -n "$w" ] && { sleep 1; echo "$w"; return; }
    sleep 0.5
  done
}

# A locale the machine has not installed comes from the build's test locales (localedef).
locpath() {  # locpath <LANG>
  local name=${1%%.*}
  if ! locale -a 2>/dev/null | grep -qix "$name.utf-\?8" && [ -d "build/locale/$1" ]; then
    echo "$ROOT/build/locale"
  fi
}

run() {  # run <suffix> <LANG>
  local suffix=$1 home=$work/run$1
  mkdir -p "$home/docs" "$home/sim" "$home/config"
  env LANG="$2" LC_ALL= LC_MESSAGES= LOCPATH="$(locpath "$2")" \
    KMV_SIM_CONFIG="$ROOT/sim/run-camera.conf" \
    KMV_SIM_STATE="$home/sim" XDG_DOCUMENTS_DIR="$home/docs" XDG_CONFIG_HOME="$home/config" \
    build/bin/KMV2 >"$home/log" 2>&1 &
  program=$!
  win=$(xdotool search --sync --onlyvisible --name "Veldmark KMV 2" | head -n1)
  sleep 4  # the live preview runs
  shot "main$suffix" "$win"

  # The focus tool: a click in the viewfinder, then zoom in.
  click 120 90 2
  shot "focus$suffix" "$win"
  click 56 208 2
  shot "zoomed$suffix" "$win"
  click 36 208 1  # zoom out again

  # The region-of-interest tab with the capture-area frame.
  click 40 20 3
  shot "region$suffix" "$win"
  click 120 20 1  # back to the viewfinder tab

  # The About box (Help menu), closed with Enter.
  xdotool key alt+h; sleep 0.5; xdotool key a; sleep 1.5
  shot "about$suffix"
  xdotool key Return; sleep 1

  # Set Preferences (Tools menu), its General page, closed with Escape.
  xdotool key alt+t; sleep 0.5; xdotool key s; sleep 2
  shot "preferences$suffix"
  xdotool key Escape; sleep 1

  # A message: the custom colour temperature before a calibration.
  xdotool mousemove $(at 306 104) click 1; sleep 0.7
  xdotool key Down Down Return; sleep 1.5
  shot "message$suffix"
  xdotool key Return; sleep 1

  # The progress window of a long exposure (8 s), cancelled with Escape.
  xdotool mousemove $(at 306 49) click 1; sleep 0.5
  xdotool key End; sleep 1
  xdotool key alt+a; sleep 2
  shot "progress$suffix"
  xdotool key Escape; sleep 2

  # Capture && Enhance at the shortest exposure: the Enhance window, its Histogram window (toolbar
  # button 11) and the zoom viewer (button 10), each closed with Escape.
  xdotool mousemove $(at 306 49) click 1; sleep 0.5
  xdotool key Home; sleep 1
  xdotool key alt+e
  local enhance
  enhance=$(wait_window window_at_least 500 350)
  [ -n "$enhance" ] || { echo "screenshots: the Enhance window did not open" >&2; exit 1; }
  shot "enhance$suffix"
  eval "$(xdotool getwindowgeometry --shell "$enhance")"
  xdotool mousemove $((X + 369)) $((Y + 45)) click 1; sleep 2
  shot "histogram$suffix"
  xdotool key Escape; sleep 1
  xdotool mousemove $((X + 331)) $((Y + 45)) click 1
  local viewer
  viewer=$(wait_window window_at_least 500 350 "$enhance")
  [ -n "$viewer" ] || { echo "screenshots: the zoom viewer did not open" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$viewer")"
  # Its Zoom button (the first of the toolbar): the status line says the mode; then the pointer
  # over the picture, where the status line says how to zoom.
  xdotool mousemove $((X + 14)) $((Y + 14)) click 1; sleep 0.5
  xdotool mousemove $((X + 300)) $((Y + 390)); sleep 1
  shot "viewer$suffix" "$viewer"
  xdotool mousemove $((X + 300)) $((Y + 200)); sleep 0.3
  xdotool mousemove $((X + 305)) $((Y + 205)); sleep 1
  shot "viewer-zoom$suffix" "$viewer"
  xdotool key Escape; sleep 1
  # The Enhance window's Save button (9): the Save As dialog, closed with Escape.
  eval "$(xdotool getwindowgeometry --shell "$enhance")"
  xdotool mousemove $((X + 258)) $((Y + 45)) click 1; sleep 3
  shot "save$suffix"
  xdotool key Escape; sleep 1.5
  xdotool key Escape; sleep 2

  # The control panel alone.
  click 257 11 1.5
  shot "collapsed$suffix" "$win"
  click 14 11 1.5

  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=
}

run "" en_US.UTF-8
run "-de" de_DE.UTF-8
run "-ja" ja_JP.UTF-8
