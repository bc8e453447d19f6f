#!/usr/bin/env bash
# Installs the dependencies, builds the release tree build/release/ and runs
# the runner.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNNER_BUILD_TESTS=OFF
cmake --build build/release -j"$jobs"

# interim: replaced by playing the bundled demo once the runner can load and run a game.
echo "Built the runner libraries in build/release/. The runner cannot play a game yet."
