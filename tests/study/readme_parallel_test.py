#!/usr/bin/env python3
"""The README's sweep with GNU parallel, run as written.

    readme_parallel_test.py KELO SOURCE_DIR

Takes the shell block that follows the README's marker for this test, runs it with bash in a
temporary directory that holds docs/examples/flow.json, with KELO first on PATH as `kelo`
(the README writes `kelo` for build/app/kelo), and checks what it made: every run's exit
status in the job log, one report per line of the parameters, and a summary with one group of
five runs per arrival gap whose returns a minute fall as the gap grows.
"""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = "<!-- The block below is run as written by tests/study/readme_parallel_test.py. -->"


def readme_block(source_dir):
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        text = f.read()
    found = re.search(re.escape(MARKER) + r"\n```sh\n(.*?)\n```", text, re.S)
    if not found:
        sys.exit("FAIL: no shell block after the marker in README.md")
    return found.group(1)


def main():
    kelo, source_dir = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    if shutil.which("parallel") is None:
        sys.exit("FAIL: GNU parallel is missing: run tools/setup.sh")
    commands = readme_block(source_dir)
    with tempfile.TemporaryDirectory(prefix="kelo-parallel-") as work:
        os.makedirs(os.path.join(work, "docs", "examples"))
        shutil.copy(os.path.join(source_dir, "docs", "examples", "flow.json"), os.path.join(work, "docs", "examples"))
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        os.symlink(kelo, os.path.join(bin_dir, "kelo"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), HOME=work)
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", commands], cwd=work, env=env,
                              capture_output=True, text=True, timeout=110, check=False)
        failures = []
        if done.returncode != 0:
            failures.append("the commands exited %d: %s" % (done.returncode, done.stderr))

        with open(os.path.join(work, "sweep", "parameters.csv"), encoding="utf-8") as f:
            lines = list(csv.reader(f))[1:]
        with open(os.path.join(work, "sweep", "runs.log"), encoding="utf-8") as f:
            log = list(csv.DictReader(f, delimiter="\t"))
        if len(log) != len(lines) or any(row["Exitval"] != "0" for row in log):
            failures.append("job log: %s" % [(row["Seq"], row["Exitval"]) for row in log])
        for number, (seed, every) in enumerate(lines, start=1):
            with open(os.path.join(work, "sweep", "reports", "run-%d.json" % number), encoding="utf-8") as f:
                report = json.load(f)
            if (report["seed"], report["overrides"]) != (int(seed), {"sources[1].every": int(every)}):
                failures.append("run %d: seed %s, overrides %s" % (number, report["seed"], report["overrides"]))

        with open(os.path.join(work, "sweep", "summary.csv"), encoding="utf-8") as f:
            rows = [row for row in csv.DictReader(f) if row["figure"] == "sinks[restock].throughput_per_minute"]
        by_gap = {int(row["sources[1].every"]): row for row in rows}
        if sorted(by_gap) != [5, 10, 20] or any(row["runs"] != "5" for row in rows):
            failures.append("summary rows: %s" % rows)
        else:
            means = [float(by_gap[gap]["mean"]) for gap in (5, 10, 20)]
            if not means[0] > means[1] > means[2]:
                failures.append("returns a minute do not fall as the gap grows: %s" % means)
            for row in rows:
                if not float(row["ci95_low"]) < float(row["mean"]) < float(row["ci95_high"]):
                    failures.append("interval: %s" % row)
        for failure in failures:
            print("FAIL:", failure)
        if failures:
            sys.exit(1)
    print("README sweep with GNU parallel: 15 runs, 3 groups")


if __name__ == "__main__":
    main()
