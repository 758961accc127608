#!/usr/bin/env bash
# The whole test suite in the sanitizer build (AddressSanitizer with leak checks, and
# UndefinedBehaviorSanitizer; the folder scripts/soak.sh uses too). Any report fails its test.
# Usage: scripts/sanitize.sh [--build-dir DIR] [--jobs J] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-soak jobs="$(nproc 2>/dev/null || echo 2)"
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) break ;;
  esac
done
scripts/sanitizer-build.sh "$build_dir" "$jobs" all
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if [ -f scripts/lsan.supp ]; then export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"; fi
start=$(date +%s)
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 900 "$@"
echo "sanitize: whole suite under ASan+UBSan with leak checks in $(( $(date +%s) - start )) s"
