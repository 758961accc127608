#!/usr/bin/env bash
# Configures and builds the sanitizer build (ASan + UBSan, RelWithDebInfo) shared by
# scripts/sanitize.sh and scripts/soak.sh: one configuration, so neither undoes the other's.
# Usage: scripts/sanitizer-build.sh DIR JOBS TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1" jobs="$2" target="$3"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_SANITIZE=ON -DQUILLO_TESTS=ON -DQUILLO_BENCH=OFF \
  > "$dir.cmake.log" 2>&1 || { cat "$dir.cmake.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target "$target" > "$dir.build.log" 2>&1 || { grep -E "error|Error" "$dir.build.log" | head -40; exit 1; }
