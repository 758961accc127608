#!/usr/bin/env bash
# Soak: many seeded bot matches of both modes, headless, in the sanitizer build (AddressSanitizer
# and UndefinedBehaviorSanitizer, its own build folder). Every match is recorded; a failing one
# keeps its replay.txt beside its report (quillo --replay FILE plays it again, under a debugger
# too). A match fails the soak on
#   a crash or a non-zero exit, a sanitizer report, a turn that did not end within 60 s of game
#   time, a broken pool invariant (every pooled enemy in exactly one list), or a frame over budget
#   (99th percentile of frame CPU time over --budget-ms, or any frame over --max-frame-ms).
# Frame times are those of the sanitizer build, which runs a few times slower than a release build,
# hence budgets above the phone's 8.3 ms; the release figures come from bench/match_bench.
#
# Usage: scripts/soak.sh [--short|--long] [--matches N] [--turns T] [--grow BALLS] [--seed S]
#                        [--jobs J] [--budget-ms MS] [--max-frame-ms MS] [--stuck fail|warn]
#                        [--build-dir DIR] [--out DIR]
#   --short         the CI soak: a few minutes on two cores
#   --long          many more, much longer matches: every other pair of seeds grown to BALLS
#                   (default 120) balls a turn; an hour or more, not for CI
#   --grow BALLS    grow those matches to BALLS balls a turn (the bot's --grow)
#   --stuck warn    a turn that did not end is printed but does not fail the soak
set -euo pipefail
cd "$(dirname "$0")/.."

matches=40 turns=200 seed=1 jobs="$(nproc 2>/dev/null || echo 2)" grow=0 match_seconds=900
budget_ms=40 max_frame_ms=400 stuck_mode=fail build_dir=build-soak out=""
die() { echo "soak: $*" >&2; exit 2; }
number() { [[ "$2" =~ ^[0-9]+$ ]] || die "$1 needs a whole number, got '${2:-}'"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --short) matches=8 turns=40 ;;
    --long) matches=48 turns=400 grow=120 match_seconds=7200 budget_ms=80 max_frame_ms=800 ;;
    --grow) number "$1" "${2:-}"; grow="$2"; shift ;;
    --matches) number "$1" "${2:-}"; matches="$2"; shift ;;
    --turns) number "$1" "${2:-}"; turns="$2"; shift ;;
    --seed) number "$1" "${2:-}"; seed="$2"; shift ;;
    --jobs) number "$1" "${2:-}"; jobs="$2"; shift ;;
    --budget-ms) number "$1" "${2:-}"; budget_ms="$2"; shift ;;
    --max-frame-ms) number "$1" "${2:-}"; max_frame_ms="$2"; shift ;;
    --stuck) [ "${2:-}" = fail ] || [ "${2:-}" = warn ] || die "--stuck needs fail or warn"; stuck_mode="$2"; shift ;;
    --build-dir) [ -n "${2:-}" ] || die "--build-dir needs a folder"; build_dir="$2"; shift ;;
    --out) [ -n "${2:-}" ] || die "--out needs a folder"; out="$2"; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done
[ "$matches" -gt 0 ] || die "--matches must be at least 1"
[ "$jobs" -gt 0 ] || jobs=1

# The sanitizer build (shared with scripts/sanitize.sh): only the game binary and its assets.
scripts/sanitizer-build.sh "$build_dir" "$jobs" quillo
bin="$build_dir/src/quillo"

if [ -z "$out" ]; then
  out="$(mktemp -d "${TMPDIR:-/tmp}/quillo-soak.XXXXXX")"
fi
mkdir -p "$out"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# Stop at the first report; leaks are reported at exit like any other error.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:exitcode=70${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=71${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if [ -f scripts/lsan.supp ]; then export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"; fi

# One match: seed, mode (even seeds mode 0, odd mode 1), at 120 frames per second of fixed time.
# Half the matches draw every frame into a small window, half draw into the full 540 x 960 one;
# with --grow, every other pair of seeds plays a grown match.
run_match() {
  local s="$1" mode=$(( $1 % 2 )) size="270x480" grown=()
  [ $(( ($1 / 2) % 2 )) -eq 1 ] && size="540x960"
  [ "$grow" -gt 0 ] && [ $(( ($1 / 4) % 2 )) -eq 1 ] && grown=(--grow "$grow")
  local dir="$out/$s"
  mkdir -p "$dir"
  # The wall-clock limit only catches a frozen process.
  timeout --signal=KILL "$match_seconds" "$bin" --headless --seed "$s" --mode "$mode" --fixed-dt 0.0083333333 \
    --size "$size" --bot "$turns" "${grown[@]}" --data-dir "$dir/data" --report "$dir/report.json" \
    --record "$dir/replay.txt" \
    > "$dir/out.txt" 2> "$dir/err.txt"
  echo $? > "$dir/exit"
}
export -f run_match
export out bin turns grow match_seconds

first=$seed last=$(( seed + matches - 1 ))
start=$(date +%s)
grown_note=""
[ "$grow" -gt 0 ] && grown_note=", every other pair grown to $grow balls"
echo "soak: $matches matches from seed $first, up to $turns turns each$grown_note, $jobs at a time, in $out"
seq "$first" "$last" | xargs -P "$jobs" -I{} bash -c 'run_match {}' || true

