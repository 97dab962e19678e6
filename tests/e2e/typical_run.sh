#!/usr/bin/env bash
# The typical run, end to end, as a person does it: start the window program
# on its own X display (Xvfb, with the openbox window manager), answer the
# category dialog, type the noise and signal frequencies into the grid, click
# a cell and retype it with no pause between the click and the keys (once on
# a cell that is not current, once on the current one), save the grid through
# the real file dialog,
# press "計  算", let the result window take the focus, name the report in the
# report file dialog, wait for the AIC caption, check the report (and that
# marquelin-fit writes the same bytes for the same counts) and the plot's
# colours on the screen, then end the program with the result window's "Exit".
# The program runs with a home folder of its own, which must stay empty: the
# file dialogs keep no state. Screenshots of each stage go to the shots folder.
#
# Usage: typical_run.sh PATH/TO/marquelin PATH/TO/marquelin-fit [SHOTS_FOLDER]
set -euo pipefail

usage="usage: typical_run.sh PATH/TO/marquelin PATH/TO/marquelin-fit [SHOTS_FOLDER]"
program="${1:?$usage}"
fit_program="${2:?$usage}"
shots="${3:-$(mktemp -d)}"
work="$(mktemp -d)"
mkdir -p "$shots"

script_name=typical_run
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

# --- the steps of this run ----------------------------------------------------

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

press_exit() { click_at "$1" 501 164; }       # 終  了
press_result_exit() { click_at "$1" 562 42; } # Exit, laid out at (525, 30), 75 x 25

# The window manager activates the new result window, and its first
# activation starts the analysis with the report file dialog; activating it
# once more, as a click on it would, changes nothing after that.
activate_result_window() {
  focus_window "$1"
}

# The analysis ends with both AIC values in the result window's caption.
aic_caption_pattern='^     AIC = [^ ]+     AIC\(Eq\) = [^ ]+$'
caption_shows_aic() {
  [[ "$(xdotool getwindowname "$result" 2>/dev/null)" =~ $aic_caption_pattern ]]
}

# The value after "$2" on the report line that begins with it ("AIC(NE) = ").
report_value() {
  local line
  while IFS= read -r line; do
    line="${line%$'\r'}"
    [[ "$line" == "$2"* ]] && { echo "${line#"$2"}"; return 0; }
  done <"$1"
  fail "the report has no line beginning \"$2\""
}

