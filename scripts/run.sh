#!/usr/bin/env bash
# Installs the dependencies, builds the release tree build/release/ and plays
# the frames demo headless through the console tool, which prints the game's
# debug output as it arrives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNNER_BUILD_TESTS=OFF
cmake --build build/release -j"$jobs"

exec build/release/tools/console/orvane-console build/release/orvane/Orvane \
  -game build/release/demos/frames/frames.win
