#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest (headless: dummy video and audio drivers).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest --test-dir build --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 300
