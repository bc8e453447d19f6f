#!/usr/bin/env python3
"""Checks the direction of the layers, from the #include lines and from the
symbols the runner's libraries leave undefined.

Layers, from the bottom: platform/ (one interface per service and its
backends), the runner's folders in RUNNER_ORDER (runner/foundation/ first,
runner/run/ last: a folder includes and calls only itself and the folders
before it; the builtin families of runner/builtins/ stand side by side and
reach none of each other), and the hosts on top (orvane/, pellory/,
tolvex/), which include the runner but no builtin family: a family's results
come back to the runner through the platform service the host implements.
tools/gamedata/ stands apart from the runner; the game/ module is reached
only through its interface header.

The include check reads every #include "..." line of the source tree. An
include hides nothing of C++'s calls through declarations written by hand,
so the link check (--link) reads the symbols of the runner's archives
(librunner_<folder>.a, built one per folder) with nm and fails when a
folder's undefined symbol is defined only in a higher folder.

Prints each back edge (file:line for an include, archive and symbol for a
call) and exits 1 when there is any.

--link-objects takes object files instead (of a library that holds more
than one folder) and counts each in the folder its path names, as an
archive per folder would hold it.

Usage: scripts/check-layers.py [source root] [--nm NM] [--link ARCHIVE...] [--link-objects OBJECT...]
"""

import argparse
import os
import re
import subprocess
import sys

# The runner's folders, bottom to top. A folder includes only itself and the
# folders before it; folders in one tuple stand side by side (neither
# includes the other). builtins/ is one level whose families
# (builtins/<family>/) are side by side too.
RUNNER_ORDER = (
    "foundation",
    "http",
    "probes",
    "gamefile",
    "data",
    "graphics",
    "input",
    "assets",
    "audio",
    "objects",
    "interpreter",
    "preparation",
    "world",
    "particles",
    "physics",
    "render",
    "session",
    "net",
    "debugger",
    "builtins",
    "run",
)
RANK = {folder: rank for rank, folder in enumerate(RUNNER_ORDER)}

