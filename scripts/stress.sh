#!/usr/bin/env bash
# Runs the whole suite of the sanitizer tree build/test/ as CI does, round
# after round, on a few cores kept busy, so that a test that passes alone
# and fails on a loaded machine shows up:
#   scripts/stress.sh [--rounds N] [--cpus LIST] [--busy K] [--only FILTER] [--no-build]
# Each round runs runner_tests in one process, shuffled with a fresh seed,
# beside every other test through ctest (as scripts/test.sh does, with CI
# set as .ci/run sets it), while K busy loops spin; everything is pinned to
# the processors of LIST (taskset, e.g. 0,1). After each round it prints the
# tests that failed and the round's runner_tests seed
# (RUNNER_TEST_SEED=<seed> scripts/test.sh, or runner_tests
# --gtest_shuffle --gtest_random_seed=<seed>, replays the order), and at the
# end a table of the rounds and one of the tests that failed. Defaults:
# 10 rounds, processors 0,1, 2 busy loops; --no-build runs the tree as it is
# (by default it is configured and built first, unpinned). --only FILTER
# runs only the tests it names, in gtest's filter form without exclusions
# (e.g. 'Session.*:FileConsole*'): runner_tests takes it as its filter and
# ctest as the same names in a regular expression, so that a few tests
# found failing go round after round quickly. Logs go to
# build/stress/<time>-cpus<LIST>-busy<K>/: each round's runner_tests.log,
# ctest.log and ctest's report of every test with its output (ctest.xml,
# JUnit), and summary.txt. Runs on other processors may go on at the same
# time. Exits 1 when any test failed in any round.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

rounds=10
cpus=0,1
busy=2
build=1
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help)
      sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'
      exit 0 ;;
    *) echo "stress: unknown argument $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
case "$rounds" in '' | *[!0-9]* | 0) echo "stress: --rounds takes a count of 1 or more" >&2; exit 2 ;; esac
case "$busy" in '' | *[!0-9]*) echo "stress: --busy takes a count" >&2; exit 2 ;; esac
if ! command -v taskset >/dev/null; then
  echo "stress: taskset is missing (Debian package 'util-linux')" >&2
  exit 2
fi
# taskset refuses a list naming no processor this machine has.
if ! taskset -c "$cpus" true 2>/dev/null; then
  echo "stress: --cpus $cpus names no usable processors (this machine has $(nproc --all))" >&2
  exit 2
fi
pin=(taskset -c "$cpus")
# The filter for each runner: runner_tests takes gtest's form as it is;
# ctest gets a regular expression that matches the same whole names.
runner_filter=()
ctest_filter=()
if [ -n "$only" ]; then
  case "$only" in
    *-* | *[!A-Za-z0-9_.*?:/]*)
      echo "stress: --only takes test names with * and ? joined by ':' (no exclusions)" >&2
      exit 2 ;;
  esac
  runner_filter=(--gtest_filter="$only")
  regex=$(printf '%s' "$only" | sed -e 's/\./\\./g' -e 's/\*/.*/g' -e 's/?/./g' -e 's/:/|/g')
  ctest_filter=(-R "^($regex)\$")
fi
jobs=$("${pin[@]}" nproc)

if [ "$build" = 1 ]; then
  scripts/configure-tree.sh test
  cmake --build build/test -j"$(nproc)"
fi
tree=$root/build/test
if [ ! -x "$tree/tests/runner_tests" ]; then
  echo "stress: $tree/tests/runner_tests is not built (run without --no-build)" >&2
  exit 2
fi

