#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer tree build/test/ and runs
# every test there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_BUILD_TESTS=ON -DRUNNER_WERROR=ON
cmake --build build/test -j"$jobs"
cd build/test
ctest --output-on-failure -j"$jobs"
