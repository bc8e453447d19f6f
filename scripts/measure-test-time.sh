#!/usr/bin/env bash
# Measures what a cold scripts/test.sh costs: a fresh clone of the committed
# HEAD in a scratch folder, an empty compiler cache, then
#   1. the build exactly as scripts/test.sh configures and runs it, and
#   2. scripts/test.sh itself (its build then has nothing left to do: this
#      is the tests, with the dependency and layer checks before them),
# each under /usr/bin/time. It prints CPU minutes (user, system) and wall
# minutes of each and of both, the objects compiled and the size of the
# tree. CI runs the same command on as few as two cores with a cold cache;
# CPU minutes hardly depend on how many cores run them.
#   scripts/measure-test-time.sh [--cpus LIST] [--keep] [REV]
# --cpus LIST pins every process to those processors (taskset, e.g. 0,1 for
# CI's two cores); --keep leaves the scratch folder (its path is printed);
# REV is the commit to measure (default HEAD). A cold run compiles the whole
# sanitizer tree: expect about an hour of CPU time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

cpus=""
keep=0
rev=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help)
      sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
      exit 0 ;;
    -*) echo "measure-test-time: unknown option $1" >&2; exit 2 ;;
    *) rev=$1; shift ;;
  esac
done

if [ ! -x /usr/bin/time ]; then
  echo "measure-test-time: /usr/bin/time is missing (Debian package 'time')" >&2
  exit 2
fi
pin=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/measure-test-time.XXXXXX")
cleanup() {
  if [ "$keep" = 1 ]; then
    echo "scratch folder kept: $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

git clone --quiet --no-hardlinks "$root" "$scratch/src"
git -C "$scratch/src" checkout --quiet --detach "$rev"
export CCACHE_DIR=$scratch/ccache
mkdir -p "$CCACHE_DIR"
cd "$scratch/src"
echo "measuring $(git rev-parse --short HEAD) in $scratch (cache: empty $CCACHE_DIR)"

# The build as scripts/test.sh runs it (same configure line, same -j).
cat > "$scratch/build.sh" <<'EOF'
set -euo pipefail
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_BUILD_TESTS=ON -DRUNNER_WERROR=ON >/dev/null
cmake --build build/test -j"$(nproc)"
EOF
scripts/install-deps.sh >/dev/null
build_status=0
"${pin[@]}" /usr/bin/time -v -o "$scratch/build.time" bash "$scratch/build.sh" >"$scratch/build.log" 2>&1 ||
  build_status=$?
test_status=0
if [ "$build_status" = 0 ]; then
  "${pin[@]}" /usr/bin/time -v -o "$scratch/test.time" scripts/test.sh >"$scratch/test.log" 2>&1 || test_status=$?
fi

# /usr/bin/time -v's figures, in minutes.
figure() { # FILE FIELD
  [ -f "$1" ] || { echo 0; return; }
  awk -F': ' -v f="$2" '$1 ~ f { print $2 }' "$1" | head -n 1
}
wall_seconds() { # FILE: h:mm:ss or m:ss.ss
  local w
  w=$(figure "$1" "Elapsed \\(wall clock\\) time")
  [ "$w" = 0 ] && { echo 0; return; }
  echo "$w" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'
}
report() { # NAME FILE
  local user sys wall
  user=$(figure "$2" "User time")
  sys=$(figure "$2" "System time")
  wall=$(wall_seconds "$2")
  awk -v n="$1" -v u="$user" -v s="$sys" -v w="$wall" \
    'BEGIN { printf "%-6s CPU %6.1f min (user %6.1f, system %5.1f), wall %6.1f min\n", n, (u + s) / 60, u / 60, s / 60, w / 60 }'
}
report build "$scratch/build.time"
report tests "$scratch/test.time"
objects=$(awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { n++ } END { print n + 0 }' build/test/.ninja_log)
awk -v bu="$(figure "$scratch/build.time" "User time")" -v bs="$(figure "$scratch/build.time" "System time")" \
    -v tu="$(figure "$scratch/test.time" "User time")" -v ts="$(figure "$scratch/test.time" "System time")" \
    -v bw="$(wall_seconds "$scratch/build.time")" -v tw="$(wall_seconds "$scratch/test.time")" \
    'BEGIN { printf "total  CPU %6.1f min (user %6.1f, system %5.1f), wall %6.1f min\n", (bu + bs + tu + ts) / 60, (bu + tu) / 60, (bs + ts) / 60, (bw + tw) / 60 }'
echo "objects compiled: $objects; build tree: $(du -sh build/test | cut -f1); cache: $(du -sh "$CCACHE_DIR" | cut -f1)"
if [ "$build_status" != 0 ]; then
  echo "the build failed ($build_status): $scratch/build.log" >&2
  keep=1
  exit 1
fi
if [ "$test_status" != 0 ]; then
  echo "the tests failed ($test_status): $scratch/test.log" >&2
  keep=1
  exit 1
fi
