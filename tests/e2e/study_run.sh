#!/usr/bin/env bash
# The study window end to end, as a person does it, in English and in
# Japanese: start marquelin-study on its own X display (Xvfb, with openbox),
# open the shipped study table through File > Open and the real file dialog,
# keep the guessed participant and condition columns, tick the models uv and
# dpsd (ev unticked), fit with Ctrl+R, save the summary through the file
# dialog, sort the results by AIC from the View menu, select the top row,
# export its figure as SVG (the size dialog's defaults), compare both files
# with marquelin-fit's byte for byte, export the comparisons of the
# conditions by the File menu and compare them too, look at the Comparisons
# and Group Model tabs (Ctrl+2, Ctrl+3), and quit with Ctrl+Q. Screenshots of each
# step go to the shots folder.
#
# Usage: study_run.sh PATH/TO/marquelin-study PATH/TO/marquelin-fit TABLE [SHOTS_FOLDER]
set -euo pipefail

usage="usage: study_run.sh PATH/TO/marquelin-study PATH/TO/marquelin-fit TABLE [SHOTS_FOLDER]"
program="${1:?$usage}"
fit_program="${2:?$usage}"
table="$(cd "$(dirname "${3:?$usage}")" && pwd)/$(basename "$3")"
shots="${4:-$(mktemp -d)}"
work="$(mktemp -d)"
mkdir -p "$shots"
# The tools read and type the titles and paths as UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8

script_name=study_run
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

for tool in Xvfb openbox xdotool xwininfo xprop import awk; do need_tool "$tool"; done

start_display
start_window_manager

"$fit_program" --quiet --table "$table" --by participant,condition --models uv,dpsd --summary "$work/expected.csv" ||
  fail "marquelin-fit could not write the summary"
"$fit_program" --table "$table" --by participant,condition --figure-dir "$work/figures" --figure-format svg \
  >"$work/figures.log" 2>&1 || fail "marquelin-fit could not draw the figures: $(cat "$work/figures.log")"
# The group of the smallest AIC heads the table sorted by AIC; its figure is marquelin-fit's <participant>_<condition>.svg.
top_group="$(awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
                      $col["aic"] != "" && (best == "" || $col["aic"] + 0 < best) { best = $col["aic"] + 0; name = $col["participant"] "_" $col["condition"] }
                      END { print name }' "$work/expected.csv")"
[ -f "$work/figures/$top_group.svg" ] || fail "marquelin-fit drew no figure $top_group.svg"
"$fit_program" --quiet --table "$table" --by participant --conditions condition --models uv,dpsd \
  --summary "$work/joint.csv" --comparisons "$work/expected-comparisons.csv" ||
  fail "marquelin-fit could not write the comparisons"

# Answers a file dialog titled $1 with the path $2 and waits for it to close.
answer_file_dialog() {
  local dialog
  dialog="$(wait_for_window "$1")"
  focus_window "$dialog"
  press_keys ctrl+a
  type_text "$2"
  press_keys Return
  wait_for_window_gone "$1"
}

# One run in the language of $1 (a LANG value), its screenshots tagged $2;
# then the titles of the window's dialogs in that language: open, figure
# size, save the summary, export the figure, export the comparisons.
run_in() {
  local lang="$1" tag="$2" open_title="$3" size_title="$4" save_title="$5" figure_title="$6" comparisons_title="$7"
  local window dialog="" summary="$work/summary-$tag.csv" figure="$work/figure-$tag.svg"
  local comparisons="$work/comparisons-$tag.csv"
  env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u LC_ALL -u LANGUAGE HOME="$home" LANG="$lang" QT_QPA_PLATFORM=xcb \
    "$program" >"$work/program.log" 2>&1 &
  app_pid=$!
  window="$(wait_for_window "Marquelin Study")"
  focus_window "$window"
  wait_until 100 "the window to take the keyboard" test "$(xdotool getactivewindow 2>/dev/null)" = "$window"

  # File > Open..., by the menu's keys.
  press_keys alt+f o
  dialog="$(wait_for_window "$open_title")"
  screenshot "study-$tag-1-open-dialog"
  answer_file_dialog "$open_title" "$table"
  focus_window "$window"
  # The Models box's key puts the keyboard on its list: uv stays ticked, ev off, dpsd on.
  press_keys alt+m Home Down space Down space
  screenshot "study-$tag-2-models"

  press_keys ctrl+r
  # Saving is offered once the fit is done: Ctrl+S opens the dialog then.
  dialog=""
  for _ in $(seq 300); do
    focus_window "$window"
    press_keys ctrl+s
    for _ in 1 2 3; do
      dialog="$(window_titled "$save_title" || true)"
      [ -n "$dialog" ] && break 2
      sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before the fit was done"
  done
  [ -n "$dialog" ] || fail "no dialog \"$save_title\" after the fit"
  screenshot "study-$tag-3-save-dialog"
  answer_file_dialog "$save_title" "$summary"
  wait_until 100 "the summary $summary" test -s "$summary"
  cmp -s "$work/expected.csv" "$summary" ||
    fail "the window's summary ($tag) differs from marquelin-fit's: $(diff "$work/expected.csv" "$summary" | head -5)"
  log "the $tag summary is marquelin-fit's, byte for byte"

  # View > Sort By > AIC puts the keyboard on the results; Ctrl+Home selects the top row.
  focus_window "$window"
  press_keys alt+v s a
  press_keys ctrl+Home
  screenshot "study-$tag-4-sorted"
  press_keys ctrl+e
  wait_for_window "$size_title" >/dev/null
  press_keys Return
  wait_for_window_gone "$size_title"
  answer_file_dialog "$figure_title" "$figure"
  wait_until 100 "the figure $figure" test -s "$figure"
  cmp -s "$work/figures/$top_group.svg" "$figure" ||
    fail "the window's figure ($tag) is not marquelin-fit's $top_group.svg"
  log "the $tag figure is marquelin-fit's $top_group.svg, byte for byte"
  screenshot "study-$tag-5-fitted"

  # File > Export Comparisons..., then the two other tabs of the results.
  focus_window "$window"
  press_keys alt+f c
  answer_file_dialog "$comparisons_title" "$comparisons"
  wait_until 100 "the comparisons $comparisons" test -s "$comparisons"
  cmp -s "$work/expected-comparisons.csv" "$comparisons" ||
    fail "the window's comparisons ($tag) differ from marquelin-fit's: $(diff "$work/expected-comparisons.csv" "$comparisons" | head -5)"
  log "the $tag comparisons are marquelin-fit's, byte for byte"
  focus_window "$window"
  press_keys ctrl+2
  screenshot "study-$tag-6-comparisons"
  press_keys ctrl+3
  screenshot "study-$tag-7-group-model"

  focus_window "$window"
  press_keys ctrl+q
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
  app_pid=""
}

run_in en_US.UTF-8 en "Open a Study Table or Data Files" "Figure Size" "Save the Summary" "Export the Figure" \
  "Export the Comparisons"
run_in ja_JP.UTF-8 ja "研究データ表または度数データファイルを開く" "図の大きさ" "要約の保存" "図の書き出し" "比較の書き出し"

log "PASS"
