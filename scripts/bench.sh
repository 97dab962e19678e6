#!/usr/bin/env bash
# Builds and runs the benchmark programs of BUILD_DIR (default: build) with
# repetitions, printing the median of each benchmark and, for the whole
# estimation run, the ratio of the baseline engine's median wall-clock time to
# the fast engine's, both measured in the same program run.
# Environment: BENCH_REPETITIONS (default 5), BENCH_FILTER (a benchmark regex).
set -euo pipefail
build="${1:-build}"
repetitions="${BENCH_REPETITIONS:-5}"
filter="${BENCH_FILTER:-.}"

cmake -S "$(dirname "$0")/.." -B "$build" -DMARQUELIN_WITH_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target normal_bench likelihood_bench estimation_bench

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for program in normal likelihood estimation; do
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
