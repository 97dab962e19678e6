#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (its own build folder) and runs
# each for FUZZ_SECONDS (default 600), all at once, starting from the seed
# corpus in tests/fuzz/corpus/<target>/. New inputs go to
# fuzz-out/<target>/corpus, crashing inputs to fuzz-out/<target>/; copy a
# crashing input into the seed corpus once it is fixed, so every test run
# replays it. Prints the executions of each target at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
seconds="${FUZZ_SECONDS:-600}"
targets=(integer_text freq_file estimation csv study_table)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARQUELIN_FUZZ=ON -DMARQUELIN_WITH_GUI=OFF -DMARQUELIN_WITH_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

pids=()
for t in "${targets[@]}"; do
  out="fuzz-out/$t"
  mkdir -p "$out/corpus"
  # An estimation input takes a few seconds under the sanitizers, and far
  # longer on a loaded machine; only minutes point to a hang.
  nice -n 10 "$build/tests/fuzz/fuzz_$t" "$out/corpus" "tests/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=300 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/" >"$out/log" 2>&1 &
  pids+=($!)
done

status=0
for k in "${!targets[@]}"; do
  t="${targets[$k]}"
  if ! wait "${pids[$k]}"; then
    status=1
    echo "fuzz_$t FOUND A FAILURE: see fuzz-out/$t/log and the crash-* files beside it"
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "fuzz-out/$t/log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz_$t: $execs executions in ${seconds} s"
done
exit "$status"
