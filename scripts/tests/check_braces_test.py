#!/usr/bin/env python3
"""The brace check on small sources of its own: what it must list and what it must pass over."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "check-braces"


def listed_lines(source):
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "a.cpp"
        path.write_text(source)
        run = subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True,
                             check=False)
        lines = [int(line.split(":")[1]) for line in run.stdout.splitlines()]
        assert (run.returncode != 0) == bool(lines), run
        return lines


class BraceCheckTest(unittest.TestCase):
    def test_bodies_without_braces_are_listed_by_line(self):
        cases = [
            ("if", "if (a) return;\n", [1]),
            ("condition over lines", "if (a &&\n    b)\n  f();\n", [1]),
            ("for", "for (int i = 0; i < n; ++i) f(i);\n", [1]),
            ("while", "while (f()) g();\n", [1]),
            ("else", "if (a) {\n} else g();\n", [2]),
            ("if constexpr", "if constexpr (A) return;\n", [1]),
            ("nested parentheses", "if (f((a), b)) g();\n", [1]),
            ("after an attribute", "if (a) [[likely]] f();\n", [1]),
        ]
        for name, source, lines in cases:
            with self.subTest(name):
                self.assertEqual(listed_lines(source), lines)

    def test_braced_bodies_and_lookalikes_pass(self):
        cases = [
            ("braced", "if (a) {\n  f();\n} else if (b) {\n} else {\n}\n"),
            ("attribute", "if (a) [[unlikely]] {\n  f();\n}\n"),
            ("do while", "do {\n  f();\n} while (a);\n"),
            ("comments", "// if (a) f();\n/* while (b) g(); */\n"),
            ("strings", "auto s = \"if (a) f();\";\nauto c = 'i';\n"),
            ("raw string", "auto s = R\"x(if (a) f();)x\";\n"),
            ("preprocessor", "#if A\n#define B if (a) f()\n#endif\n"),
            ("words that hold keywords", "void iffy(); notif (a) f();\n"),
        ]
        for name, source in cases:
            with self.subTest(name):
                self.assertEqual(listed_lines(source), [])


if __name__ == "__main__":
    unittest.main()
