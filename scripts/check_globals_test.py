#!/usr/bin/env python3
"""Tests of scripts/check-globals.py: its reading of nm's output, and a run
over a small archive built with the toolchain (skipped without one)."""

import contextlib
import importlib.util
import io
import os
import shutil
import subprocess
import tempfile
import unittest

_spec = importlib.util.spec_from_file_location(
    "check_globals", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-globals.py"))
check_globals = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_globals)

# nm -f sysv -C output of one archive: a member with a mutable global, a
# constant table after relocation, a zero-filled static, code, and what the
# sanitizers and the exception tables add.
NM_OUTPUT = """
Symbols from libx.a[a.cpp.o]:

Name                  Value           Class        Type         Size             Line  Section

counter              |0000000000000000|   D  |            OBJECT|0000000000000004|     |.data
(anonymous namespace)::g_table|0000000000000000|   b  |            OBJECT|0000000000000008|     |.bss
kNames               |0000000000000000|   r  |            OBJECT|0000000000000010|     |.data.rel.ro.local
Run()                |0000000000000000|   T  |              FUNC|0000000000000010|     |.text
__odr_asan.counter   |0000000000000000|   B  |            OBJECT|0000000000000001|     |.bss
DW.ref.__gxx_personality_v0|0000000000000000|   V  |            OBJECT|0000000000000008|     |.data.rel.local.DW.ref.__gxx_personality_v0
tls_depth            |0000000000000000|   B  |               TLS|0000000000000004|     |.tbss

Symbols from libx.a[b.cpp.o]:

inline_cache         |0000000000000000|   u  |            OBJECT|0000000000000008|     |.bss._ZN12inline_cacheE
"""


class MutableSymbolsTest(unittest.TestCase):
    def test_writable_objects_are_found_by_member_and_name(self):
        self.assertEqual(check_globals.mutable_symbols(NM_OUTPUT), {
            ("a.cpp", "counter"),
            ("a.cpp", "(anonymous namespace)::g_table"),
            ("a.cpp", "tls_depth"),
            ("b.cpp", "inline_cache"),
        })

    def test_object_files_named_alone_are_read_by_their_source(self):
        output = ("\nSymbols from /b/CMakeFiles/Orvane.dir/main.cpp.o:\n\n"
                  "g_host               |0000000000000000|   b  |            OBJECT|0000000000000008|     |.bss\n")
        self.assertEqual(check_globals.mutable_symbols(output), {("main.cpp", "g_host")})

    def test_allow_list_reads_entries_and_skips_reasons(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("# why\na.cpp counter\n\nb.cpp guard variable for x()::y\n")
        self.assertEqual(check_globals.read_allow_list(f.name),
                         {("a.cpp", "counter"), ("b.cpp", "guard variable for x()::y")})
        os.unlink(f.name)

    def test_state_records_must_be_named_by_the_state(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("# What the file holds\n\n"
                    "# Records of the runner's state: each ends with its part\n"
                    "# (a reason may run over lines)\n"
                    "a.cpp g_Table\nb.cpp (anonymous namespace)::g_hidden\n"
                    "# Locks\nc.cpp g_lock\n")
        records = set()
        allowed = check_globals.read_allow_list(f.name, records)
        os.unlink(f.name)
        self.assertEqual(len(allowed), 3)
        self.assertEqual(records, {("a.cpp", "g_Table"), ("b.cpp", "(anonymous namespace)::g_hidden")})
        state = '{"g_Table", "data", [](StateEnd) {}},\n'
        self.assertEqual(check_globals.records_not_named(records, state),
                         [("b.cpp", "(anonymous namespace)::g_hidden")])
        self.assertEqual(check_globals.records_not_named(records, state + '{"g_other, g_hidden", "data"},'), [])


@unittest.skipUnless(shutil.which("c++") and shutil.which("ar") and shutil.which("nm"), "no toolchain")
class ArchiveTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        source = os.path.join(self.dir, "state.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write("int g_loose = 1;\n"
                    "static const char* const kNames[] = {\"a\", \"b\"};\n"
                    "const char* Name(int i) { return kNames[i]; }\n"
                    "namespace { int g_hidden; }\n"
                    "int* Hidden() { return &g_hidden; }\n")
        obj = os.path.join(self.dir, "state.cpp.o")
        subprocess.run(["c++", "-fPIC", "-c", source, "-o", obj], check=True)
        self.archive = os.path.join(self.dir, "libstate.a")
        subprocess.run(["ar", "rcs", self.archive, obj], check=True)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_check(self, allowed):
        allow = os.path.join(self.dir, "allowed.txt")
        with open(allow, "w", encoding="utf-8") as f:
            f.write("# reason\n" + "".join(line + "\n" for line in allowed))
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_globals.main(["--allow", allow, self.archive])
        return status, out.getvalue()

    def test_each_unlisted_global_is_named_and_fails_the_check(self):
        status, text = self.run_check([])
        self.assertEqual(status, 1)
        self.assertIn("state.cpp: mutable global not on the allow-list: g_loose", text)
        self.assertIn("(anonymous namespace)::g_hidden", text)
        self.assertNotIn("kNames", text)

    def test_listed_globals_pass(self):
        status, text = self.run_check(["state.cpp g_loose", "state.cpp (anonymous namespace)::g_hidden"])
        self.assertEqual(status, 0, text)

    def test_a_listed_symbol_that_is_gone_is_only_noted(self):
        status, text = self.run_check(["state.cpp g_loose", "state.cpp (anonymous namespace)::g_hidden",
                                       "state.cpp g_gone"])
        self.assertEqual(status, 0)
        self.assertIn("g_gone", text)


if __name__ == "__main__":
    unittest.main()
