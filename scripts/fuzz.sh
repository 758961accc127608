#!/usr/bin/env bash
# Builds every libFuzzer harness in fuzz/ (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# its own build folder) and runs each for SECONDS (default 60), starting from its committed seed
# corpus. A crash, a sanitizer report, a leak or a time-out fails the run; the input that caused
# it is kept in the artefacts folder (fuzz-artifacts/NAME/ by default).
#
# Usage: scripts/fuzz.sh [SECONDS] [--only NAME[,NAME...]] [--jobs J] [--build-dir DIR]
#                        [--artifacts DIR] [--keep-corpus]
#   --jobs J        harnesses run J at a time (default: half the cores, at least 1)
#   --keep-corpus   add the new inputs each run finds to fuzz/corpus/NAME (off: they go to a
#                   scratch folder, so a run never changes the checkout)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60 only="" jobs=$(( $(nproc 2>/dev/null || echo 2) / 2 )) build_dir=build-fuzz artifacts=fuzz-artifacts keep=0
die() { echo "fuzz: $*" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --only) [ -n "${2:-}" ] || die "--only needs harness names"; only="$2"; shift ;;
    --jobs) [[ "${2:-}" =~ ^[0-9]+$ ]] || die "--jobs needs a whole number"; jobs="$2"; shift ;;
    --build-dir) [ -n "${2:-}" ] || die "--build-dir needs a folder"; build_dir="$2"; shift ;;
    --artifacts) [ -n "${2:-}" ] || die "--artifacts needs a folder"; artifacts="$2"; shift ;;
    --keep-corpus) keep=1 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) [[ "$1" =~ ^[0-9]+$ ]] || die "SECONDS must be a whole number"; seconds="$1" ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
  shift
done
[ "$jobs" -gt 0 ] || jobs=1

# The fuzzing compiler is only needed here: install it when it is missing.
if ! command -v clang++ > /dev/null; then
  echo "fuzz: installing clang"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang
fi

build_jobs="$(nproc 2>/dev/null || echo 2)"
[ "$build_jobs" -gt 6 ] && build_jobs=6
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUILLO_FUZZ=ON -DQUILLO_TESTS=OFF > "$build_dir.cmake.log" 2>&1 || { cat "$build_dir.cmake.log"; exit 1; }
cmake --build "$build_dir" -j "$build_jobs" --target quillo_fuzzers > "$build_dir.build.log" 2>&1 ||
  { grep -E "error|Error" "$build_dir.build.log" | head -40; exit 1; }

names=()
for f in fuzz/*_fuzz.cpp; do
  n="$(basename "$f" _fuzz.cpp)"
  if [ -z "$only" ] || [[ ",$only," == *",$n,"* ]]; then names+=("$n"); fi
done
[ "${#names[@]}" -gt 0 ] || die "no harness matches --only $only"

work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-fuzz.XXXXXX")"
mkdir -p "$artifacts"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# One harness: new inputs go to a scratch corpus (or the committed one with --keep-corpus); the
# seeds are read from the committed one. -print_final_stats gives the execution count and speed.
run_one() {
  local n="$1" corpus="$work/$1/corpus" art="$artifacts/$1/"
  mkdir -p "$corpus" "$art"
  [ "$keep" = 1 ] && corpus="fuzz/corpus/$n" && mkdir -p "$corpus"
  local seeds=()
  [ -d "fuzz/corpus/$n" ] && [ "$corpus" != "fuzz/corpus/$n" ] && seeds=("fuzz/corpus/$n")
  local dict=()
  [ -f "fuzz/$n.dict" ] && dict=("-dict=fuzz/$n.dict")
  "$build_dir/fuzz/fuzz_$n" "$corpus" "${seeds[@]}" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$art" > "$work/$n.log" 2>&1
  echo $? > "$work/$n.exit"
}
export -f run_one
export work artifacts build_dir seconds keep

echo "fuzz: ${#names[@]} harnesses, ${seconds} s each, $jobs at a time"
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || true

failed=0
for n in "${names[@]}"; do
  log="$work/$n.log" code="$(cat "$work/$n.exit" 2>/dev/null || echo missing)"
  execs="$(awk '/stat::number_of_executed_units/ { print $2; exit }' "$log")"
  speed="$(awk '/stat::average_exec_per_sec/ { print $2; exit }' "$log")"
  cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)"
  if [ "$code" != 0 ]; then
    failed=$(( failed + 1 ))
    echo "fuzz: FAIL $n (exit $code); input kept in $artifacts/$n/"
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$log" | head -6 | sed 's/^/      /'
    cp "$log" "$artifacts/$n/fuzz.log"
  fi
  printf 'fuzz: %-12s %10s execs  %7s exec/s  %s\n' "$n" "${execs:-?}" "${speed:-?}" "${cov:-}"
done
rm -rf "$work"
echo "fuzz: ${#names[@]} harnesses, $failed failed"
[ "$failed" -eq 0 ]
