#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer tree build/test/ (clang;
# scripts/configure-tree.sh test) and runs every test there: runner_tests
# once, shuffled, beside the rest through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

# The layers first: an #include against their direction fails the run before
# anything is built (ARCHITECTURE.md lists the rules).
python3 scripts/check-layers.py

jobs=$(nproc)
scripts/configure-tree.sh test
cmake --build build/test -j"$jobs"
cd build/test

# runner_tests runs in one process in a random order, so that a test that
# depends on what an earlier one left behind fails here. The seed is printed:
# RUNNER_TEST_SEED=<seed> scripts/test.sh replays the order. That process
# keeps one processor busy, so it runs beside ctest rather than before it;
# its output is shown when it ends.
seed=${RUNNER_TEST_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}
echo "runner_tests: --gtest_shuffle --gtest_random_seed=$seed (beside ctest; its output follows)"
mapfile -t test_env < tests/test_env.txt
env "${test_env[@]}" tests/runner_tests --gtest_shuffle --gtest_random_seed="$seed" >runner_tests.log 2>&1 &
unit=$!

# The other test programs, each test in its own process; among them the fuzz
# targets' replays (<name>_fuzz_replay), which run every seed corpus once.
status=0
ctest --output-on-failure -j"$jobs" -LE '^runner_tests$' || status=$?
unit_status=0
wait "$unit" || unit_status=$?
echo "== runner_tests (--gtest_random_seed=$seed, build/test/runner_tests.log):"
cat runner_tests.log
[ "$unit_status" -eq 0 ] || status=$unit_status
if [ "$status" -ne 0 ]; then
  echo "tests failed (runner_tests seed $seed)" >&2
fi
exit "$status"
