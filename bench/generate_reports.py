#!/usr/bin/env python3
"""Writes N reports made from one real report, to measure what --summarize costs.

    generate_reports.py TEMPLATE N DIRECTORY [GROUPS]

TEMPLATE is a report kelo --run wrote. Report i gets seed i, one of GROUPS values of an
override (sources[0].every: 1, 2, ..., GROUPS), and every figure scaled by a random factor
between 0.9 and 1.1, so the summary has real arithmetic to do. The per-basket list is kept as
it is: it is what makes a report large, and --summarize reads past it.
"""
import json
import os
import random
import sys

KEPT = {"report_version", "kelo_version", "layout", "overrides", "seed", "all_on", "tick_ms", "ticks",
        "simulated_seconds", "warmup_seconds", "measured_seconds", "baskets", "wall_seconds", "real_time_factor"}


def jitter(value, rng):
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return value * rng.uniform(0.9, 1.1)
    if isinstance(value, list):
        return [jitter(v, rng) for v in value]
    if isinstance(value, dict):
        return {k: (v if k == "name" else jitter(v, rng)) for k, v in value.items()}
    return value


def main():
    template_path, count, directory = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    groups = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    with open(template_path, encoding="utf-8") as f:
        template = json.load(f)
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(1)
    for i in range(1, count + 1):
        report = {k: (v if k in KEPT else jitter(v, rng)) for k, v in template.items()}
        report["seed"] = i
        report["overrides"] = {"sources[0].every": 1 + i % groups}
        with open(os.path.join(directory, "run-%d.json" % i), "w", encoding="utf-8") as f:
            json.dump(report, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
