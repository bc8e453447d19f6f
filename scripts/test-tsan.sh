#!/usr/bin/env bash
# The ThreadSanitizer tree build/tsan/ and the tests that need it: the phone
# component's, whose host calls it from its UI thread while its compositor
# draws, beside the mixing, music and capture threads; and the online
# family's games on the desktop host (the shell tests' online suites), whose
# records the runner thread, the service's completions and the session waits
# share. Only their targets
# are built (ThreadSanitizer cannot share a tree with AddressSanitizer; the
# rest of the tests run in build/test/). scripts/install-deps.sh and the
# layer check are scripts/test.sh's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
cmake -S . -B build/tsan -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_TSAN=ON -DRUNNER_BUILD_TESTS=ON -DRUNNER_WERROR=ON
cmake --build build/tsan -j"$jobs" --target pellory_tests pellory_host_tests shell_tests
cd build/tsan
status=0
ctest --output-on-failure -j"$jobs" -L '^pellory$' || status=$?
ctest --output-on-failure -j"$jobs" -L '^shell_tests$' \
  -R '^(MatchTaskTest|MatchmakingBuiltins|OnlineSim[A-Za-z]*|[A-Za-z]*/?ServicesSwitch|Session[A-Za-z]*|SimSessions[A-Za-z]*|Statistics|UserBuiltins|UserManager)[./]' \
  || status=$?
exit "$status"
