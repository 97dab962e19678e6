#!/usr/bin/env bash
# The study window end to end, as a person does it, in English: start marquelin-study on its own X display (Xvfb, with openbox)
# with the shipped study table named on its command line, fit with Ctrl+R,
# save the summary through the real file dialog with Ctrl+S, compare it with
# marquelin-fit's summary of the same table byte for byte, and quit with
# Ctrl+Q. Screenshots of each stage go to the shots folder.
#
# Usage: study_run.sh PATH/TO/marquelin-study PATH/TO/marquelin-fit TABLE [SHOTS_FOLDER]
set -euo pipefail

usage="usage: study_run.sh PATH/TO/marquelin-study PATH/TO/marquelin-fit TABLE [SHOTS_FOLDER]"
program="${1:?$usage}"
fit_program="${2:?$usage}"
table="${3:?$usage}"
shots="${4:-$(mktemp -d)}"
work="$(mktemp -d)"
mkdir -p "$shots"

script_name=study_run
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

for tool in Xvfb openbox xdotool xwininfo xprop import; do need_tool "$tool"; done

start_display
start_window_manager

"$fit_program" --quiet --table "$table" --by participant,condition --summary "$work/expected.csv" ||
  fail "marquelin-fit could not write the summary"

# One run in the language of $1 (a LANG value); $2 and $3 are the titles of
# the window and of the summary's file dialog in that language.
run_in() {
  local lang="$1" title="$2" dialog_title="$3" tag="$4" window dialog="" out="$work/summary-$4.csv"
  env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u LC_ALL -u LANGUAGE HOME="$home" LANG="$lang" QT_QPA_PLATFORM=xcb \
    "$program" "$table" >"$work/program.log" 2>&1 &
  app_pid=$!
  window="$(wait_for_window "$title")"
  focus_window "$window"
  wait_until 100 "the window to take the keyboard" test "$(xdotool getactivewindow 2>/dev/null)" = "$window"
  screenshot "study-$tag-opened"
  press_keys ctrl+r
  # Saving is offered once the fit is done: Ctrl+S opens the dialog then.
  for _ in $(seq 300); do
    focus_window "$window"
    press_keys ctrl+s
    dialog="$(xdotool search --onlyvisible --name "^${dialog_title}\$" 2>/dev/null | head -n1 || true)"
    [ -n "$dialog" ] && break
    sleep 0.2
    dialog="$(xdotool search --onlyvisible --name "^${dialog_title}\$" 2>/dev/null | head -n1 || true)"
    [ -n "$dialog" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before the fit was done"
  done
  [ -n "$dialog" ] || fail "no dialog \"$dialog_title\" after the fit"
  screenshot "study-$tag-save-dialog"
  focus_window "$dialog"
  press_keys ctrl+a
  type_text "$out"
  press_keys Return
  wait_for_window_gone "$dialog_title"
  wait_until 100 "the summary $out" test -s "$out"
  cmp -s "$work/expected.csv" "$out" || fail "the window's summary ($tag) differs from marquelin-fit's: $(diff "$work/expected.csv" "$out" | head -5)"
  log "the $tag summary is marquelin-fit's, byte for byte"
  screenshot "study-$tag-fitted"
  focus_window "$window"
  press_keys ctrl+q
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
  app_pid=""
}

run_in en_US.UTF-8 "Marquelin Study" "Save the Summary" en

log "PASS"
