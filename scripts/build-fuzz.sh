#!/usr/bin/env bash
# Builds the fuzz targets in build/fuzz/ with clang and libFuzzer, and writes
# the loader fuzzer's seed corpus to build/fuzz/corpus/loader/.
# Run the loader fuzzer with, for example:
#   build/fuzz/tests/fuzz/loader_fuzz -max_total_time=300 build/fuzz/corpus/loader
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_FUZZ=ON -DRUNNER_BUILD_TESTS=OFF
cmake --build build/fuzz -j"$(nproc)" --target loader_fuzz loader_fuzz_seeds
mkdir -p build/fuzz/corpus/loader
build/fuzz/tests/fuzz/loader_fuzz_seeds build/fuzz/corpus/loader
