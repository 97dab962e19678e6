#!/usr/bin/env bash
# Builds the Debian package from a finished build folder into a temporary
# folder and checks what a user would get from it: the control fields (the
# version marquelin-fit prints, Depends from the shared libraries and the
# fonts), the files, the copyright file in Debian's machine-readable format,
# the desktop entry and metainfo validators, the manual pages rendering without
# a warning and agreeing with marquelin-fit --help, and the unpacked
# marquelin-fit writing the build's report and plot byte for byte.
# Usage: check_package.sh BUILD_DIR MARQUELIN_FIT SOURCE_DIR WITH_GUI(0|1)
set -euo pipefail
build="$(cd "$1" && pwd)"
fit="$2"
source_dir="$3"
with_gui="$4"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

version="$("$fit" --version | sed -n 's/^marquelin-fit //p')"
[ -n "$version" ] || { echo "FAIL: marquelin-fit --version printed no version" >&2; exit 1; }
arch="$(dpkg --print-architecture)"
app_id=io.github.marquelin.Marquelin
study_id=io.github.marquelin.MarquelinStudy

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
deb="$tmp/out/marquelin_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$tmp/out" >&2; echo "FAIL: no $(basename "$deb") (named after marquelin-fit --version)" >&2; exit 1; }

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = marquelin ] || fail "package name is not marquelin"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version) is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
expected_depends=(libc6 libstdc++6 fonts-dejavu-core)
[ "$with_gui" = 1 ] && expected_depends+=(libqt6widgets6 libqt6gui6 fonts-ipafont-gothic qt6-translations-l10n)
for dep in "${expected_depends[@]}"; do
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$dep" || fail "Depends lacks $dep: $depends"
done

# Files: every one below /usr, the expected ones present.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/contents"
if grep -Ev '^/usr(/|$)' "$tmp/contents" | grep -q .; then
  fail "files outside /usr: $(grep -Ev '^/usr(/|$)' "$tmp/contents" | tr '\n' ' ')"
fi
expected_files=(/usr/bin/marquelin-fit /usr/share/man/man1/marquelin-fit.1.gz
                /usr/share/doc/marquelin/examples/five-categories.txt /usr/share/doc/marquelin/copyright)
if [ "$with_gui" = 1 ]; then
  expected_files+=(/usr/bin/marquelin /usr/share/man/man1/marquelin.1.gz
                   /usr/share/applications/$app_id.desktop
                   /usr/share/metainfo/$app_id.metainfo.xml
                   /usr/share/icons/hicolor/scalable/apps/$app_id.svg
                   /usr/share/icons/hicolor/48x48/apps/$app_id.png
                   /usr/share/icons/hicolor/256x256/apps/$app_id.png
                   /usr/bin/marquelin-study /usr/share/man/man1/marquelin-study.1.gz
                   /usr/share/applications/$study_id.desktop
                   /usr/share/icons/hicolor/scalable/apps/$study_id.svg
                   /usr/share/icons/hicolor/48x48/apps/$study_id.png)
fi
for f in "${expected_files[@]}"; do
  grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
done

root="$tmp/root"
dpkg -x "$deb" "$root"

