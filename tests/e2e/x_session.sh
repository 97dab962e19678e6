#!/usr/bin/env bash
# The steps of an end-to-end session, sourced by the scripts beside it: an
# Xvfb display with the openbox window manager, the window program started on
# it with a home folder of its own, and what a person does there with xdotool
# (wait for a window, click, type, answer the dialogs, take screenshots).
# The sourcing script sets program, work (a scratch folder), shots and
# script_name first; this file sets the traps that stop everything it started.

xvfb_pid=""
wm_pid=""
app_pid=""
home="$work/home"
mkdir -p "$home"

log() { echo "$script_name: $*"; }

fail() {
  echo "$script_name: FAIL: $*" >&2
  if [ -n "$app_pid" ] && [ -f "$work/program.log" ]; then
    echo "--- program output ---" >&2
    cat "$work/program.log" >&2
  fi
  exit 1
}

finish() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP  # a killed test still stops Xvfb and the program

need_tool() { command -v "$1" >/dev/null || fail "$1 is missing (make test installs it: scripts/install-deps.sh)"; }

# Starts Xvfb and exports DISPLAY once a client can connect to it. Other X
# sessions may run on the machine at the same time (other test runs, other
# users' servers): a display number of its own is drawn at random from a
# range that servers picking the lowest free number seldom reach, numbers with
# a lock or socket are skipped, and a server that ends or does not answer is
# replaced by one on another number.
start_display() {
  local attempt n
  for attempt in $(seq 8); do
    n=$((100 + RANDOM % 800))
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    # -noreset: an X server resets when its last client leaves, and a client
    # that connects during the reset (openbox right after the probe below) is refused.
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      xprop -root >/dev/null 2>&1 && { log "display $DISPLAY"; return 0; }
      sleep 0.1
    done
    log "Xvfb on :$n (attempt $attempt) does not answer: $(tail -n3 "$work/xvfb.log" | tr '\n' ' ')"
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# Starts openbox on the display and waits until it manages the screen: with a
# window manager, windows get frames, and the manager activates new windows.
start_window_manager() {
  HOME="$home" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { log "openbox runs"; return 0; }
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox ended: $(cat "$work/openbox.log")"
    sleep 0.1
  done
  fail "openbox did not take the screen"
}

# Starts the window program on the X display (never the offscreen platform).
start_program() {
  env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
  app_pid=$!
}

# Prints the id of a visible window whose whole title is $1. Titles are read
# as the window manager shows them (_NET_WM_NAME, UTF-8): the older WM_NAME,
# which xdotool's --name searches, is Latin-1 and garbles a Japanese title.
window_titled() {
  local id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}

# Prints the id of the visible window whose whole title is $1, waiting up to 20 s.
wait_for_window() {
  local title="$1" id=""
  for _ in $(seq 200); do
    id="$(window_titled "$title" || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for the window \"$title\""
    sleep 0.1
  done
  fail "no window \"$title\" appeared"
}

# Waits until no visible window has the title $1.
wait_for_window_gone() {
  for _ in $(seq 200); do
    window_titled "$1" >/dev/null || return 0
    sleep 0.1
  done
  fail "the window \"$1\" did not go away"
}

screenshot() {
  sleep 0.5  # let the last paint reach the screen
  import -window root "$shots/$1.png"
  log "screenshot $shots/$1.png"
}

# Gives the window the keyboard, as a click on its title bar would.
focus_window() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }

# Clicks at a point given in the window's client coordinates.
click_at() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; }

press_keys() { xdotool key --delay 30 "$@"; }

type_text() { xdotool type --delay 30 "$1"; }

# The category dialog: replaces the "4" in its edit box with $1 and presses OK.
answer_category_dialog() {
  local dialog
  dialog="$(wait_for_window "カテゴリ数の設定")"
  screenshot category_dialog
  focus_window "$dialog"
  press_keys ctrl+a
  type_text "$1"
  click_at "$dialog" 77 108  # OK
  wait_for_window_gone "カテゴリ数の設定"
}

expect_file_bytes() {
  local file="$1" expected="$2"
  printf '%b' "$expected" | cmp -s - "$file" || fail "$file holds $(od -c "$file" | head -5), not $expected"
}

press_calculate() { click_at "$1" 357 164; }  # 計  算

# Waits up to $1 tenths of a second until the command after $2 succeeds;
# fails naming what it waited for ($2) otherwise.
wait_until() {
  local tenths="$1" what="$2"
  shift 2
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for $what"
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

# A file dialog titled $1: types the name $2 and accepts it.
choose_file() {
  local dialog
  dialog="$(wait_for_window "$1")"
  focus_window "$dialog"
  type_text "$2"
  press_keys Return
  wait_for_window_gone "$1"
}

# The report file dialog: types the name $1 and accepts it with Enter.
name_report_file() {
  local file="$1" dialog
  dialog="$(wait_for_window "求めたパラメータの値を書き出すテキストファイル名の設定")"
  screenshot report_dialog
  focus_window "$dialog"
  type_text "$file"
  press_keys Return
  wait_for_window_gone "求めたパラメータの値を書き出すテキストファイル名の設定"
}

# Left, top, width and height of window $1's client area on the screen, from
# xwininfo (xdotool's position adds the frame's offset twice under a window
# manager).
window_area() {
  xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /^ *Width/ { w = $2 } /^ *Height/ { h = $2 }
    END { printf "%d %d %d %d\n", x, y, w, h }'
}
