#!/usr/bin/env bash
# Builds every fuzz target in build/fuzz/ with clang and libFuzzer, then
# replays each target's committed seed corpus (tests/fuzz/corpus/<name>/)
# once, deterministically: no mutation, so it fails (non-zero exit) only when
# a corpus file crashes its reader or trips a sanitizer. For fuzzing by hand:
# the tests (scripts/test.sh, CI) replay the same corpora from the sanitizer
# tree instead, through <name>_fuzz_replay, without this second build.
#
# To fuzz one target for longer (new inputs go to a scratch folder, so the
# committed corpus stays small; add a file to the corpus by hand when it
# shows something new):
#   mkdir -p build/fuzz/work/save
#   build/fuzz/tests/fuzz/save_fuzz -max_total_time=600 build/fuzz/work/save tests/fuzz/corpus/save
# Limits some targets need: json_fuzz -timeout=10 -max_len=300000 (quadratic
# texts show as timeouts, and need more than the default 4096 bytes); csv_fuzz and zip_fuzz keep libFuzzer's -rss_limit_mb=2048 (a
# small file asking for a huge grid or entry shows as out-of-memory);
# image_fuzz and sprite_fuzz -rss_limit_mb=4096 (images may declare 2 GiB).
# bytecode_fuzz with -detect_leaks=0: levels cut short by its instruction
# budget leave the references on their stack behind. playback_fuzz
# -max_len=30000 (a recorded frame is 3,034 bytes) and font_fuzz
# -max_len=65536 (fonts are larger than the default 4096 bytes).
# The seed writers (<name>_fuzz_seeds DIR) write the seeds again when the game
# data or save format changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

targets=(loader save ini high_score debug_info bytecode image ds json csv zip buffer http sprite skeleton vector
         model shader playback font window_size date regexp json_script audio_data ogg
         physics_object path particle)
jobs=${FUZZ_JOBS:-2}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_FUZZ=ON -DRUNNER_BUILD_TESTS=OFF -DRUNNER_WERROR=ON
cmake --build build/fuzz -j"$jobs" --target "${targets[@]/%/_fuzz}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for name in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/$name
  echo "== $name: replaying $(find "$corpus" -type f | wc -l) files"
  # Levels of the bytecode fuzzer cut short by its instruction budget leave
  # their stack's references behind, after each input and at the end.
  leaks=1
  [ "$name" = bytecode ] && leaks=0
  if ! ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=$leaks \
      build/fuzz/tests/fuzz/${name}_fuzz -runs=0 -detect_leaks=$leaks "$corpus" >"build/fuzz/$name.log" 2>&1; then
    echo "FAILED: ${name}_fuzz on its corpus (build/fuzz/$name.log):"
    tail -40 "build/fuzz/$name.log"
    failed=1
  fi
done
exit $failed
