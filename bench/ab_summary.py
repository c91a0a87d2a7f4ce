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
# A row timed beside its yardstick in the same process: "; limit Y unit".
LIMIT = re.compile(r"; limit ([\d.e+]+) (\S+)")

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
            unit = result.group(3).rstrip(";")
            figures[f"{bench} {label} ({unit})"][build].append(float(result.group(2)))
            # The row in its yardstick's times as well: a run the machine
            # slowed as a whole moves both, and this figure much less.
            limit = LIMIT.search(line)
            if limit and limit.group(2).rstrip(";") == unit and float(limit.group(1)) > 0:
                figures[f"{bench} {label} (times its yardstick)"][build].append(
                    float(result.group(2)) / float(limit.group(1)))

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
print("\nGAINS of each trick (the build without it against all@trick; an other build against all@<its folder>):")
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
        # "LOSS" and "behind" the same the other way: the build with every
        # trick the slower one (a trick that costs, or the code as it stands
        # slower than another build beside it, such as the code before).
        if gain > spread:
            verdict = "GAIN"
        elif min(values) > max(on):
            verdict = "apart"
        elif -gain > spread:
            verdict = "LOSS"
        elif min(on) > max(values):
            verdict = "behind"
        else:
            verdict = "none"
        print(f"  {verdict}  {build:22s} {row}: {gain:+.4g} against a spread of {spread:.4g}"
              f" (all {statistics.median(on):.4g} [{min(on):.4g}-{max(on):.4g}],"
              f" without {statistics.median(values):.4g} [{min(values):.4g}-{max(values):.4g}])")
