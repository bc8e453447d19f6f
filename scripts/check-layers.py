#!/usr/bin/env python3
"""Checks the direction of every #include "..." line against the layers.

Layers, from the bottom: runner/foundation/ (a leaf: values, memory,
registries, errors, console), platform/ (one interface per service and its
backends), the runtime runner/ (its subsystems may call each other), and the
hosts on top (orvane/, pellory/). tools/gamedata/ stands apart from the
runner; the game/ module is reached only through its interface header.

Prints each back edge as file:line and exits 1 when there is any.
Usage: scripts/check-layers.py [source root]
"""

import os
import re
import sys

SCANNED = ("runner", "platform", "game", "orvane", "pellory", "tolvex", "tools")
HOSTS = ("orvane/", "pellory/", "tolvex/")
# The only header of the compiled-code module that others include.
GAME_INTERFACE = {"game/compiled_code_info.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def rule_broken(source, target):
    """The rule that an include of target from source breaks, or None."""
    if source.startswith("runner/foundation/"):
        if target.startswith("runner/foundation/"):
            return None
        if target.startswith("platform/"):
            return interface_only(target)
        return "runner/foundation/ includes only itself and the platform interfaces"
    if source.startswith("platform/"):
        if not target.startswith("platform/"):
            return "platform/ includes only platform/"
        return None
    if source.startswith("tools/gamedata/"):
        if not target.startswith("tools/gamedata/"):
            return "tools/gamedata/ includes only itself"
        return None
    if source.startswith("game/"):
        if not target.startswith("game/"):
            return "the game/ module includes only itself"
        return None
    if target.startswith("game/") and target not in GAME_INTERFACE:
        return "game/ is reached only through " + ", ".join(sorted(GAME_INTERFACE))
    if source.startswith("runner/"):
        if target.startswith(HOSTS) or target.startswith(("tools/", "tests/", "bench/")):
            return "runner/ includes nothing of the hosts, tools or tests"
        if target.startswith("platform/"):
            return interface_only(target)
        return None
    if source.startswith("tools/"):
        if target.startswith(HOSTS) or target.startswith(("tests/", "bench/")):
            return "tools/ include nothing of the hosts or tests"
        if target.startswith("platform/"):
            return interface_only(target)
    return None


def interface_only(target):
    """platform/<service>/<header>: a service's interface. Deeper paths are
    a backend's own files, which only the hosts and the tests choose."""
    if target.count("/") > 2:
        return "above platform/ only the service interfaces are included, not a backend's files"
    return None


def resolve(root, source, name):
    """The include as a path from the source root: relative to the including
    file when such a file exists there, else as written."""
    local = os.path.normpath(os.path.join(os.path.dirname(source), name))
    if os.path.isfile(os.path.join(root, local)) and not local.startswith(".."):
        return local.replace(os.sep, "/")
    return os.path.normpath(name).replace(os.sep, "/")


def back_edges(root):
    edges = []
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc", ".c", ".inc")):
                    continue
                path = os.path.join(folder, name)
                source = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if match is None:
                            continue
                        target = resolve(root, source, match.group(1))
                        rule = rule_broken(source, target)
                        if rule is not None:
                            edges.append(f"{source}:{number}: includes {target} ({rule})")
    return edges


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    edges = back_edges(os.path.abspath(root))
    for edge in edges:
        print(edge)
    if edges:
        print(f"check-layers: {len(edges)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
