#!/usr/bin/env python3
"""Lists the mutable objects of every program's code against an allow-list.

Mutable state lives in one record per subsystem with a reset (ARCHITECTURE.md,
"State records"); a new loose global must be a decision, not an accident.
This reads the defined symbols of each archive or object file (nm, demangled;
the runner's and the platform's archives, the hosts' and the store
provider's object files) that lie in a
writable data section (.data, .bss and the thread-local ones; not the
read-only-after-relocation .data.rel.ro) and fails, naming each one, when a
symbol is not on the allow-list.

The allow-list has one entry a line: the object file's source name and the
demangled symbol, separated by blanks. Lines starting with "#" give the
reason for the group of entries below them; blank lines are ignored.

Entries that no longer match any symbol are reported as a note only: build
types keep or drop a few function-local objects differently.

The entries under a reason line that starts with "# Records of the runner's
state" are the records the runner's state record lists, in its part, with how
each ends (run/runner_state.cpp). With --state FILE, each such record must be
named in FILE in a quoted entry name (the symbol's last name, in double
quotes, alone or among names separated by ", "): a record the state does not
list would survive an unload.

Usage: scripts/check-globals.py [--nm NM] --allow FILE [--state FILE] ARCHIVE-OR-OBJECT...
Exits 1 when a symbol is not on the list or a record is not named in the
state file, 2 when nm fails.
"""

import argparse
import re
import subprocess
import sys

WRITABLE = re.compile(r"^\.(bss|data|tbss|tdata)(\.|$)")
READ_ONLY = re.compile(r"^\.data\.rel\.ro(\.|$)")
# What the compiler and the sanitizers add beside our own objects.
# clang names its sanitizers' own data __unnamed_<n>.
TOOL_PREFIXES = ("__odr_asan", "__asan", "__ubsan", "__sancov", "__llvm", "__unnamed_", "DW.ref.", ".")
# clang gives a file's own global a numbered suffix ("name.0", which nm
# shows demangled as "name (.0)"), and llvm-nm shows the ABI tags of
# std::string's names; the allow-list names them without either.
CLANG_SUFFIX = re.compile(r" \(\.\d+\)$|\[abi:cxx11\]")
MEMBER = re.compile(r"^Symbols from .*\[(.*)\]:$")
# An object file named alone (a program's or a shared library's objects).
OBJECT = re.compile(r"^Symbols from (?:.*/)?([^/\[\]]+\.o):$")


def mutable_symbols(nm_output):
    """(object file source name, demangled symbol) of each writable object in
    nm's System V output of one archive."""
    found = set()
    member = None
    for line in nm_output.splitlines():
        m = MEMBER.match(line) or OBJECT.match(line)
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
        found.add((member, CLANG_SUFFIX.sub("", name)))
    return found


STATE_GROUP = "# Records of the runner's state"


def read_allow_list(path, records=None):
    """The allow-list's entries; the entries of the state records' group are
    also added to records when a set is given."""
    allowed = set()
    in_state_group = False
    after_reason = False
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line:
                after_reason = False
                continue
            if line.startswith("#"):
                # A reason's first line opens its group; the lines right
                # after it continue the reason.
                if not after_reason:
                    in_state_group = line.startswith(STATE_GROUP)
                after_reason = True
                continue
            after_reason = False
            parts = line.split(None, 1)
            if len(parts) != 2:
                raise ValueError(f"{path}:{number}: expected '<source file> <symbol>'")
            entry = (parts[0], parts[1].strip())
            allowed.add(entry)
            if in_state_group and records is not None:
                records.add(entry)
    return allowed


def records_not_named(records, state_text):
    """The state records whose last name is not a quoted name in the state
    file."""
    named = {name for quoted in re.findall(r'"([^"\\]+)"', state_text) for name in quoted.split(", ")}
    return sorted(entry for entry in records if entry[1].split("::")[-1] not in named)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--allow", required=True)
    parser.add_argument("--state", help="the file that names every state record")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args(argv)

    records = set()
    allowed = read_allow_list(args.allow, records)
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
    missing = []
    if args.state:
        with open(args.state, encoding="utf-8") as f:
            missing = records_not_named(records, f.read())
        for source, symbol in missing:
            print(f"{source}: state record not named in {args.state}: {symbol}")
        if missing:
            print(f"{len(missing)} state record(s) that no part of the runner's state ends: "
                  "add each to its part, with how it ends.")
    return 1 if unlisted or missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
