#!/usr/bin/env python3
"""Tests of scripts/check-layers.py on small source trees of its own."""

import importlib.util
import os
import tempfile
import unittest

_spec = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers.py"))
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)


class CheckLayersTest(unittest.TestCase):
    def tree(self, files):
        """A source tree of the given files (path -> text)."""
        root = tempfile.mkdtemp()
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        return root

    def edges(self, files):
        return check_layers.back_edges(self.tree(files))

    def test_each_rule_reports_its_back_edge_with_file_and_line(self):
        cases = [
            ("runner/foundation/a.cpp", '#include "runner/core/b.h"\n', "runner/foundation/a.cpp:1"),
            ("runner/foundation/a.cpp", '// x\n#include "game/game_module.h"\n', "runner/foundation/a.cpp:2"),
            ("runner/foundation/a.cpp", '#include "orvane/main.h"\n', "runner/foundation/a.cpp:1"),
            ("runner/foundation/a.cpp", '#include "platform/shell/headless/headless_shell.h"\n',
             "runner/foundation/a.cpp:1"),
            ("platform/shell/a.cpp", '#include "runner/foundation/rvalue.h"\n', "platform/shell/a.cpp:1"),
            ("tools/gamedata/a.cpp", '#include "runner/gamefile/game_data.h"\n', "tools/gamedata/a.cpp:1"),
            ("runner/core/a.cpp", '#include "orvane/main.h"\n', "runner/core/a.cpp:1"),
            ("runner/core/a.cpp", '#include "game/game_module.h"\n', "runner/core/a.cpp:1"),
            ("runner/core/a.cpp", '#include "platform/threads/posix/clock.h"\n', "runner/core/a.cpp:1"),
            ("orvane/main.cpp", '#include "game/tables.h"\n', "orvane/main.cpp:1"),
            ("game/module.cpp", '#include "runner/gamefile/compiled_code.h"\n', "game/module.cpp:1"),
        ]
        for source, text, where in cases:
            with self.subTest(source=source, text=text):
                edges = self.edges({source: text})
                self.assertEqual(len(edges), 1, edges)
                self.assertTrue(edges[0].startswith(where + ": includes "), edges[0])

    def test_includes_along_the_layers_pass(self):
        files = {
            "runner/foundation/a.cpp": '#include "runner/foundation/b.h"\n#include "platform/shell/shell_services.h"\n'
                                       '#include <vector>\n',
            "runner/core/a.cpp": '#include "runner/foundation/b.h"\n#include "runner/data/c.h"\n'
                                 '#include "game/compiled_code_info.h"\n#include "platform/storage/storage.h"\n',
            "platform/shell/headless/a.cpp": '#include "platform/shell/shell_services.h"\n',
            "orvane/main.cpp": '#include "runner/run/startup.h"\n#include "platform/shell/headless/headless_shell.h"\n',
            "tools/gamedata/a.cpp": '#include "tools/gamedata/b.h"\n',
        }
        self.assertEqual(self.edges(files), [])

    def test_a_relative_include_counts_where_it_lands(self):
        files = {
            "runner/core/b.h": "",
            "runner/foundation/a.cpp": '#include "../core/b.h"\n',
        }
        edges = self.edges(files)
        self.assertEqual(len(edges), 1, edges)
        self.assertIn("includes runner/core/b.h", edges[0])

    def test_the_command_fails_only_on_a_back_edge(self):
        clean = self.tree({"runner/foundation/a.cpp": '#include "runner/foundation/b.h"\n'})
        self.assertEqual(check_layers.main(["check-layers", clean]), 0)
        broken = self.tree({"runner/foundation/a.cpp": '#include "runner/core/b.h"\n'})
        self.assertEqual(check_layers.main(["check-layers", broken]), 1)


if __name__ == "__main__":
    unittest.main()