logs=$root/build/stress/$(date +%Y%m%d-%H%M%S)-cpus${cpus//,/_}-busy$busy
mkdir -p "$logs"
export CI="${CI:-1}"

# The busy loops and the round's processes; all are ended on any exit.
busy_pids=()
round_pids=()
stop() {
  local pid
  for pid in "${round_pids[@]}" "${busy_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop EXIT
trap 'exit 130' INT TERM
for _ in $(seq 1 "$busy"); do
  "${pin[@]}" bash -c 'while :; do :; done' &
  busy_pids+=($!)
done

# The tests a round's logs name as failed, one a line: runner_tests' own
# summary lines, or the test it was running when it died; ctest's list of
# failures with what ended each one.
runner_failures() { # LOG STATUS
  local failed
  failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\).*/\1/p' "$1" | grep -v '^[0-9]*$' | sort -u || true)
  if [ -n "$failed" ]; then
    printf '%s\n' "$failed"
  elif [ "$2" != 0 ]; then
    local last
    last=$(sed -n 's/^\[ RUN      \] //p' "$1" | tail -n 1)
    echo "runner_tests (exit $2${last:+, during $last})"
  fi
}
ctest_failures() { # LOG STATUS
  local failed
  failed=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$1" || true)
  if [ -n "$failed" ]; then
    printf '%s\n' "$failed"
  elif [ "$2" != 0 ]; then
    # No test failed: ctest itself did (a program that did not list its
    # tests in time, say); the log's error says which.
    local why
    why=$(sed -n 's/^ *\(Path\|Result\): *//p' "$1" | paste -sd ' ' -)
    echo "ctest (exit $2${why:+: $why})"
  fi
}

commit=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- 2>/dev/null || commit="$commit with changes"
echo "stress: $rounds rounds on processors $cpus ($jobs), $busy busy loops, $commit${only:+, only $only}; logs in $logs"
printf '%-6s %-7s %-8s %s\n' round seed minutes failed > "$logs/rounds.txt"
: > "$logs/failures.txt"
for round in $(seq 1 "$rounds"); do
  dir=$logs/round-$(printf '%02d' "$round")
  mkdir -p "$dir"
  seed=$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))
  start=$(date +%s)
  echo "== round $round/$rounds: runner_tests --gtest_random_seed=$seed beside ctest -j$jobs (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  (
    cd "$tree"
    mapfile -t test_env < tests/test_env.txt
    exec "${pin[@]}" env "${test_env[@]}" tests/runner_tests "${runner_filter[@]}" --gtest_shuffle --gtest_random_seed="$seed" \
      >"$dir/runner_tests.log" 2>&1
  ) &
  round_pids=($!)
  (cd "$tree" && exec "${pin[@]}" ctest --output-on-failure --output-junit "$dir/ctest.xml" -j"$jobs" \
    -LE '^runner_tests$' "${ctest_filter[@]}") >"$dir/ctest.log" 2>&1 &
  round_pids+=($!)
  ctest_status=0
  wait "${round_pids[1]}" || ctest_status=$?
  runner_status=0
  wait "${round_pids[0]}" || runner_status=$?
  round_pids=()
  minutes=$(( ($(date +%s) - start + 30) / 60 ))

  failed=$( { runner_failures "$dir/runner_tests.log" "$runner_status"; ctest_failures "$dir/ctest.log" "$ctest_status"; } )
  if [ -z "$failed" ]; then
    echo "   round $round passed ($minutes min)"
    printf '%-6s %-7s %-8s %s\n' "$round" "$seed" "$minutes" - >> "$logs/rounds.txt"
  else
    echo "   round $round (runner_tests seed $seed, $minutes min) failed:"
    echo "$failed" | sed 's/^/     /'
    printf '%-6s %-7s %-8s %s\n' "$round" "$seed" "$minutes" "$(echo "$failed" | wc -l)" >> "$logs/rounds.txt"
    echo "$failed" | sed "s/^/$round $seed /" >> "$logs/failures.txt"
  fi
done

{
  echo "== stress: $rounds rounds on processors $cpus, $busy busy loops, $commit${only:+, only $only} ($logs)"
  cat "$logs/rounds.txt"
  if [ -s "$logs/failures.txt" ]; then
    echo
    printf '%-8s %-24s %s\n' failures "rounds (seed)" test
    # One line a test: how many rounds it failed in, and which (with seeds).
    awk '{ name = $0; sub(/^[^ ]+ [^ ]+ /, "", name)
           n[name]++; at[name] = at[name] (at[name] ? "," : "") $1 "(" $2 ")" }
         END { for (t in n) printf "%-8s %-24s %s\n", n[t] "/" R, at[t], t }' R="$rounds" "$logs/failures.txt" |
      sort -t/ -k1,1nr
  else
    echo "no test failed"
  fi
} | tee "$logs/summary.txt"
[ ! -s "$logs/failures.txt" ]
