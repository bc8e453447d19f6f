#!/usr/bin/env bash
# Measures what a cold scripts/test.sh, or with --ci the whole .ci/run,
# costs: a fresh clone of the committed REV in a scratch folder, an empty
# compiler cache, then the step(s) exactly as CI runs them, each under
# /usr/bin/time. It prints CPU minutes (user, system) and wall minutes of
# each step and of the whole, each step split into its builds (the cmake
# calls: configure and build), its ctest runs and the rest (for
# scripts/test.sh that is runner_tests, beside the dependency and layer
# checks; for scripts/build-fuzz.sh the corpus replays and the fuzzing),
# then the objects compiled in each build tree. CI runs the same on as few
# as two cores with a cold cache; CPU minutes hardly depend on how many
# cores run them, wall minutes on two cores are what CI's limit counts.
#   scripts/measure-test-time.sh [--ci] [--cpus LIST] [--keep] [REV]
# --ci measures every step of .ci/run (its own lines that run scripts/...),
# in its order, with CI set as CI sets it; --cpus LIST pins every process
# to those processors (taskset, e.g. 0,1 for CI's two cores); --keep leaves
# the scratch folder (its path is printed); REV is the commit to measure
# (default HEAD). The whole .ci/run cold on two cores: expect 40 minutes or more.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

ci=0
cpus=""
keep=0
rev=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1; shift ;;
    --cpus) cpus=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help)
      sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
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
what="scripts/test.sh"
[ "$ci" = 1 ] && what=".ci/run"
echo "measuring $what of $(git rev-parse --short HEAD) in $scratch (cache: empty $CCACHE_DIR${cpus:+; cpus $cpus})"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# Each step runs under /usr/bin/time (figures in $MEASURE_DIR/<n>.time),
# and so does each cmake and ctest call within it (<n>.cmake.<i>.time,
# <n>.ctest.<i>.time), through stand-ins first on PATH. The build's own
# calls of cmake (the compiler launcher, a re-run of the configuration) go
# by absolute path and are counted in the call that made them.
export MEASURE_DIR=$scratch/times
mkdir -p "$MEASURE_DIR/bin"
cat > "$MEASURE_DIR/step" <<'EOF'
#!/usr/bin/env bash
n=$(( $(find "$MEASURE_DIR" -maxdepth 1 -name '*.name' | wc -l) + 1 ))
echo "$*" > "$MEASURE_DIR/$n.name"
export MEASURE_STEP=$n
exec /usr/bin/time -v -o "$MEASURE_DIR/$n.time" "$@"
EOF
for tool in cmake ctest; do
  real=$(command -v "$tool")
  cat > "$MEASURE_DIR/bin/$tool" <<EOF
#!/usr/bin/env bash
exec /usr/bin/time -v -o "\$MEASURE_DIR/\${MEASURE_STEP:-0}.$tool.\$(date +%s%N).time" "$real" "\$@"
EOF
done
chmod +x "$MEASURE_DIR/step" "$MEASURE_DIR/bin/"*

# What runs: .ci/run with each of its steps (a line that starts with
# scripts/) run through the step timer, or scripts/test.sh alone.
if [ "$ci" = 1 ]; then
  sed -E 's#^(scripts/)#"$MEASURE_DIR/step" \1#' .ci/run > .ci/run.measured
else
  printf '%s\n' 'set -uo pipefail' 'cd "$(dirname "$0")/.."' '"$MEASURE_DIR/step" scripts/test.sh' > .ci/run.measured
fi
if ! grep -q 'MEASURE_DIR/step' .ci/run.measured; then
  echo "measure-test-time: no step of .ci/run found (lines that start with scripts/)" >&2
  exit 2
fi

scripts/install-deps.sh >/dev/null
status=0
PATH=$MEASURE_DIR/bin:$PATH "${pin[@]}" /usr/bin/time -v -o "$MEASURE_DIR/all.time" \
  bash .ci/run.measured >"$scratch/run.log" 2>&1 || status=$?

# /usr/bin/time -v's figures: user and system seconds, wall seconds.
seconds_of() { # FILE...: "user system wall", summed
  awk -F': ' '
    $1 ~ /User time/ { u += $2 }
    $1 ~ /System time/ { s += $2 }
    $1 ~ /Elapsed \(wall clock\) time/ {
      n = split($2, p, ":"); w1 = 0
      for (i = 1; i <= n; i++) w1 = w1 * 60 + p[i]
      w += w1
    }
    END { printf "%f %f %f\n", u, s, w }' "$@" /dev/null
}
line() { # NAME "user system wall"
  echo "$2" | awk -v n="$1" '{ printf "%-34s CPU %6.1f min (user %6.1f, system %5.1f), wall %6.1f min\n",
    n, ($1 + $2) / 60, $1 / 60, $2 / 60, $3 / 60 }'
}
minus() { # "u s w" "u s w"...: the first less the others
  printf '%s\n' "$@" | awk 'NR == 1 { u = $1; s = $2; w = $3; next } { u -= $1; s -= $2; w -= $3 }
    END { printf "%f %f %f\n", u, s, w }'
}
steps=$(find "$MEASURE_DIR" -maxdepth 1 -name '*.name' | wc -l)
for n in $(seq 1 "$steps"); do
  step=$(seconds_of "$MEASURE_DIR/$n.time")
  builds=$(seconds_of $(find "$MEASURE_DIR" -maxdepth 1 -name "$n.cmake.*.time"))
  tests=$(seconds_of $(find "$MEASURE_DIR" -maxdepth 1 -name "$n.ctest.*.time"))
  line "$(cat "$MEASURE_DIR/$n.name")" "$step"
  line "  build (cmake)" "$builds"
  line "  ctest" "$tests"
  line "  the rest" "$(minus "$step" "$builds" "$tests")"
done
line "total ($what)" "$(seconds_of "$MEASURE_DIR/all.time")"
for tree in build/*/; do
  [ -f "$tree.ninja_log" ] || continue
  objects=$(awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { n++ } END { print n + 0 }' "$tree.ninja_log")
  steps_built=$(awk -F'\t' 'NR > 1 { n++ } END { print n + 0 }' "$tree.ninja_log")
  echo "${tree%/}: $objects objects compiled ($steps_built build steps), $(du -sh "$tree" | cut -f1)"
done
echo "cache: $(du -sh "$CCACHE_DIR" | cut -f1); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$status" != 0 ]; then
  echo "$what failed ($status): $scratch/run.log" >&2
  keep=1
  exit 1
fi
