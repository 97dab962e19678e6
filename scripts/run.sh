#!/usr/bin/env bash
# Starts the window program; says so plainly when there is no display.
set -euo pipefail
build="${1:-build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "make run: no display is available (DISPLAY is not set)." >&2
  echo "Start it from a desktop session, or under Xvfb: xvfb-run -a $build/marquelin" >&2
  exit 1
fi
exec "$build/marquelin"