# The copyright file: the machine-readable format's header paragraph, a Files
# paragraph for every file, and each License it names given in full.
copyright="$root/usr/share/doc/marquelin/copyright"
if [ -f "$copyright" ]; then
  [ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file does not open with the Format field of Debian's copyright format 1.0"
  awk 'BEGIN { RS = "" } /(^|\n)Files: \*(\n|$)/ && /\nCopyright: [^\n]*[0-9][0-9][0-9][0-9]/ && /\nLicense: [^\n]+/ { found = 1 }
       END { exit !found }' "$copyright" || fail "the copyright file has no Files: * paragraph with Copyright and License"
  for licence in $(sed -n 's/^License: *\([^ ]*\) *$/\1/p' "$copyright" | sort -u); do
    awk -v name="$licence" 'BEGIN { RS = "" } $0 ~ "^License: " name "\n " { found = 1 } END { exit !found }' "$copyright" ||
      fail "the copyright file names the licence $licence without its text"
  done
  grep -qi "all rights reserved" "$copyright" || fail "the copyright file does not say all rights are reserved"
fi

if [ "$with_gui" = 1 ]; then
  # Each PNG icon is a PNG of the size its folder names (width and height are
  # the big-endian words at bytes 16 and 20 of the header).
  for png in "$root"/usr/share/icons/hicolor/*x*/apps/$app_id.png "$root"/usr/share/icons/hicolor/*x*/apps/$study_id.png; do
    size="$(basename "$(dirname "$(dirname "$png")")")"
    w=$((16#$(od -An -tx1 -j16 -N4 "$png" | tr -d ' \n')))
    h=$((16#$(od -An -tx1 -j20 -N4 "$png" | tr -d ' \n')))
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "${w}x${h}" = "$size" ] || fail "$png is ${w}x${h}, not $size"
  done

  # Validators: errors and warnings fail; desktop-file-validate's hints do not.
  for entry in $app_id $study_id; do
    if ! desktop-file-validate "$root/usr/share/applications/$entry.desktop" >"$tmp/dfv" 2>&1 ||
       grep -Eq 'error:|warning:' "$tmp/dfv"; then
      fail "desktop-file-validate: $(cat "$tmp/dfv")"
    fi
  done
  appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$tmp/asv" 2>&1 ||
    fail "appstreamcli validate: $(cat "$tmp/asv")"
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo's release is not $version"
  grep -qx "Exec=marquelin" "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry does not start marquelin"
  grep -qx "Icon=$app_id" "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry's icon is not $app_id"
  grep -qx "Exec=marquelin-study %F" "$root/usr/share/applications/$study_id.desktop" ||
    fail "the study desktop entry does not start marquelin-study"
  grep -qx "Icon=$study_id" "$root/usr/share/applications/$study_id.desktop" || fail "the study desktop entry's icon is not $study_id"
  grep -qx "Name=Marquelin Study" "$root/usr/share/applications/$study_id.desktop" || fail "the study desktop entry is not named Marquelin Study"
fi

# Manual pages: rendered as man shows them, with groff's warnings on; any
# message on standard error fails.
render() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -P cat "$1" 2>"$tmp/man.err"
  if [ -s "$tmp/man.err" ]; then fail "man warns on $(basename "$1"): $(cat "$tmp/man.err")"; fi
}
for page in "$root"/usr/share/man/man1/*.1.gz; do
  render "$page" >"$tmp/$(basename "$page" .1.gz).txt"
  [ -s "$tmp/$(basename "$page" .1.gz).txt" ] || fail "$(basename "$page") renders empty"
done

# marquelin-fit(1) and --help agree: the same long options both ways (the
# page's examples included), and the same exit statuses.
"$fit" --help >"$tmp/help.txt"
options_of() { grep -oE '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' "$1" | sed 's/^[^-]*//' | sort -u; }
options_of "$tmp/help.txt" >"$tmp/help.options"
options_of "$tmp/marquelin-fit.txt" >"$tmp/man.options"
if ! diff -u "$tmp/help.options" "$tmp/man.options" >"$tmp/options.diff"; then
  fail "options of marquelin-fit --help (-) and marquelin-fit(1) (+) differ: $(cat "$tmp/options.diff")"
fi
# The statuses: the numbers before words in --help's "Exit status:" paragraph,
# and the numbered items of the page's EXIT STATUS section.
sed -n '/^Exit status:/,/^$/p' "$tmp/help.txt" | tr '\n' ' ' | sed 's/^Exit status://' |
  grep -oE '(^|[ ,])[0-9]+ [a-z]' | grep -oE '[0-9]+' | sort -u >"$tmp/help.status"
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$tmp/marquelin-fit.txt" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | sort -u >"$tmp/man.status"
[ -s "$tmp/help.status" ] || fail "marquelin-fit --help names no exit status"
if ! diff -u "$tmp/help.status" "$tmp/man.status" >"$tmp/status.diff"; then
  fail "exit statuses of marquelin-fit --help (-) and marquelin-fit(1) (+) differ: $(cat "$tmp/status.diff")"
fi

# The unpacked marquelin-fit: same version, same reports, same plot as the build's.
installed_fit="$root/usr/bin/marquelin-fit"
[ "$("$installed_fit" --version)" = "$("$fit" --version)" ] || fail "the unpacked marquelin-fit prints another version"
# Into a file first: grep -q leaves a pipe at its first match, and under
# pipefail the program's broken pipe would fail the check when it writes more.
"$installed_fit" --format json "$source_dir/data/examples/three-categories.txt" >"$tmp/installed.json" ||
  fail "the unpacked marquelin-fit fails on three-categories.txt"
grep -qF "\"$version\"" "$tmp/installed.json" ||
  fail "the unpacked marquelin-fit's JSON does not carry the version $version"
for example in three-categories five-categories; do
  data="$root/usr/share/doc/marquelin/examples/$example.txt"
  cmp -s "$data" "$source_dir/data/examples/$example.txt" || fail "the packaged $example.txt differs from the source's"
  "$fit" "$data" >"$tmp/$example.build.report"
  "$installed_fit" "$data" >"$tmp/$example.installed.report"
  [ -s "$tmp/$example.build.report" ] || fail "the build's marquelin-fit wrote no report for $example"
  cmp -s "$tmp/$example.build.report" "$tmp/$example.installed.report" ||
    fail "the unpacked marquelin-fit's report of $example differs from the build's"
done
if [ "$with_gui" = 1 ]; then
  data="$source_dir/data/examples/three-categories.txt"
  "$fit" -o /dev/null --plot "$tmp/build.png" "$data"
  if "$installed_fit" -o /dev/null --plot "$tmp/installed.png" "$data" 2>"$tmp/plot.err"; then
    cmp -s "$tmp/build.png" "$tmp/installed.png" || fail "the unpacked marquelin-fit's ROC plot differs from the build's"
  else
    fail "the unpacked marquelin-fit cannot write the ROC plot: $(cat "$tmp/plot.err")"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of $(basename "$deb") failed" >&2
  exit 1
fi
echo "$(basename "$deb"): all checks passed"
