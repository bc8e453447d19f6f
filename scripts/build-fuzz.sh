#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer in the test tree
# build/test/ (scripts/configure-tree.sh test; warnings are errors): the
# targets link the runner's objects that the tests link, so only the
# targets' own sources are compiled here once scripts/test.sh has built the
# tree. Then it replays each target's committed seed corpus
# (tests/fuzz/corpus/<name>/) once, deterministically: no mutation, so it
# fails (non-zero exit) only when a corpus file crashes its reader, trips a
# sanitizer or runs past its time limit.
#   scripts/build-fuzz.sh [SECONDS]
# With SECONDS, each target is then fuzzed for that long (CI: .ci/run gives
# a few seconds; physics_object, much slower an input, twelve times that),
# FUZZ_JOBS targets at a time (default: the processor count).
# New inputs go to build/fuzz/work/<name>/, never to the committed corpus; an
# input that crashes, leaks, runs out of time or memory fails the run and is
# kept as build/fuzz/artifacts/<name>-<kind>-<digest>, with its log.
#
# The targets are RUNNER_FUZZ_TARGETS of tests/fuzz/CMakeLists.txt (the build
# writes them to build/test/tests/fuzz/targets.txt). The tests (scripts/test.sh)
# replay the same corpora from the same tree, through fuzz_replay (the
# ctest entries <name>_fuzz_replay). build/fuzz/ holds the fuzzing's own
# files: new inputs, what failed, the logs.
#
# To fuzz one target for longer by hand, with the limits below:
#   mkdir -p build/fuzz/work/save
#   build/test/tests/fuzz/save_fuzz -max_total_time=600 build/fuzz/work/save tests/fuzz/corpus/save
# The seed writers (<name>_fuzz_seeds DIR) write the seeds again when the game
# data or save format changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:-0}
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/build-fuzz.sh [SECONDS]" >&2
  exit 2
fi

scripts/install-deps.sh

jobs=${FUZZ_JOBS:-$(nproc)}
scripts/configure-tree.sh test
cmake --build build/test -j"$jobs" --target fuzz_targets
mapfile -t targets < build/test/tests/fuzz/targets.txt

# The limits some targets need, beside a time limit for every input:
# - json: a text that takes quadratic time shows as a timeout, and such texts
#   are longer than libFuzzer's default 4096 bytes;
# - image, sprite: an input may declare an image of up to 2 GiB (csv and zip
#   keep the default 2048 MB: a small file that asks for a huge grid or entry
#   shows as out-of-memory);
# - playback: a recorded frame is 3,034 bytes; font: fonts are larger than
#   4096 bytes.
options_of() {
  local o=(-timeout=60)
  case "$1" in
    json) o=(-timeout=10 -max_len=300000) ;;
    image | sprite) o+=(-rss_limit_mb=4096) ;;
    playback) o+=(-max_len=30000) ;;
    font) o+=(-max_len=65536) ;;
  esac
  echo "${o[@]}"
}

# The tests' environment: no window, no sound card, and allocations too large
# for the machine answered with null, as the readers expect.
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
asan_of() {
  echo "allocator_may_return_null=1:detect_leaks=1"
}

# What libFuzzer keeps of an input (a crash, a slow or leaking one) goes
# there, never into the source tree.
mkdir -p build/fuzz/artifacts
failed=0
for name in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/$name
  echo "== $name: replaying $(find "$corpus" -type f | wc -l) files"
  # shellcheck disable=SC2046
  if ! ASAN_OPTIONS=$(asan_of "$name") build/test/tests/fuzz/"${name}"_fuzz -runs=0 $(options_of "$name") \
      -artifact_prefix="build/fuzz/artifacts/$name-" "$corpus" >"build/fuzz/$name.log" 2>&1; then
    echo "FAILED: ${name}_fuzz on its corpus (build/fuzz/$name.log):"
    tail -40 "build/fuzz/$name.log"
    failed=1
  fi
done
[ "$seconds" -eq 0 ] && exit $failed

# How long a target is fuzzed: SECONDS, and twelve times as long for
# physics_object, whose inputs are whole games played for a few frames (a few
# runs a second): in a few seconds it would try too few to find anything.
seconds_of() {
  case "$1" in
    physics_object) echo $((seconds * 12)) ;;
    *) echo "$seconds" ;;
  esac
}

# One target's fuzzing: new inputs in its scratch folder, the seeds read
# beside them; libFuzzer's last lines name what it found. (Run by xargs.)
# shellcheck disable=SC2317
fuzz_one() {
  local name=$1 log=build/fuzz/$1.fuzz.log
  mkdir -p "build/fuzz/work/$name"
  # shellcheck disable=SC2046
  if ASAN_OPTIONS=$(asan_of "$name") build/test/tests/fuzz/"${name}"_fuzz -max_total_time="$(seconds_of "$name")" \
      $(options_of "$name") -artifact_prefix="build/fuzz/artifacts/$name-" -print_final_stats=1 \
      "build/fuzz/work/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "== $name: $(grep -m1 '^stat::number_of_executed_units' "$log" | sed 's/.*: *//') inputs fuzzed"
  else
    echo "FAILED: fuzzing ${name}_fuzz ($log):"
    tail -60 "$log"
    return 1
  fi
}
export -f fuzz_one options_of asan_of seconds_of
export seconds
echo "== fuzzing each target for $seconds s ($(seconds_of physics_object) s for physics_object), $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} || failed=1
exit $failed
