#!/usr/bin/env bash
# The ThreadSanitizer tree build/tsan/ and the tests that need it: the phone
# component's, whose host calls it from its UI thread while its compositor
# draws, beside the mixing, music and capture threads; and the online
# family's games on the desktop host (the shell tests' online suites), whose
# records the runner thread, the service's completions and the session waits
# share. Only their targets are built, and the programs
# (ThreadSanitizer cannot share a tree with AddressSanitizer; the rest of the
# tests run in build/test/). scripts/install-deps.sh and the layer check are
# scripts/test.sh's.
# The tree is gcc's (build/test/ is clang's), so gcc's warnings are checked
# here too: its build compiles the runner, the platform layers, the hosts and
# the tools with warnings as errors, and scripts/check-gcc-warnings.sh then
# reads the test sources that the build did not compile.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
targets=(pellory_tests pellory_host_tests shell_tests Orvane orvane_console orvane_debugger gamedata_tool game)
scripts/configure-tree.sh tsan
cmake --build build/tsan -j"$jobs" --target "${targets[@]}"
status=0
(
  cd build/tsan
  ctest --output-on-failure -j"$jobs" -L '^pellory$' || exit 1
) || status=$?
(
  cd build/tsan
  ctest --output-on-failure -j"$jobs" -L '^shell_tests$' \
    -R '^(MatchTaskTest|MatchmakingBuiltins|OnlineSim[A-Za-z]*|[A-Za-z]*/?ServicesSwitch|Session[A-Za-z]*|SimSessions[A-Za-z]*|Statistics|UserBuiltins|UserManager)[./]'
) || status=$?
scripts/check-gcc-warnings.sh build/tsan "${targets[@]}" || status=$?
exit "$status"
