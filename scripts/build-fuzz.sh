#!/usr/bin/env bash
# Builds the fuzz targets in build/fuzz/ with clang and libFuzzer, and writes
# the loader fuzzer's seed corpus to build/fuzz/corpus/loader/.
# Run the loader fuzzer with, for example:
#   build/fuzz/tests/fuzz/loader_fuzz -max_total_time=300 build/fuzz/corpus/loader
# and the bytecode fuzzer over a copy of its committed seeds:
#   mkdir -p build/fuzz/corpus/bytecode && cp tests/fuzz/corpus/bytecode/* build/fuzz/corpus/bytecode/
#   build/fuzz/tests/fuzz/bytecode_fuzz -detect_leaks=0 -max_total_time=300 build/fuzz/corpus/bytecode
# (levels cut short by the instruction budget or an error leave the references
# on their stack behind, which the leak check would report).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_FUZZ=ON -DRUNNER_BUILD_TESTS=OFF
cmake --build build/fuzz -j"$(nproc)" --target loader_fuzz loader_fuzz_seeds bytecode_fuzz
mkdir -p build/fuzz/corpus/loader
build/fuzz/tests/fuzz/loader_fuzz_seeds build/fuzz/corpus/loader
# The committed seeds replay once (deterministic).
build/fuzz/tests/fuzz/bytecode_fuzz -runs=0 tests/fuzz/corpus/bytecode
