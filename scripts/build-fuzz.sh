#!/usr/bin/env bash
# Builds every fuzz target in build/fuzz/ with clang and libFuzzer, then
# replays each target's committed seed corpus (tests/fuzz/corpus/<name>/)
# once, deterministically: no mutation, so it fails (non-zero exit) only when
# a corpus file crashes its reader or trips a sanitizer. CI runs this.
#
# To fuzz one target for longer (new inputs go to a scratch folder, so the
# committed corpus stays small; add a file to the corpus by hand when it
# shows something new):
#   mkdir -p build/fuzz/work/save
#   build/fuzz/tests/fuzz/save_fuzz -max_total_time=600 build/fuzz/work/save tests/fuzz/corpus/save
# (bytecode_fuzz with -detect_leaks=0: levels cut short by its instruction
# budget leave the references on their stack behind).
# The seed writers (<name>_fuzz_seeds DIR) write the seeds again when the game
# data or save format changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

targets=(loader save ini high_score debug_info bytecode image)
jobs=${FUZZ_JOBS:-2}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_FUZZ=ON -DRUNNER_BUILD_TESTS=OFF -DRUNNER_WERROR=ON
cmake --build build/fuzz -j"$jobs" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for name in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/$name
  echo "== $name: replaying $(find "$corpus" -type f | wc -l) files"
  # Levels of the bytecode fuzzer cut short by its instruction budget leave
  # their stack's references behind when the process ends.
  leaks=1
  [ "$name" = bytecode ] && leaks=0
  if ! build/fuzz/tests/fuzz/${name}_fuzz -runs=0 -detect_leaks=$leaks "$corpus" >"build/fuzz/$name.log" 2>&1; then
    echo "FAILED: ${name}_fuzz on its corpus (build/fuzz/$name.log):"
    tail -40 "build/fuzz/$name.log"
    failed=1
  fi
done
exit $failed
