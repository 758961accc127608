#!/usr/bin/env bash
# Sets up, builds and starts the game in a window (headless when there is no display),
# with the local back end on loopback beside it. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
mkdir -p data
server_pid=""
if [ -x build/server/quillo-server ]; then
  build/server/quillo-server --settings config/settings.json --data-dir data/server &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
fi
build/src/quillo --data-dir data/game "$@"
