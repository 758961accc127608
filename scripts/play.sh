#!/usr/bin/env bash
# Sets up and builds the game and the local back end (tests and benchmarks are left to
# scripts/test.sh, so the window opens sooner), starts the back end on loopback and the game in
# a window. Extra arguments go to the game.
#
# Without a display there is nothing to see: it says how to play and exits with status 2,
# unless asked for a headless bot demo with --headless-demo (a seeded bot match, frame-capped,
# that ends by itself and prints its run report).
#
# Port: the back end listens on 8787 (server.port of config/settings.json) and the game talks to
# online.baseUrl of the same file; QUILLO_PORT=9000 scripts/play.sh moves both at once.
#
# Data: the stored keys and the server's database live in $QUILLO_DATA, by default
# ${XDG_DATA_HOME:-~/.local/share}/quillo, outside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
args=()
for a in "$@"; do
  if [ "$a" = "--headless-demo" ]; then demo=1; else args+=("$a"); fi
done

if [ "$demo" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
No display found, so there is no window to play in.
  - On a desktop: run scripts/play.sh from a terminal of the desktop session.
  - On a server: xvfb-run -a scripts/play.sh   (a virtual screen; nothing visible, but it runs)
  - A bot playing by itself, headless:   scripts/play.sh --headless-demo
MSG
  exit 2
fi

# Packages and the build tree (setup.sh installs what is missing; it builds nothing here).
SETUP_CONFIGURE_ONLY=1 scripts/setup.sh build
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --build build -j "$jobs" --target quillo quillo-server

data="${QUILLO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quillo}"
mkdir -p "$data"
server_args=()
if [ -n "${QUILLO_PORT:-}" ]; then
  server_args+=(--port "$QUILLO_PORT")
  args+=(--set "online.baseUrl=http://127.0.0.1:$QUILLO_PORT" --set "online.testBaseUrl=http://127.0.0.1:$QUILLO_PORT")
fi
server_pid=""
if [ -x build/server/quillo-server ]; then
  build/server/quillo-server --settings config/settings.json --data-dir "$data/server" "${server_args[@]+"${server_args[@]}"}" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
fi

if [ "$demo" = 1 ]; then
  report="$data/demo-report.json"
  build/src/quillo --headless --seed "${QUILLO_SEED:-7}" --bot 30 --data-dir "$data/game" \
    --report "$report" "${args[@]+"${args[@]}"}"
  echo "Run report: $report"
  cat "$report"
  exit 0
fi
build/src/quillo --data-dir "$data/game" "${args[@]+"${args[@]}"}"
