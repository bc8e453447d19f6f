#!/usr/bin/env bash
# Installs the dependencies, builds the release tree build/release/ and plays
# a demo through the console tool, which prints the game's debug output as it
# arrives: the arrows demo in a window when Orvane can show one, the frames
# demo headless otherwise (the arrows demo waits for keys that a run without
# a window never gets).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNNER_BUILD_TESTS=OFF
cmake --build build/release -j"$jobs"

# Orvane says which host it would choose here, by the test it chooses by (a
# DISPLAY that names no running server gives the headless host).
demo=frames
if [[ "$(build/release/orvane/Orvane --print-host)" == window* ]]; then
  demo=arrows
fi
exec build/release/tools/console/orvane-console build/release/orvane/Orvane \
  -game build/release/demos/$demo/$demo.win
