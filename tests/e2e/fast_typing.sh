#!/usr/bin/env bash
# Keys and clicks at full speed, end to end with real X events (Xvfb, openbox,
# xdotool), each case checked through the file the grid is saved to:
# - a cell clicked, typed into, clicked again 0, 50, 100 and 200 ms later and
#   typed into again keeps both parts (the second click only places the
#   caret); a double-click on a closed cell opens it for typing;
# - Return followed at once by an arrow key and more digits, 50 times: every
#   digit lands in the cell it was typed for.
# A screenshot of the Japanese save dialog goes to the shots folder.
#
# Usage: fast_typing.sh PATH/TO/marquelin [SHOTS_FOLDER] [RUNS]
set -euo pipefail

usage="usage: fast_typing.sh PATH/TO/marquelin [SHOTS_FOLDER] [RUNS]"
program="${1:?$usage}"
shots="${2:-$(mktemp -d)}"
runs="${3:-50}"
work="$(mktemp -d)"
mkdir -p "$shots"

script_name=fast_typing
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

saved="$work/grid.txt"

# The centre of the data cell of category $1 in grid row $2 (1 noise, 2
# signal), in the main window's client coordinates: the grid stands at
# (16, 16); the heading column is 95 pixels wide, each category column 105,
# each row 24 (the heading row too).
cell_x() { echo $((16 + 95 + 105 * ($1 - 1) + 52)); }
cell_y() { echo $((16 + 24 * $1 + 12)); }

# One xdotool key argument per character of $1.
keys_of() { echo "$1" | sed 's/./& /g'; }

# "保  存" into $saved: the name typed the first time, then the one the dialog
# offers (the name last chosen); waits until the file holds $1 (printf form).
save_expecting() {
  local expected="$1" dialog
  rm -f "$saved"
  click_at "$main" 189 164  # 保  存
  dialog="$(wait_for_window "ファイル名")"
  focus_window "$dialog"
  if [ -z "${saved_once:-}" ]; then
    screenshot save_dialog_japanese
    type_text "$saved"
    saved_once=1
  fi
  press_keys Return
  wait_for_window_gone "ファイル名"
  for _ in $(seq 100); do
    [ -f "$saved" ] && printf '%b' "$expected" | cmp -s - "$saved" && return 0
    sleep 0.1
  done
  [ -f "$saved" ] || fail "the save wrote no file $saved"
  fail "the saved grid is $(od -c "$saved" | head -5), not $expected"
}

for tool in Xvfb xdotool import openbox xprop xwininfo cmp; do need_tool "$tool"; done
[ -x "$program" ] || fail "no program at $program"

start_display
start_window_manager
start_program

answer_category_dialog 4
main="$(wait_for_window "Tolvane")"
focus_window "$main"

# Noise cell 1 has its editor open from the start; cells 2 to 4 are closed.
category=1
for gap_ms in 0 50 100 200; do
  gap="$(printf '0.%03d' "$gap_ms")"
  xdotool mousemove --sync --window "$main" "$(cell_x $category)" "$(cell_y 1)" \
    click 1 key --delay 0 1 1 sleep "$gap" click 1 key --delay 0 2 2 Return
  log "noise cell $category: two clicks $gap_ms ms apart"
  category=$((category + 1))
done
# A true double-click on a closed cell opens it for typing.
xdotool mousemove --sync --window "$main" "$(cell_x 1)" "$(cell_y 2)" \
  click --repeat 2 --delay 80 1 key --delay 0 7 7 Return
save_expecting '4\r\n1122  77\r\n1122  \r\n1122  \r\n1122  \r\n'
log "every click kept what was typed before it"

# 123 Return Left 456 Return Left Left 987 Return from noise cell 4, with
# other digits each run, so that no value is left over from the run before.
digits=123456789
for run in $(seq "$runs"); do
  shift_by=$((run % 9))
  rotated="${digits:$shift_by}${digits:0:$shift_by}"
  fourth="${rotated:0:3}" third="${rotated:3:3}" first="${rotated:6:3}"
  # shellcheck disable=SC2046
  xdotool mousemove --sync --window "$main" "$(cell_x 4)" "$(cell_y 1)" click 1 key --delay 0 \
    $(keys_of "$fourth") Return Left $(keys_of "$third") Return Left Left $(keys_of "$first") Return
  save_expecting "4\\r\\n$first  77\\r\\n1122  \\r\\n$third  \\r\\n$fourth  \\r\\n"
done
log "$runs runs of Return and an arrow at once: every digit in its cell"
log "passed"
