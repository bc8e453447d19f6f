#!/usr/bin/env python3
"""Tests of scripts/check-layers.py on small source trees and archives of its own."""

import importlib.util
import os
import shutil
import subprocess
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
        self.addCleanup(shutil.rmtree, root, True)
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
            ("runner/foundation/a.cpp", '#include "runner/run/b.h"\n', "runner/foundation/a.cpp:1"),
            ("runner/foundation/a.cpp", '// x\n#include "game/game_module.h"\n', "runner/foundation/a.cpp:2"),
            ("runner/foundation/a.cpp", '#include "orvane/main.h"\n', "runner/foundation/a.cpp:1"),
            ("runner/foundation/a.cpp", '#include "platform/shell/headless/headless_shell.h"\n',
             "runner/foundation/a.cpp:1"),
            ("platform/shell/a.cpp", '#include "runner/foundation/rvalue.h"\n', "platform/shell/a.cpp:1"),
            ("tools/gamedata/a.cpp", '#include "runner/gamefile/game_data.h"\n', "tools/gamedata/a.cpp:1"),
            ("runner/run/a.cpp", '#include "orvane/main.h"\n', "runner/run/a.cpp:1"),
            ("runner/run/a.cpp", '#include "game/game_module.h"\n', "runner/run/a.cpp:1"),
            ("runner/run/a.cpp", '#include "platform/threads/posix/clock.h"\n', "runner/run/a.cpp:1"),
            ("orvane/main.cpp", '#include "game/tables.h"\n', "orvane/main.cpp:1"),
            ("orvane/shell/store.cpp", '#include "runner/builtins/iap/iap_layer.h"\n', "orvane/shell/store.cpp:1"),
            ("pellory/a.cpp", '#include "runner/builtins/device/script_call_queue.h"\n', "pellory/a.cpp:1"),
            ("game/module.cpp", '#include "runner/gamefile/compiled_code.h"\n', "game/module.cpp:1"),
        ]
        for source, text, where in cases:
            with self.subTest(source=source, text=text):
                edges = self.edges({source: text})
                self.assertEqual(len(edges), 1, edges)
                self.assertTrue(edges[0].startswith(where + ": includes "), edges[0])

    def test_an_include_up_the_runner_order_or_across_builtin_families_is_a_back_edge(self):
        # (including file, included file, back edge?)
        cases = [
            ("runner/objects/a.cpp", "runner/world/b.h", True),
            ("runner/graphics/d3d/a.cpp", "runner/render/b.h", True),
            ("runner/particles/a.cpp", "runner/physics/b.h", True),
            ("runner/session/a.cpp", "runner/builtins/game/b.h", True),
            ("runner/builtins/game/a.cpp", "runner/builtins/graphic/b.h", True),
            ("runner/builtins/game/a.cpp", "runner/run/b.h", True),
            ("runner/net/a.cpp", "runner/debugger/b.h", True),
            ("runner/probes/a.cpp", "runner/data/b.h", True),
            ("runner/http/a.cpp", "runner/probes/b.h", True),
            ("runner/world/a.cpp", "runner/objects/b.h", False),
            ("runner/physics/a.cpp", "runner/particles/b.h", False),
            ("runner/render/a.cpp", "runner/graphics/d3d/b.h", False),
            ("runner/builtins/game/a.cpp", "runner/builtins/game/b.h", False),
            ("runner/builtins/layer/a.cpp", "runner/session/b.h", False),
            ("runner/run/a.cpp", "runner/builtins/data/b.h", False),
            ("runner/debugger/a.cpp", "runner/net/b.h", False),
            ("runner/data/a.cpp", "runner/http/b.h", False),
            ("runner/interpreter/a.cpp", "runner/probes/b.h", False),
            ("runner/builtins/network/a.cpp", "runner/net/b.h", False),
        ]
        for source, target, back in cases:
            with self.subTest(source=source, target=target):
                edges = self.edges({source: f'#include "{target}"\n'})
                self.assertEqual(len(edges), 1 if back else 0, edges)
                if back:
                    self.assertTrue(edges[0].startswith(f"{source}:1: includes {target} "), edges[0])

    def test_a_runner_folder_outside_the_order_is_reported(self):
        edges = self.edges({"runner/misc/a.cpp": '#include "runner/foundation/b.h"\n'})
        self.assertEqual(len(edges), 1, edges)
        self.assertIn("runner/misc/ is not a folder of RUNNER_ORDER", edges[0])

    def test_includes_along_the_layers_pass(self):
        files = {
            "runner/foundation/a.cpp": '#include "runner/foundation/b.h"\n#include "platform/shell/shell_services.h"\n'
                                       '#include <vector>\n',
            "runner/run/a.cpp": '#include "runner/foundation/b.h"\n#include "runner/data/c.h"\n'
                                '#include "game/compiled_code_info.h"\n#include "platform/storage/storage.h"\n',
            "platform/shell/headless/a.cpp": '#include "platform/shell/shell_services.h"\n',
            "orvane/main.cpp": '#include "runner/run/startup.h"\n#include "platform/shell/headless/headless_shell.h"\n',
            "tools/gamedata/a.cpp": '#include "tools/gamedata/b.h"\n',
        }
        self.assertEqual(self.edges(files), [])

    def test_a_relative_include_counts_where_it_lands(self):
        files = {
            "runner/world/b.h": "",
            "runner/objects/a.cpp": '#include "../world/b.h"\n',
        }
        edges = self.edges(files)
        self.assertEqual(len(edges), 1, edges)
        self.assertIn("includes runner/world/b.h", edges[0])

    def test_the_command_fails_only_on_a_back_edge(self):
        clean = self.tree({"runner/world/a.cpp": '#include "runner/objects/b.h"\n'})
        self.assertEqual(check_layers.main(["check-layers", clean]), 0)
        broken = self.tree({"runner/objects/a.cpp": '#include "runner/world/b.h"\n'})
        self.assertEqual(check_layers.main(["check-layers", broken]), 1)


