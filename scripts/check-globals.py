#!/usr/bin/env python3
"""Lists the mutable objects of the runner's libraries against an allow-list.

Mutable state lives in one record per subsystem with a reset (ARCHITECTURE.md,
"State records"); a new loose global must be a decision, not an accident.
This reads the defined symbols of each archive (nm, demangled) that lie in a
writable data section (.data, .bss and the thread-local ones; not the
read-only-after-relocation .data.rel.ro) and fails, naming each one, when a
symbol is not on the allow-list.

The allow-list has one entry a line: the object file's source name and the
demangled symbol, separated by blanks. Lines starting with "#" give the
reason for the group of entries below them; blank lines are ignored.

Entries that no longer match any symbol are reported as a note only: build
types keep or drop a few function-local objects differently.

Usage: scripts/check-globals.py [--nm NM] --allow FILE ARCHIVE...
Exits 1 when a symbol is not on the list, 2 when nm fails.
"""

import argparse
import re
import subprocess
import sys

WRITABLE = re.compile(r"^\.(bss|data|tbss|tdata)(\.|$)")
READ_ONLY = re.compile(r"^\.data\.rel\.ro(\.|$)")
# What the compiler and the sanitizers add beside our own objects.
TOOL_PREFIXES = ("__odr_asan", "__asan", "__ubsan", "__sancov", "__llvm", "DW.ref.", ".")
MEMBER = re.compile(r"^Symbols from .*\[(.*)\]:$")


def mutable_symbols(nm_output):
    """(object file source name, demangled symbol) of each writable object in
    nm's System V output of one archive."""
    found = set()
    member = None
    for line in nm_output.splitlines():
        m = MEMBER.match(line)
        if m:
            member = m.group(1)
            if member.endswith(".o"):
                member = member[:-2]
            continue
        parts = line.split("|")
        if len(parts) < 7 or member is None:
            continue
        name = parts[0].strip()
        section = parts[6].strip()
        if not WRITABLE.match(section) or READ_ONLY.match(section):
            continue
        if not name or name.startswith(TOOL_PREFIXES) or name == section:
            continue
        found.add((member, name))
    return found


def read_allow_list(path):
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) != 2:
                raise ValueError(f"{path}:{number}: expected '<source file> <symbol>'")
            allowed.add((parts[0], parts[1].strip()))
    return allowed


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--allow", required=True)
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args(argv)

    allowed = read_allow_list(args.allow)
    found = set()
    for archive in args.archives:
        run = subprocess.run([args.nm, "-f", "sysv", "-C", "--defined-only", archive],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(f"{args.nm} failed on {archive}:\n{run.stderr}")
            return 2
        found |= mutable_symbols(run.stdout)

    unlisted = sorted(found - allowed)
    for source, symbol in sorted(allowed - found):
        print(f"note: listed but not found (remove it when it is gone): {source} {symbol}")
    for source, symbol in unlisted:
        print(f"{source}: mutable global not on the allow-list: {symbol}")
    if unlisted:
        print(f"{len(unlisted)} mutable global(s) not on {args.allow}: put the state in its "
              "subsystem's record (with its reset), or list it there with the reason.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
