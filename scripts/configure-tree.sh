#!/usr/bin/env bash
# Configures one of the trees the test scripts build, from the source root:
#   scripts/configure-tree.sh test   build/test/ (scripts/test.sh and
#       scripts/build-fuzz.sh): clang, AddressSanitizer and
#       UndefinedBehaviorSanitizer, the tests, and the fuzz targets with the
#       fuzzer's instrumentation of the runner, so that the runner compiles
#       once for the tests and the fuzzing;
#   scripts/configure-tree.sh tsan   build/tsan/ (scripts/test-tsan.sh): gcc
#       and ThreadSanitizer; gcc's warnings are checked there.
# Both are Debug trees with warnings as errors. A tree first configured with
# another compiler (CMake keeps a tree's first compiler) is configured
# afresh; its objects are compiled again.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  test)
    compiler=(clang clang++)
    options=(-DRUNNER_SANITIZE=ON -DRUNNER_FUZZ=ON) ;;
  tsan)
    compiler=(gcc g++)
    options=(-DRUNNER_TSAN=ON) ;;
  *)
    echo "usage: scripts/configure-tree.sh test|tsan" >&2
    exit 2 ;;
esac
tree=build/$1

cache=$tree/CMakeCache.txt
if [ -f "$cache" ]; then
  configured=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
  if [ "$(readlink -f "$configured")" != "$(readlink -f "$(command -v "${compiler[1]}")")" ]; then
    echo "$tree was configured with $configured: configuring it afresh with ${compiler[1]}"
    rm -rf "$cache" "$tree/CMakeFiles"
  fi
fi
CC=${compiler[0]} CXX=${compiler[1]} cmake -S . -B "$tree" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_BUILD_TESTS=ON -DRUNNER_WERROR=ON "${options[@]}"