class LinkCheckTest(unittest.TestCase):
    """The link check on archives built here from two small sources: a
    function of one folder called from another through a declaration written
    by hand, which no #include line shows."""

    @classmethod
    def setUpClass(cls):
        cls.cxx = shutil.which("c++") or shutil.which("g++")
        cls.ar = shutil.which("ar")
        if cls.cxx is None or cls.ar is None or shutil.which("nm") is None:
            raise unittest.SkipTest("no compiler, ar or nm")

    def archive(self, folder, source):
        """librunner_<folder>.a holding one object made from source."""
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work, True)
        name = folder.replace("/", "_")
        cpp, obj = os.path.join(work, name + ".cpp"), os.path.join(work, name + ".o")
        with open(cpp, "w", encoding="utf-8") as out:
            out.write(source)
        subprocess.run([self.cxx, "-c", "-o", obj, cpp], check=True)
        archive = os.path.join(work, f"librunner_{name}.a")
        subprocess.run([self.ar, "rcs", archive, obj], check=True)
        return archive

    def test_a_call_up_the_order_fails_and_a_call_down_passes(self):
        clean_tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, clean_tree, True)
        world = self.archive("world", "void Objects_Tick();\nvoid World_Step() { Objects_Tick(); }\n")
        objects = self.archive("objects", "void World_Step();\nvoid Objects_Tick() {}\n"
                                          "void Objects_Move() { World_Step(); }\n")
        edges = check_layers.link_back_edges([objects, world])
        self.assertEqual(len(edges), 1, edges)
        self.assertTrue(edges[0].startswith("librunner_objects.a: calls World_Step(), defined in runner/world/"),
                        edges[0])
        self.assertEqual(check_layers.main(["check-layers", clean_tree, "--link", objects, world]), 1)

        down = self.archive("objects", "void Objects_Tick() {}\n")
        self.assertEqual(check_layers.link_back_edges([down, world]), [])
        self.assertEqual(check_layers.main(["check-layers", clean_tree, "--link", down, world]), 0)

    def test_a_call_between_builtin_families_fails(self):
        game = self.archive("builtins/game", "void F_Colour();\nvoid F_Action() { F_Colour(); }\n")
        graphic = self.archive("builtins/graphic", "void F_Colour() {}\n")
        edges = check_layers.link_back_edges([game, graphic])
        self.assertEqual(len(edges), 1, edges)
        self.assertIn("defined in runner/builtins/graphic/", edges[0])

    def test_a_name_defined_below_as_well_passes(self):
        # An inline function or template instance that both folders emit.
        objects = self.archive("objects", "inline int Shared() { return 1; }\nint Objects_Use() { return Shared(); }\n"
                                          "int World_Only();\n")
        world = self.archive("world", "inline int Shared() { return 1; }\nint World_Use() { return Shared(); }\n")
        self.assertEqual(check_layers.link_back_edges([objects, world]), [])

    def objects(self, sources):
        """Object files of one library, at <work>/runner.dir/<folder>/<name>.o
        as CMake lays them out, made from {folder/name: source}."""
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work, True)
        paths = []
        for name, source in sources.items():
            cpp = os.path.join(work, name.replace("/", "_") + ".cpp")
            with open(cpp, "w", encoding="utf-8") as out:
                out.write(source)
            # CMake names them <target>.dir/./<folder>/... .
            obj = os.path.join(work, "runner.dir", ".", name + ".cpp.o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            subprocess.run([self.cxx, "-c", "-o", obj, cpp], check=True)
            paths.append(obj)
        return paths

    def test_the_objects_of_one_library_are_checked_by_folder(self):
        clean_tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, clean_tree, True)
        objects = self.objects({
            "world/step": "void Objects_Tick();\nvoid World_Step() { Objects_Tick(); }\n",
            "objects/tick": "void World_Step();\nvoid Objects_Tick() {}\nvoid Objects_Move() { World_Step(); }\n",
            "builtins/game/action": "void F_Colour();\nvoid F_Action() { F_Colour(); }\n",
            "builtins/graphic/colour": "void F_Colour() {}\n",
            # A source generated into the build tree belongs to no folder.
            "generated/pack": "void World_Step();\nvoid Pack() { World_Step(); }\n",
        })
        edges = check_layers.link_back_edges([], objects=objects)
        self.assertEqual(len(edges), 2, edges)
        self.assertTrue(edges[0].startswith("runner/builtins/game/: calls F_Colour(), defined in "
                                            "runner/builtins/graphic/"), edges[0])
        self.assertTrue(edges[1].startswith("runner/objects/: calls World_Step(), defined in runner/world/"),
                        edges[1])
        # CMake hands the list as one argument separated by ';'.
        self.assertEqual(check_layers.main(["check-layers", clean_tree, "--link-objects", ";".join(objects)]), 1)
        down = [path for path in objects if "/objects/" not in path and "/builtins/game/" not in path]
        self.assertEqual(check_layers.main(["check-layers", clean_tree, "--link-objects", ";".join(down)]), 0)

    def test_an_archive_of_no_runner_folder_is_refused(self):
        other = os.path.join(tempfile.mkdtemp(), "libgamedata.a")
        with self.assertRaises(ValueError):
            check_layers.link_back_edges([other])


if __name__ == "__main__":
    unittest.main()
