#!/usr/bin/env python3
"""Summarises the runs bench/ab_tricks.sh left in a folder: for each bench
row, each build's median, least and most over the rounds, and the load
averages the runs started at. The runs of the build with every trick that
stood beside a trick's runs are named "all@<trick>": each trick is judged
against those alone."""
import collections
import os
import re
import statistics
import sys

UNITS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
ROW = re.compile(r"^([A-Za-z_]\S*)\s+([\d.]+) (ns|us|ms|s)\s+[\d.]+ (?:ns|us|ms|s)\s+\d+")
RESULT = re.compile(r"^RESULT (.+?): ([\d.e+]+) (\S+)")
GOAL_MARK = re.compile(r"^GOAL |\s*\(ratio >= [\d.]+\)")

out = sys.argv[1]
figures = collections.defaultdict(lambda: collections.defaultdict(list))
loads = collections.defaultdict(list)
for name in sorted(os.listdir(out)):
    match = re.match(r"(bench_\w+)\.(.+)\.(\d+)\.txt$", name)
    if not match:
        continue
    bench, build, _ = match.groups()
    for line in open(os.path.join(out, name), errors="replace"):
        if line.startswith("LOAD "):
            loads[build].append(float(line.split()[1]))
            continue
        row = ROW.match(line)
        # A repeated row's spread and variation are no times to judge.
        if row and row.group(1).endswith(("_stddev", "_cv")):
            continue
        if row:
            figures[f"{bench} {row.group(1)} (ms)"][build].append(float(row.group(2)) * UNITS[row.group(3)])
            continue
        result = RESULT.match(line)
        # A goal's "(ratio >= R)" marks the row, not a ratio figure: kept.
        label = GOAL_MARK.sub("", result.group(1)) if result else ""
        if result and "ratio" not in label and " vs " not in label:
            figures[f"{bench} {label} ({result.group(3).rstrip(';')})"][build].append(float(result.group(2)))

for build, values in sorted(loads.items()):
    print(f"load at start, {build}: {min(values):.2f}..{max(values):.2f}")
for row in sorted(figures):
    print(row)
    for build, values in sorted(figures[row].items()):
        print(f"    {build:28s} median {statistics.median(values):10.4g}  min {min(values):10.4g}"
              f"  max {max(values):10.4g}  of {len(values)}")

# Each trick taken out against every trick in, run beside it ("all@trick"):
# the trick pays on a row where the build without it is slower by more than
# the spread (the larger of the two builds' least-to-most range): "GAIN";
# "apart" where the ranges do not overlap, the slowest run with the trick
# faster than the quickest without it.
print("\nGAINS of each trick (the build without it against all@trick):")
for row in sorted(figures):
    builds = figures[row]
    for build, values in sorted(builds.items()):
        if build.startswith("all"):
            continue
        on = builds.get(f"all@{build}")
        if not on:
            continue
        gain = statistics.median(values) - statistics.median(on)
        spread = max(max(on) - min(on), max(values) - min(values))
        # "apart": every run without the trick slower than every run with it.
        verdict = "GAIN" if gain > spread else "apart" if min(values) > max(on) else "none"
        print(f"  {verdict}  {build:22s} {row}: {gain:+.4g} against a spread of {spread:.4g}"
              f" (all {statistics.median(on):.4g} [{min(on):.4g}-{max(on):.4g}],"
              f" without {statistics.median(values):.4g} [{min(values):.4g}-{max(values):.4g}])")
