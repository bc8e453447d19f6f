#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer tree build/test/ and runs
# every test there: runner_tests once, shuffled, then the rest through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

# The layers first: an #include against their direction fails the run before
# anything is built (ARCHITECTURE.md lists the rules).
python3 scripts/check-layers.py

jobs=$(nproc)
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_BUILD_TESTS=ON -DRUNNER_WERROR=ON
cmake --build build/test -j"$jobs"
cd build/test

# runner_tests runs in one process in a random order, so that a test that
# depends on what an earlier one left behind fails here. The seed is printed:
# RUNNER_TEST_SEED=<seed> scripts/test.sh replays the order.
seed=${RUNNER_TEST_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}
echo "runner_tests: --gtest_shuffle --gtest_random_seed=$seed"
mapfile -t test_env < tests/test_env.txt
status=0
env "${test_env[@]}" tests/runner_tests --gtest_shuffle --gtest_random_seed="$seed" || status=$?

# The other test programs, each test in its own process; among them the fuzz
# targets' replays (<name>_fuzz_replay), which run every seed corpus once.
ctest --output-on-failure -j"$jobs" -LE '^runner_tests$' || status=$?
if [ "$status" -ne 0 ]; then
  echo "tests failed (runner_tests seed $seed)" >&2
fi
exit "$status"
