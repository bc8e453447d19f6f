#!/bin/sh
# Runs a test program in an X11 session of its own (Xvfb, through xvfb-run),
# so that the window host is tested in a real window.
#   run-under-xvfb.sh "TOOL ..." PROGRAM [ARGUMENT ...]
# TOOL ...: the programs the test needs besides xvfb-run (xdotool, say).
# A missing tool skips the test (exit 77) on a machine that lacks it; in CI
# (CI set, and not 0 or false) it fails the test instead, so that a green run
# never hides an untested window host. scripts/install-deps.sh installs them.
# Inside, RUNNER_REQUIRE_DISPLAY=1 makes the tests fail, not skip, when the
# display cannot be used.
tools="xvfb-run $1"
shift
for tool in $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    case "${CI:-}" in
      "" | 0 | false | FALSE | False)
        echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77 ;;
      *)
        echo "failed: $tool is not installed, so the window tests cannot run in CI" >&2
        exit 1 ;;
    esac
  fi
done
# The server must not reset when a test closes its last connection, or the
# next test's connection may find it restarting. The display reports 96 DPI,
# so that inch distances (the gestures') measure the same everywhere.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -noreset" env RUNNER_REQUIRE_DISPLAY=1 "$@"
