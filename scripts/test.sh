#!/usr/bin/env bash
# Runs every test of the normal build (core, command line, windows on the
# offscreen platform, end to end under Xvfb).
set -euo pipefail
build="${1:-build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
