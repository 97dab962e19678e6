#!/usr/bin/env bash
# A failed analysis, then a corrected one, end to end with real X events
# (Xvfb, openbox, xdotool): data whose fit has no finite estimate are loaded
# and calculated; the error box is answered; corrected data are loaded and
# "計  算" pressed again, and the new result window runs the analysis: the
# report dialog opens, the AIC caption appears, and the report is the one
# marquelin-fit writes for the same counts. A third result window, after that
# finished run, starts nothing. Screenshots of the error and of the retried
# run go to the shots folder.
#
# Usage: retry_after_failure.sh PATH/TO/marquelin PATH/TO/marquelin-fit [SHOTS_FOLDER]
set -euo pipefail

usage="usage: retry_after_failure.sh PATH/TO/marquelin PATH/TO/marquelin-fit [SHOTS_FOLDER]"
program="${1:?$usage}"
fit_program="${2:?$usage}"
shots="${3:-$(mktemp -d)}"
work="$(mktemp -d)"
mkdir -p "$shots"

script_name=retry_after_failure
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

box_title=marquelin  # the application title: the program file's base name
report_title="求めたパラメータの値を書き出すテキストファイル名の設定"

# The result windows may cover the main window's buttons: a person brings
# the main window to the front first.
load_file() { focus_window "$main"; click_at "$main" 77 164; choose_file "ファイル名" "$1"; }  # 読  出

# The ids of the visible result windows, one a line, in order.
result_windows() { xdotool search --onlyvisible --name '^CalcParam$' 2>/dev/null | sort || true; }

# Presses "計  算" and prints the id of the result window it opens.
calculate_new_window() {
  local before id
  before="$(result_windows)"
  focus_window "$main"
  press_calculate "$main"
  for _ in $(seq 200); do
    id="$(comm -13 <(echo "$before") <(result_windows) | head -n1)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for a new result window"
    sleep 0.1
  done
  fail "\"計  算\" opened no new result window"
}

aic_caption_pattern='^     AIC = [^ ]+     AIC\(Eq\) = [^ ]+$'
caption_shows_aic() { [[ "$(xdotool getwindowname "$1" 2>/dev/null)" =~ $aic_caption_pattern ]]; }

for tool in Xvfb xdotool import openbox xprop xwininfo cmp comm; do need_tool "$tool"; done
[ -x "$program" ] || fail "no program at $program"
[ -x "$fit_program" ] || fail "no program at $fit_program"

# One category holds every trial: no finite estimate.
printf '4\r\n0  0\r\n40  30\r\n0  0\r\n0  0\r\n' >"$work/unfittable.txt"
printf '4\r\n31  9\r\n7  3\r\n1  4\r\n1  20\r\n' >"$work/corrected.txt"

start_display
start_window_manager
start_program

answer_category_dialog 4
main="$(wait_for_window "Tolvane")"

load_file "$work/unfittable.txt"
failed="$(calculate_new_window)"
focus_window "$failed"
choose_file "$report_title" "$work/failed_report.txt"
box="$(wait_for_window "$box_title")"
screenshot retry_1_failed_run
focus_window "$box"
press_keys Return
wait_for_window_gone "$box_title"
log "the failed run showed its error"

load_file "$work/corrected.txt"
retry="$(calculate_new_window)"
focus_window "$retry"
choose_file "$report_title" "$work/report.txt"
wait_until 300 "the AIC caption of the retried run" caption_shows_aic "$retry"
screenshot retry_2_retried_run
log "the retried run finished: \"$(xdotool getwindowname "$retry")\""

"$fit_program" -o "$work/fit_report.txt" "$work/corrected.txt" || fail "$fit_program failed"
cmp -s "$work/report.txt" "$work/fit_report.txt" ||
  fail "the retried report differs from marquelin-fit's: $(diff <(od -c "$work/report.txt") <(od -c "$work/fit_report.txt") | head -10)"
log "the retried report equals marquelin-fit's byte for byte"

# That run finished: the next result window starts nothing. The report dialog
# would open at its activation; the window's "Exit" stays where designed.
later="$(calculate_new_window)"
focus_window "$later"
for _ in $(seq 20); do
  xdotool search --onlyvisible --name "^$report_title\$" >/dev/null 2>&1 && fail "a third result window ran the analysis again"
  sleep 0.1
done
log "a result window after the finished run starts nothing"
log "passed"