SCANNED = ("runner", "platform", "game", "orvane", "pellory", "tolvex", "tools")
HOSTS = ("orvane/", "pellory/", "tolvex/")
# The only header of the compiled-code module that others include.
GAME_INTERFACE = {"game/compiled_code_info.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def runner_unit(path):
    """The layer unit of a path under runner/: its folder, or
    builtins/<family> for a builtin family; None outside runner/ or for a
    file at runner/'s top."""
    parts = path.split("/")
    if len(parts) < 3 or parts[0] != "runner":
        return None
    if parts[1] == "builtins":
        return "builtins/" + parts[2] if len(parts) > 3 else "builtins"
    return parts[1]


def unit_rank(unit):
    """The unit's place in RUNNER_ORDER, or None for a folder not in it."""
    return RANK.get(unit.split("/")[0])


def runner_rule_broken(source_unit, target_unit):
    """The rule an include or a call from one runner unit to another breaks,
    or None."""
    source_rank, target_rank = unit_rank(source_unit), unit_rank(target_unit)
    if source_rank is None:
        return f"runner/{source_unit}/ is not a folder of RUNNER_ORDER (scripts/check-layers.py)"
    if target_rank is None:
        return f"runner/{target_unit}/ is not a folder of RUNNER_ORDER (scripts/check-layers.py)"
    if source_unit == target_unit:
        return None
    if target_rank > source_rank:
        return f"runner/{source_unit}/ reaches only itself and the folders below it, not runner/{target_unit}/"
    if source_rank == target_rank:
        return f"the builtin families reach none of each other: runner/{source_unit}/ -> runner/{target_unit}/"
    return None


def rule_broken(source, target):
    """The rule that an include of target from source breaks, or None."""
    if source.startswith("runner/foundation/"):
        if target.startswith("runner/"):
            return runner_rule_broken("foundation", runner_unit(target) or "?")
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
    if source.startswith(HOSTS) and target.startswith("runner/builtins/"):
        return "the hosts include no builtin family: results come back through the platform services"
    if source.startswith("runner/"):
        if target.startswith(HOSTS) or target.startswith(("tools/", "tests/", "bench/")):
            return "runner/ includes nothing of the hosts, tools or tests"
        if target.startswith("platform/"):
            return interface_only(target)
        source_unit, target_unit = runner_unit(source), runner_unit(target)
        if source_unit is not None and target_unit is not None:
            return runner_rule_broken(source_unit, target_unit)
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
                if source.startswith("runner/"):
                    unit = runner_unit(source)
                    if unit is not None and unit_rank(unit) is None:
                        edges.append(f"{source}: runner/{unit}/ is not a folder of RUNNER_ORDER "
                                     "(scripts/check-layers.py)")
                        continue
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


# --- the link check -------------------------------------------------------

ARCHIVE = re.compile(r"^librunner_(\w+)\.a$")


def archive_unit(path):
    """The runner unit an archive holds: librunner_<folder>.a, with
    librunner_builtins_<family>.a for a builtin family; None for another
    file."""
    match = ARCHIVE.match(os.path.basename(path))
    if match is None:
        return None
    name = match.group(1)
    if name.startswith("builtins_"):
        return "builtins/" + name[len("builtins_"):]
    # The audio folder's library (runner/audio/library/) and its Ogg
    # decoders (runner/audio/decoder/) build apart, and so does the assets'
    # skeleton kit (runner/assets/skeleton/).
    if name in ("audio_library", "ogg_tremor", "ogg_vorbisfile"):
        return "audio"
    if name == "skeleton_kit":
        return "assets"
    return name


def archive_symbols(nm, archive):
    """(defined, undefined) mangled names of an archive. A symbol defined in
    one member of the archive and undefined in another counts as defined."""
    run = subprocess.run([nm, "--format=posix", archive], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"{nm} failed on {archive}:\n{run.stderr}")
    return parse_nm(run.stdout)


def parse_nm(text):
    """(defined, undefined) of nm's POSIX output ("name type [value size]")."""
    defined, undefined = set(), set()
    for line in text.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind in ("U", "w", "v"):
            undefined.add(name)
        elif kind not in ("N", "?"):
            defined.add(name)
    return defined, undefined - defined


def demangle(names, nm):
    """The demangled forms of names (as they are where c++filt is missing)."""
    filt = os.path.join(os.path.dirname(nm), "c++filt") if os.path.dirname(nm) else "c++filt"
    try:
        run = subprocess.run([filt], input="\n".join(names), capture_output=True, text=True)
    except OSError:
        return dict(zip(names, names))
    out = run.stdout.splitlines()
    return dict(zip(names, out)) if run.returncode == 0 and len(out) == len(names) else dict(zip(names, names))


def link_back_edges(archives, nm="nm", symbols=archive_symbols, objects=()):
    """Each call from a runner archive to a name that only a higher folder
    (or another builtin family) defines. objects are object files of the
    runner's one library, each counted in the folder its path names
    (.../<target>.dir/<folder>/...), as if each folder were an archive of
    its own."""
    units = {}
    for archive in archives:
        unit = archive_unit(archive)
        if unit is None:
            raise ValueError(f"{archive}: not an archive of a runner folder (librunner_<folder>.a)")
        units[os.path.basename(archive)] = (unit, symbols(nm, archive))
    for unit, files in sorted(group_objects(objects).items()):
        units[f"runner/{unit}/"] = (unit, object_symbols(nm, files))
    where = {}
    for unit, (defined, _) in units.values():
        for name in defined:
            where.setdefault(name, set()).add(unit)
    found = []
    for label, (unit, (_, undefined)) in sorted(units.items()):
        for name in sorted(undefined):
            homes = where.get(name)
            if not homes or unit in homes:
                continue
            rules = [runner_rule_broken(unit, home) for home in sorted(homes)]
            if all(rule is not None for rule in rules):
                found.append((label, name, sorted(homes), rules[0]))
    names = demangle([name for _, name, _, _ in found], nm) if found else {}
    return [f"{label}: calls {names.get(name, name)}, defined in "
            + ", ".join(f"runner/{h}/" for h in homes) + f" ({rule})"
            for label, name, homes, rule in found]


def object_unit(path):
    """The runner unit of an object file built from runner/<folder>/...:
    the folder after the target's object folder (<target>.dir), with
    builtins/<family> for a builtin family; None for an object of no folder
    of RUNNER_ORDER (a source generated into the build tree)."""
    parts = os.path.normpath(path).replace(os.sep, "/").split("/")
    tops = [i for i, part in enumerate(parts) if part.endswith(".dir")]
    if not tops:
        return None
    rest = parts[tops[-1] + 1:]
    if len(rest) < 2 or rest[0] not in RANK:
        return None
    if rest[0] == "builtins":
        return "builtins/" + rest[1] if len(rest) > 2 else None
    return rest[0]


def group_objects(objects):
    """{unit: [object file, ...]} of the objects that belong to a unit."""
    groups = {}
    for path in objects:
        unit = object_unit(path)
        if unit is not None:
            groups.setdefault(unit, []).append(path)
    return groups


def object_symbols(nm, files):
    """(defined, undefined) mangled names of a group of object files, as of
    one archive holding them all."""
    defined, undefined = set(), set()
    for start in range(0, len(files), 200):
        run = subprocess.run([nm, "--format=posix", *files[start:start + 200]], capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError(f"{nm} failed on {files[start]}...:\n{run.stderr}")
        more_defined, more_undefined = parse_nm(run.stdout)
        defined |= more_defined
        undefined |= more_undefined
    return defined, undefined - defined


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--link", nargs="+", metavar="ARCHIVE", help="the runner's archives to check as well")
    parser.add_argument("--link-objects", nargs="+", metavar="OBJECT", default=[],
                        help="object files of the runner's one library to check by folder (a list may be one "
                             "argument separated by ';', as CMake passes it)")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args(argv[1:])
    edges = back_edges(os.path.abspath(args.root))
    for edge in edges:
        print(edge)
    calls = []
    objects = [path for arg in args.link_objects for path in arg.split(";") if path]
    if args.link or objects:
        try:
            calls = link_back_edges(args.link or [], args.nm, objects=objects)
        except (RuntimeError, ValueError) as error:
            print(error, file=sys.stderr)
            return 2
        for call in calls:
            print(call)
    if edges:
        print(f"check-layers: {len(edges)} include(s) against the layers", file=sys.stderr)
    if calls:
        print(f"check-layers: {len(calls)} call(s) against the layers", file=sys.stderr)
    return 1 if edges or calls else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
