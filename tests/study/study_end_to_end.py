#!/usr/bin/env python3
"""Studies with the real program: --set, the report's identity, determinism, --summarize.

    study_end_to_end.py KELO SOURCE_DIR
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KELO = None
SOURCE_DIR = None
RUN_SPECIFIC = ("wall_seconds", "real_time_factor")


def kelo(*args, cwd=None):
    env = dict(os.environ, DISPLAY="")
    done = subprocess.run([KELO, *args], cwd=cwd, env=env, capture_output=True, timeout=100, check=False)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


class StudyTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelo-study-")
        self.layout = os.path.join(self.dir, "flow.json")
        shutil.copy(os.path.join(SOURCE_DIR, "docs", "examples", "flow.json"), self.layout)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_report(self, *options):
        status, out, err = kelo("--run", "300", "--warmup", "30", "--report", "-", *options, self.layout)
        self.assertEqual(status, 0, err)
        return json.loads(out)

    def test_same_layout_overrides_and_seed_give_the_same_report_in_another_process(self):
        options = ("--seed", "4", "--set", "sources[1].every=3.5", "--set", "ssx[0].speed=1.5")
        first, second = self.run_report(*options), self.run_report(*options)
        self.assertGreater(first["sources"][1]["arrivals"], 0)
        for report in (first, second):
            for key in RUN_SPECIFIC:
                del report[key]
        self.assertEqual(first, second)
        # The seed and the overrides do change the run, and the report says so.
        other = self.run_report("--seed", "5", "--set", "sources[1].every=3.5", "--set", "ssx[0].speed=1.5")
        self.assertNotEqual((other["seed"], other["sinks"]), (first["seed"], first["sinks"]))
        self.assertEqual(first["overrides"], {"sources[1].every": 3.5, "ssx[0].speed": 1.5})
        with open(self.layout, "rb") as f:
            self.assertEqual(first["layout"]["sha256"], hashlib.sha256(f.read()).hexdigest())

    def test_an_override_that_names_nothing_or_a_wrong_value_is_exit_1_at_the_option(self):
        for option, said in (("sources[1].evry=3", "--set sources[1].evry=3: error: sources[1].evry: no such key"),
                             ("ssx[9].speed=1", "--set ssx[9].speed=1: error: ssx[9]: no such entry"),
                             ("ssx[0].speed=fast", '--set ssx[0].speed=fast: error: ssx[0].speed: expected a number')):
            for mode in (("--check",), ("--run", "1", "--report", os.path.join(self.dir, "r.json"))):
                status, _, err = kelo(*mode, "--set", option, self.layout)
                self.assertEqual(status, 1, err)
                self.assertIn(said, err)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "r.json")))

    def test_a_malformed_option_is_exit_2(self):
        for option in ("ssx[0].speed", "ssx[0]speed=1", 'window.area={"x": 1'):
            status, _, err = kelo("--check", "--set", option, self.layout)
            self.assertEqual(status, 2, err)
            self.assertIn("Try 'kelo --help'", err)

    def test_summarize_groups_by_overrides_and_skips_what_is_no_report_with_exit_1(self):
        reports = os.path.join(self.dir, "reports")
        os.mkdir(reports)
        for every in (4, 8):
            for seed in (1, 2, 3):
                status, _, err = kelo("--run", "120", "--seed", str(seed), "--set", "sources[1].every=%d" % every,
                                      "--report", os.path.join(reports, "r-%d-%d.json" % (every, seed)), self.layout)
                self.assertEqual(status, 0, err)
        status, out, err = kelo("--summarize", reports)
        self.assertEqual((status, err), (0, ""))
        summary = json.loads(out)
        self.assertEqual(sorted((g["overrides"]["sources[1].every"], g["runs"]) for g in summary["groups"]),
                         [(4, 3), (8, 3)])
        # Not reports: named with their reason, the rest summarised, exit 1.
        with open(os.path.join(reports, "notes.json"), "w") as f:
            f.write("{\"todo\": 1}")
        with open(os.path.join(reports, "old.json"), "w") as f:
            f.write("{\"ticks\": 1, \"lines\": []}")
        status, out, err = kelo("--summarize", "--csv", reports, os.path.join(self.dir, "missing.json"))
        self.assertEqual(status, 1)
        self.assertIn("notes.json: skipped: not a Kelo report", err)
        self.assertIn("old.json: skipped: a report of an older Kelo", err)
        self.assertIn("missing.json: skipped: no such file", err)
        rows = out.splitlines()
        self.assertTrue(rows[0].startswith("layout,layout_sha256,kelo_version,"))
        self.assertGreater(len(rows), 2)
        # The same run twice in one group is warned about.
        shutil.copy(os.path.join(reports, "r-4-1.json"), os.path.join(reports, "r-4-1-again.json"))
        os.remove(os.path.join(reports, "notes.json"))
        os.remove(os.path.join(reports, "old.json"))
        status, _, err = kelo("--summarize", reports)
        self.assertEqual(status, 0)
        self.assertIn("seed 1 appears in more than one report", err)


if __name__ == "__main__":
    KELO, SOURCE_DIR = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]])