# Reads a number from the pretty-printed report: member, or member inside a section.
member() { awk -v k="\"$2\":" '$1 == k { gsub(/,/, "", $2); print $2; exit }' "$1"; }
section_member() {
  awk -v s="\"$2\":" -v k="\"$3\":" '$1 == s { inside = 1 } inside && $1 == k { gsub(/,/, "", $2); print $2; exit }' "$1"
}

failed=0 total_turns=0 total_frames=0 not_ended=0 lost=0 worst_p99=0 worst_max=0 peak_touching=0 most_pairs=0
mode_matches=(0 0) mode_turns=(0 0)
for s in $(seq "$first" "$last"); do
  dir="$out/$s" why=""
  code="$(cat "$dir/exit" 2>/dev/null || echo missing)"
  r="$dir/report.json"
  if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: UndefinedBehaviorSanitizer" "$dir/err.txt" 2>/dev/null; then
    why="sanitizer report"
  elif [ ! -s "$r" ]; then
    why="exit $code, no report"
  else
    turns_done="$(member "$r" turns)"
    stuck="$(member "$r" turnsNotEnded)"
    pool="$(member "$r" poolErrors)"
    p99="$(section_member "$r" total p99)"
    max="$(section_member "$r" total max)"
    total_turns=$(( total_turns + turns_done ))
    mode_matches[$(( s % 2 ))]=$(( ${mode_matches[$(( s % 2 ))]} + 1 ))
    mode_turns[$(( s % 2 ))]=$(( ${mode_turns[$(( s % 2 ))]} + turns_done ))
    touching="$(section_member "$r" contacts peakTouching)" pairs="$(section_member "$r" contacts pairsSeen)"
    [ "${touching:-0}" -gt "$peak_touching" ] && peak_touching="$touching"
    [ "${pairs:-0}" -gt "$most_pairs" ] && most_pairs="$pairs"
    total_frames=$(( total_frames + $(member "$r" frames) ))
    not_ended=$(( not_ended + stuck ))
    [ "$(member "$r" lost)" = "true" ] && lost=$(( lost + 1 ))
    worst_p99="$(awk -v a="$worst_p99" -v b="$p99" 'BEGIN { print (b > a) ? b : a }')"
    worst_max="$(awk -v a="$worst_max" -v b="$max" 'BEGIN { print (b > a) ? b : a }')"
    # A grown board can shut a ball in for good (full strong rows, or an orbit between the side
    # walls in the empty rows above them): there a turn that never ends is reported, not failed.
    seed_stuck_mode="$stuck_mode"
    [ "$grow" -gt 0 ] && [ $(( (s / 4) % 2 )) -eq 1 ] && seed_stuck_mode=warn
    if [ "$stuck" != 0 ] && [ "$seed_stuck_mode" = warn ]; then
      echo "soak: WARN seed $s (mode $(( s % 2 ))): $stuck turn(s) did not end within 60 s of game time; see $dir"
      grep -E "bot: turn" "$dir/err.txt" | head -2 | cut -c1-600 | sed 's/^/      /' || true
    fi
    if [ "$stuck" != 0 ] && [ "$seed_stuck_mode" = fail ]; then why="$stuck turn(s) did not end within 60 s of game time"
    elif [ "$pool" != 0 ]; then why="pool invariant broken on $pool frame(s)"
    # The bot ends a stuck match with exit 1; anything else non-zero is a failure of its own.
    elif [ "$code" != 0 ] && { [ "$stuck" = 0 ] || [ "$code" != 1 ]; }; then why="exit $code"
    elif awk -v v="$p99" -v b="$budget_ms" 'BEGIN { exit !(v > b) }'; then why="frame p99 $p99 ms over $budget_ms ms"
    elif awk -v v="$max" -v b="$max_frame_ms" 'BEGIN { exit !(v > b) }'; then why="a frame of $max ms, over $max_frame_ms ms"
    fi
  fi
  # Only a failing match keeps its replay (they run to megabytes in long soaks).
  [ -z "$why" ] && rm -f "$dir/replay.txt"
  if [ -n "$why" ]; then
    failed=$(( failed + 1 ))
    echo "soak: FAIL seed $s (mode $(( s % 2 ))): $why; see $dir (replay: $bin --replay $dir/replay.txt)"
    grep -E "ERROR|runtime error|SUMMARY|bot: turn" "$dir/err.txt" 2>/dev/null | head -5 | cut -c1-600 | sed 's/^/      /' || true
  fi
done

echo "soak: $matches matches (mode 0: ${mode_matches[0]} with ${mode_turns[0]} turns, mode 1: ${mode_matches[1]} with" \
     "${mode_turns[1]} turns), $total_turns turns, $total_frames frames, $lost lost, $not_ended turns not ended," \
     "$failed failed; worst frame p99 ${worst_p99} ms, worst frame ${worst_max} ms; contact pairs: at most" \
     "$peak_touching touching at once, at most $most_pairs distinct in a match; $(( $(date +%s) - start )) s"
[ "$failed" -eq 0 ]
