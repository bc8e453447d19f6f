#!/usr/bin/env bash
# gcc's warnings (-Wall -Wextra, as errors) on every translation unit of a gcc
# tree that its build did not compile: the test tree is clang's, so gcc sees
# the test sources here. scripts/test-tsan.sh runs it on build/tsan/ after
# building its targets, which compiles the runner, the platform layers, the
# hosts and the tools in full (with gcc's optimiser, whose warnings come from
# it); the translation units left, the test programs' sources, are read by
# gcc's front end alone (-fsyntax-only: parsed and checked, nothing
# generated), which is where the warnings of code compiled without
# optimisation come from.
#   scripts/check-gcc-warnings.sh TREE TARGET...
# TARGETs are the targets built in TREE; a translation unit among their
# inputs is not read again.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/check-gcc-warnings.sh TREE TARGET..." >&2
  exit 2
fi
tree=$1
shift

inputs=$(mktemp)
trap 'rm -f "$inputs"' EXIT
ninja -C "$tree" -t inputs "$@" >"$inputs"
# One line a translation unit left: the folder to run in, then the command,
# its output, dependency file and launcher taken out.
python3 - "$tree/compile_commands.json" "$inputs" <<'EOF' >"$tree/gcc-warnings.commands"
import json, shlex, sys
built = set(open(sys.argv[2]).read().split())
for entry in json.load(open(sys.argv[1])):
    args = shlex.split(entry["command"])
    output = args[args.index("-o") + 1]
    if output in built:
        continue
    # The compiler comes after the launcher (ccache), if there is one.
    launcher = [i for i, a in enumerate(args) if a.rsplit("/", 1)[-1] == "ccache"]
    compiler = launcher[0] + 1 if launcher else 0
    kept, skip = [], 0
    for a in args[compiler:]:
        if skip:
            skip -= 1
        elif a in ("-o", "-MT", "-MF"):
            skip = 1
        elif a not in ("-MD", "-c"):
            kept.append(a)
    print(shlex.quote(entry["directory"]), shlex.join(kept + ["-fsyntax-only"]))
EOF
count=$(wc -l <"$tree/gcc-warnings.commands")
echo "gcc warnings: reading the $count translation units the build of $* did not compile"
# shellcheck disable=SC2016
if ! xargs -P "$(nproc)" -L 1 sh -c 'cd "$0" && exec "$@"' <"$tree/gcc-warnings.commands"; then
  echo "gcc warnings: failed (the commands: $tree/gcc-warnings.commands)" >&2
  exit 1
fi
