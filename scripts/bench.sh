#!/usr/bin/env bash
# Builds and runs the benchmark programs of BUILD_DIR (default: build) with
# repetitions, printing the median of each benchmark and, for the whole
# estimation run, the ratio of the baseline engine's median wall-clock time to
# the fast engine's, both measured in the same program run. Then the study
# mix: 200 tables fitted with full inference by study_bench (one thread), by
# marquelin-fit --summary as a whole process (one job and every processor),
# and by the yardstick, R's ordinal::clm in one R process (r-cran-ordinal is
# installed from Debian when missing; it is needed for nothing else).
# Environment: BENCH_REPETITIONS (default 5), BENCH_FILTER (a benchmark regex),
# BENCH_NO_R=1 (skip the R yardstick).
set -euo pipefail
build="${1:-build}"
repetitions="${BENCH_REPETITIONS:-5}"
filter="${BENCH_FILTER:-.}"

cmake -S "$(dirname "$0")/.." -B "$build" -DMARQUELIN_WITH_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target normal_bench likelihood_bench estimation_bench study_bench marquelin-fit

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for program in normal likelihood estimation study; do
  echo
  echo "== ${program}_bench (median of ${repetitions} runs)"
  "$build/bench/${program}_bench" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true \
    --benchmark_out="$out/$program.txt" --benchmark_out_format=console 2>/dev/null |
    { grep -E '^-|^Benchmark|_median' || true; }
done

# Medians of the estimation run in milliseconds, "Baseline/N:24" -> time.
echo
echo "== estimation run, baseline / fast (medians, wall clock)"
awk '
  /^BM_Estimation\/.*_median/ {
    split($1, part, "/"); engine = part[2]; n = part[3];
    t = $2; unit = $3;
    if (unit == "s") t *= 1000; else if (unit == "us") t /= 1000; else if (unit == "ns") t /= 1e6;
    time[engine "/" n] = t; sizes[n] = 1;
  }
  END {
    for (n in sizes) {
      b = time["Baseline/" n]; f = time["Fast/" n];
      if (b > 0 && f > 0) printf "%-6s baseline %9.1f ms   fast %9.1f ms   ratio %.2fx\n", n, b, f, b / f;
    }
  }' "$out/estimation.txt" | sort -t: -k2 -n

# The study mix as a whole process, and the yardstick on the same tables.
echo
echo "== study mix: 200 tables, both models, full inference"
mkdir -p "$out/mix"
"$build/bench/study_bench" --write-mix "$out/mix"
for jobs in 1 "$(nproc)"; do
  start=$(date +%s.%N)
  "$build/marquelin-fit" --summary "$out/summary.csv" --quiet --jobs "$jobs" "$out"/mix/table-*.txt || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v j="$jobs" \
    'BEGIN { printf "marquelin-fit --jobs %s: %.3f s wall: %.1f tables/s\n", j, e - s, 200 / (e - s) }'
done
# Processor time of one core, with and without the profile intervals.
for profile in "" --no-profile; do
  TIMEFORMAT="marquelin-fit --jobs 1 ${profile:-(profile intervals)}: %U s user + %S s system"
  time { "$build/marquelin-fit" --summary "$out/summary.csv" --quiet --jobs 1 $profile "$out"/mix/table-*.txt || true; }
done
if [ "${BENCH_NO_R:-0}" != 1 ]; then
  if ! Rscript -e 'library(ordinal)' >/dev/null 2>&1; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends r-cran-ordinal >/dev/null
  fi
  Rscript "$(dirname "$0")/../bench/clm_yardstick.R" "$out/mix/mix.csv"
  Rscript "$(dirname "$0")/../bench/clm_yardstick.R" "$out/mix/mix.csv" profile
fi
