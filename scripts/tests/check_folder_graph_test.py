#!/usr/bin/env python3
"""The folder-graph check on small trees of its own."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "check-folder-graph"


class FolderGraphTest(unittest.TestCase):
    def check(self, files, exceptions=()):
        """Runs the check on a tree of the given files (path: the paths it includes)."""
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for path, includes in files.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text("".join(f'#include "{name}"\n' for name in includes))
            listed = root / "exceptions"
            listed.write_text("# known\n" + "".join(f"{cycle}\n" for cycle in exceptions))
            run = subprocess.run(
                [sys.executable, SCRIPT, "--root", root, "--exceptions", listed],
                capture_output=True, text=True, check=False)
            return run.returncode, run.stdout

    def test_arrows_one_way_pass(self):
        code, _ = self.check({
            "service/host/A.cpp": ["service/device/B.h", "platform/base/C.h"],
            "service/device/B.h": ["platform/base/C.h", "service/device/D.h"],
            "platform/base/C.h": [],
        })
        self.assertEqual(code, 0)

    def test_cycles_fail_and_are_named_from_their_least_folder(self):
        cases = [
            ("two folders", {"platform/ipc/A.cpp": ["platform/kernel/B.h"],
                             "platform/kernel/B.h": ["platform/ipc/C.h"]},
             ["platform/ipc -> platform/kernel"]),
            ("three folders, from a header in a subfolder",
             {"server/A.cpp": ["tray/B.h"], "tray/B.h": ["common/C.h"],
              "common/sub/C.h": ["server/D.h"]},
             ["common -> server -> tray"]),
            ("two cycles through one folder",
             {"service/menu/A.h": ["service/device/B.h", "service/host/C.h"],
              "service/device/B.h": ["service/menu/D.h"],
              "service/host/C.h": ["service/menu/E.h"]},
             ["service/device -> service/menu", "service/host -> service/menu"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, output = self.check(files)
                self.assertEqual(code, 1)
                self.assertEqual(
                    sorted(line for line in output.splitlines() if line.startswith("folder cycle")),
                    [f"folder cycle: {cycle}" for cycle in expected])

    def test_a_folders_tests_bench_and_fuzz_may_include_upwards(self):
        files = {"platform/kernel/A.h": [], "platform/ipc/B.h": ["platform/kernel/A.h"]}
        for apart in ("tests", "bench", "fuzz"):
            with self.subTest(apart):
                code, _ = self.check({**files, f"platform/kernel/{apart}/T.cpp": ["platform/ipc/B.h"]})
                self.assertEqual(code, 0)

    def test_a_listed_cycle_passes_and_a_listed_cycle_that_went_fails(self):
        cycle = {"server/A.cpp": ["service/session/B.h"], "service/session/B.h": ["server/C.h"]}
        self.assertEqual(self.check(cycle, ["server -> service/session"])[0], 0)
        code, output = self.check({"server/A.cpp": ["service/session/B.h"]},
                                  ["server -> service/session"])
        self.assertEqual(code, 1)
        self.assertIn("no longer found", output)


if __name__ == "__main__":
    unittest.main()
