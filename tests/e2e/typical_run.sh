#!/usr/bin/env bash
# The typical run, end to end, as a person does it: start the window program
# on its own X display (Xvfb), answer the category dialog, type the noise and
# signal frequencies into the grid, save them through the real file dialog,
# press "計  算" and see the result window open, then end with "終  了".
# Screenshots of each stage go to the shots folder.
#
# Usage: typical_run.sh PATH/TO/marquelin [SHOTS_FOLDER]
set -euo pipefail

program="${1:?usage: typical_run.sh PATH/TO/marquelin [SHOTS_FOLDER]}"
shots="${2:-$(mktemp -d)}"
work="$(mktemp -d)"
mkdir -p "$shots"

xvfb_pid=""
app_pid=""

# --- reusable steps ---------------------------------------------------------

log() { echo "typical_run: $*"; }

fail() {
  echo "typical_run: FAIL: $*" >&2
  if [ -n "$app_pid" ] && [ -f "$work/program.log" ]; then
    echo "--- program output ---" >&2
    cat "$work/program.log" >&2
  fi
  exit 1
}

finish() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

need_tool() { command -v "$1" >/dev/null || fail "$1 is missing (make test installs it: scripts/install-deps.sh)"; }

# Starts Xvfb on a display number it picks itself and exports DISPLAY.
start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
  log "display $DISPLAY"
}

# Starts the window program on the X display (never the offscreen platform).
start_program() {
  env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
  app_pid=$!
}

# Prints the id of the visible window whose whole title is $1, waiting up to 20 s.
wait_for_window() {
  local title="$1" id=""
  for _ in $(seq 200); do
    id="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for the window \"$title\""
    sleep 0.1
  done
  fail "no window \"$title\" appeared"
}

# Waits until no visible window has the title $1.
wait_for_window_gone() {
  for _ in $(seq 200); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the window \"$1\" did not go away"
}

screenshot() {
  sleep 0.5  # let the last paint reach the screen
  import -window root "$shots/$1.png"
  log "screenshot $shots/$1.png"
}

# Gives the window the keyboard (there is no window manager to do it).
focus_window() { xdotool windowfocus --sync "$1"; }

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

# Types one grid row, from the current cell rightwards: each value, Return
# to keep it, then a step right.
type_row() {
  local first=1 value
  for value in "$@"; do
    [ "$first" = 1 ] || press_keys Right
    first=0
    type_text "$value"
    press_keys Return
  done
}

# The grid starts with its editor on the first noise cell: types the noise
# row ($1, blank-separated), then the signal row ($2).
type_frequencies() {
  local noise=($1) signal=($2) i
  type_row "${noise[@]}"
  press_keys Down
  for ((i = 1; i < ${#signal[@]}; ++i)); do press_keys Left; done
  type_row "${signal[@]}"
}

# "保  存" with the name $2 typed into the real file dialog.
save_grid_to() {
  local main="$1" file="$2" dialog
  click_at "$main" 189 164  # 保  存
  dialog="$(wait_for_window "ファイル名")"
  screenshot save_dialog
  focus_window "$dialog"
  type_text "$file"
  press_keys Return
  wait_for_window_gone "ファイル名"
  for _ in $(seq 50); do [ -s "$file" ] && return 0; sleep 0.1; done
  fail "the save wrote no file $file"
}

expect_file_bytes() {
  local file="$1" expected="$2"
  printf '%b' "$expected" | cmp -s - "$file" || fail "$file holds $(od -c "$file" | head -5), not $expected"
}

press_calculate() { click_at "$1" 357 164; }  # 計  算
press_exit() { click_at "$1" 501 164; }       # 終  了

wait_for_program_end() {
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" || fail "the program ended with status $?"; app_pid=""; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}

# --- the run ----------------------------------------------------------------

for tool in Xvfb xdotool import cmp; do need_tool "$tool"; done
[ -x "$program" ] || fail "no program at $program"

start_display
start_program

answer_category_dialog 4
main="$(wait_for_window "Tolvane")"
focus_window "$main"
type_frequencies "12 7 1 1" "9 3 4 20"
screenshot main_window

save_grid_to "$main" "$work/typed.txt"
expect_file_bytes "$work/typed.txt" '4\r\n12  9\r\n7  3\r\n1  4\r\n1  20\r\n'
log "the typed grid reached the file"

press_calculate "$main"
result="$(wait_for_window "CalcParam")"
log "result window $result opened"
screenshot result_window

press_exit "$main"
wait_for_program_end
log "passed"