# The report's shape: 3N + 6 lines, each ending CR LF, nothing after the last,
# and the lines that name each value where they belong.
check_report_shape() {
  local file="$1" n="$2" lines crlf
  lines="$(wc -l <"$file")"
  [ "$lines" -eq $((3 * n + 6)) ] || fail "the report has $lines lines, not $((3 * n + 6))"
  crlf="$(grep -c $'\r$' "$file" || true)"
  [ "$crlf" -eq "$lines" ] || fail "only $crlf of the report's $lines lines end with CR LF"
  [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the report does not end with CR LF"

  # One pattern per line, CR LF taken off.
  # A criterion is right-aligned in 7 characters: blanks, sign and whole
  # digits fill the 3 before the point, unless the number is longer.
  local number='-?[0-9.]+(E-?[0-9]+)?' proportion='[0-9]\.[0-9]{6}'
  local criterion='(  [0-9]| [0-9]{2}| -[0-9]|-?[0-9]{3,}|-[0-9]{2})\.[0-9]{3}'
  local patterns=('' "AIC\(NE\) = $number" "d' = $number" "R  = $number") j i
  for ((j = 1; j < n; ++j)); do patterns+=("c\[$j\] =$criterion"); done
  patterns+=('' "AIC\(Eq\) = $number" "d'Eq = $number" 'R\(Fixed\) = 1\.0')
  for ((j = 1; j < n; ++j)); do patterns+=("cEq\[$j\] =$criterion"); done
  patterns+=('')
  for ((i = n; i >= 2; --i)); do
    patterns+=("NFreq\[$i\] = [0-9 ]{5} NPrtn\[$i\] = $proportion     SFreq\[$i\] = [0-9 ]{5} SPrtn\[$i\] = $proportion")
  done

  local line_no=0 line
  while IFS= read -r line; do
    line="${line%$'\r'}"
    [[ "$line" =~ ^${patterns[$line_no]}$ ]] ||
      fail "report line $((line_no + 1)) is \"$line\", not of the form ${patterns[$line_no]}"
    line_no=$((line_no + 1))
  done <"$file"
  log "the report has its $lines lines in order"
}

# Both AIC values of the caption are those of the report, text for text.
check_caption_matches_report() {
  local caption aic_ne aic_eq
  caption="$(xdotool getwindowname "$result")"
  aic_ne="$(report_value "$1" 'AIC(NE) = ')"
  aic_eq="$(report_value "$1" 'AIC(Eq) = ')"
  [ "$caption" = "     AIC = $aic_ne     AIC(Eq) = $aic_eq" ] ||
    fail "the caption \"$caption\" does not show the report's AIC values $aic_ne and $aic_eq"
  log "caption \"$caption\" matches the report"
}

# Writes a frequency data file with the counts of the noise row $2 and the
# signal row $3 to $1: the count line, then "noise  signal" per category, CR LF.
write_freq_file() {
  local file="$1" noise=($2) signal=($3) i
  {
    printf '%d\r\n' "${#noise[@]}"
    for i in "${!noise[@]}"; do printf '%d  %d\r\n' "${noise[$i]}" "${signal[$i]}"; done
  } >"$file"
}

# The command-line program's report for the same counts must be the same bytes.
check_report_matches_fit_program() {
  local report="$1" data="$2"
  "$fit_program" -o "$work/fit_report.txt" "$data" || fail "$fit_program failed on $data"
  cmp -s "$report" "$work/fit_report.txt" ||
    fail "the window's report differs from marquelin-fit's: $(diff <(od -c "$report") <(od -c "$work/fit_report.txt") | head -10)"
  log "the report equals marquelin-fit's byte for byte"
}

# The plot is drawn after the report is closed, and reaches the screen once
# the analysis has returned: its last curve, the blue one, marks the end.
plot_shown() {
  import -window root "$work/poll.png" 2>/dev/null || return 1
  [ "$(count_pixels "$work/poll.png" 0000FF "$(window_area "$result")")" -ge 20 ]
}

# The window's plot image (500 x 500 at the client's top-left corner) must
# hold the very pixels that marquelin-fit --plot draws for the same counts.
check_plot_matches_fit_program() {
  local image="$1" data="$2" left top differing
  read -r left top _ <<<"$(window_area "$result")"
  "$fit_program" -o /dev/null --plot "$work/fit_plot.png" "$data" || fail "$fit_program --plot failed on $data"
  convert "$image" -crop "500x500+${left}+${top}" +repage "$work/window_plot.png"
  differing="$(compare -metric AE "$work/window_plot.png" "$work/fit_plot.png" null: 2>&1 || true)"
  [ "$differing" = 0 ] || fail "the window's plot differs from marquelin-fit's in $differing pixels"
  log "the window's plot equals marquelin-fit's pixel for pixel"
}

# Clicks the data cell of category $2 in grid row $3 (1 noise, 2 signal) of
# the main window $1 and types the digits $4 and Return with no pause after
# the click.
# The grid stands at (16, 16); the heading column is 95 pixels wide, each
# category column 105, each row 24 (the heading row too).
click_cell_and_type() {
  local x=$((16 + 95 + 105 * ($2 - 1) + 52)) y=$((16 + 24 * $3 + 12))
  local digits
  digits="$(echo "$4" | sed 's/./& /g')"  # one key per digit, in the same xdotool run as the click
  # shellcheck disable=SC2086
  xdotool mousemove --sync --window "$1" "$x" "$y" click 1 key --delay 0 $digits Return
}

# How many pixels of the colour $2 (hex RRGGBB) lie in the area "$3"
# (left top width height) of the screenshot $1.
count_pixels() {
  local image="$1" hex="$2" left top width height
  read -r left top width height <<<"$3"
  convert "$image" -crop "${width}x${height}+${left}+${top}" +repage -depth 8 -format %c histogram:info:- |
    awk -v hex="#$hex " 'index($0, hex) { sub(/:.*/, ""); n += $1 } END { print n + 0 }'
}

# The plot in the result window: red points, the green and the blue curve and
# the black frame, each with at least $3 pixels.
check_plot_colours() {
  local image="$1" area="$2" least="$3" name count
  for name in red:FF0000 green:008000 blue:0000FF black:000000; do
    count="$(count_pixels "$image" "${name#*:}" "$area")"
    [ "$count" -ge "$least" ] || fail "the result window shows $count ${name%%:*} pixels, fewer than $least"
    log "${name%%:*} pixels in the result window: $count"
  done
}

wait_for_program_end() {
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" || fail "the program ended with status $?"; app_pid=""; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}

# --- the run ----------------------------------------------------------------

for tool in Xvfb xdotool import convert compare cmp; do need_tool "$tool"; done
[ -x "$program" ] || fail "no program at $program"
[ -x "$fit_program" ] || fail "no program at $fit_program"

for tool in openbox xprop xwininfo; do need_tool "$tool"; done
start_display
start_window_manager
start_program

answer_category_dialog 4
main="$(wait_for_window "Tolvane")"
focus_window "$main"
noise="12 7 1 1"
signal="9 3 4 20"
type_frequencies "$noise" "$signal"
# Quick typing: category 1's noise cell is not current (the signal cell of
# category 4 is), then it is; every keystroke must reach it either way.
click_cell_and_type "$main" 1 1 91
click_cell_and_type "$main" 1 1 31
noise="31 7 1 1"
screenshot main_window

save_grid_to "$main" "$work/typed.txt"
expect_file_bytes "$work/typed.txt" '4\r\n31  9\r\n7  3\r\n1  4\r\n1  20\r\n'
log "the typed grid, retyped cell included, reached the file"

press_calculate "$main"
result="$(wait_for_window "CalcParam")"
log "result window $result opened"
screenshot result_window

activate_result_window "$result"
name_report_file "$work/report.txt"
wait_until 300 "the AIC caption" caption_shows_aic
wait_until 300 "the plot" plot_shown
screenshot finished_result
log "analysis done: \"$(xdotool getwindowname "$result")\""

check_report_shape "$work/report.txt" 4
check_caption_matches_report "$work/report.txt"
write_freq_file "$work/typed_counts.txt" "$noise" "$signal"
check_report_matches_fit_program "$work/report.txt" "$work/typed_counts.txt"
check_plot_colours "$shots/finished_result.png" "$(window_area "$result")" 20
check_plot_matches_fit_program "$shots/finished_result.png" "$work/typed_counts.txt"

press_result_exit "$result"
wait_for_program_end
leftovers="$(cd "$home" && find . -path ./.config/openbox -prune -o -path ./.cache -prune -o -type f -print)"
[ -z "$leftovers" ] || fail "the program left files in its home folder: $leftovers"
log "passed"
