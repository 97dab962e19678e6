#!/usr/bin/env bash
# Runs every test of the normal build (core, command line, windows on the
# offscreen platform, end to end under Xvfb), then builds the core and its
# tests with AddressSanitizer and UndefinedBehaviorSanitizer in a second
# folder and runs them there too, the fuzz corpus replays included.
set -euo pipefail
build="${1:-build}"
san_build="${2:-build-asan}"
jobs="$(nproc)"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

cmake -S . -B "$san_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARQUELIN_SANITIZE=ON \
  -DMARQUELIN_WITH_GUI=OFF -DMARQUELIN_WITH_BENCH=OFF >/dev/null
cmake --build "$san_build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$san_build" --output-on-failure -j "$jobs"
