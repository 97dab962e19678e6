#!/usr/bin/env bash
# The window program's own message boxes, shown in a real X session (Xvfb
# with openbox): a category count over 24 in the dialog, file counts outside
# 1..24, one category, a row that adds up to 0, a name in a folder that does
# not exist (load and save), and a fit without a finite estimate. Each box
# must open centred on the screen, however long its text; a screenshot of
# each goes to the shots folder (box_<case>.png), to be looked at.
#
# Usage: message_boxes.sh PATH/TO/marquelin [SHOTS_FOLDER]
set -euo pipefail

usage="usage: message_boxes.sh PATH/TO/marquelin [SHOTS_FOLDER]"
program="${1:?$usage}"
shots="${2:-$(mktemp -d)}"
work="$(mktemp -d)"
mkdir -p "$shots"

script_name=message_boxes
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

screen_width=1024
screen_height=768
box_title=marquelin  # the application title: the program file's base name

# The box now open: its screenshot, then a check that it stands centred (the
# client area's centre may sit off the screen's by the frame: a few pixels
# sideways, half a title bar down), then OK by Enter.
expect_box() {
  local name="$1" box left top width height dx dy
  box="$(wait_for_window "$box_title")"
  screenshot "box_$name"
  read -r left top width height <<<"$(window_area "$box")"
  dx=$((left + width / 2 - screen_width / 2))
  dy=$((top + height / 2 - screen_height / 2))
  ((dx >= -8 && dx <= 8 && dy >= -8 && dy <= 30)) ||
    fail "the box \"$name\" ($width x $height at $left, $top) is not centred on the screen"
  log "box $name: $width x $height, centred"
  focus_window "$box"
  press_keys Return
  wait_for_window_gone "$box_title"
}

load_file() { click_at "$main" 77 164; choose_file "ファイル名" "$1"; }   # 読  出
save_file() { click_at "$main" 189 164; choose_file "ファイル名" "$1"; }  # 保  存

for tool in Xvfb xdotool import openbox xprop xwininfo; do need_tool "$tool"; done
[ -x "$program" ] || fail "no program at $program"

printf '30\r\n' >"$work/count30.txt"
: >"$work/empty.txt"
printf '1\r\n10  20\r\n' >"$work/one.txt"
printf '4\r\n0  1\r\n0  2\r\n0  3\r\n0  4\r\n' >"$work/noise0.txt"
printf '4\r\n1  0\r\n2  0\r\n3  0\r\n4  0\r\n' >"$work/signal0.txt"
printf '4\r\n0  0\r\n40  30\r\n0  0\r\n0  0\r\n' >"$work/one_category_used.txt"

start_display
start_window_manager
start_program

answer_category_dialog 30
expect_box dialog_count_over_24
main="$(wait_for_window "Tolvane")"

load_file "$work/count30.txt"
expect_box file_count_over_24
load_file "$work/empty.txt"
expect_box file_count_0
load_file "$work/one.txt"
press_calculate "$main"
expect_box one_category
load_file "$work/noise0.txt"
press_calculate "$main"
expect_box noise_total_0
load_file "$work/signal0.txt"
press_calculate "$main"
expect_box signal_total_0
load_file "$work/no-such-folder/data.txt"
expect_box load_in_missing_folder
save_file "$work/no-such-folder/data.txt"
expect_box save_in_missing_folder

load_file "$work/one_category_used.txt"
press_calculate "$main"
result="$(wait_for_window "CalcParam")"
focus_window "$result"
name_report_file "$work/report.txt"
expect_box fit_without_finite_estimate
log "passed"
