#!/usr/bin/env python3
"""The chain that ends once its results have settled against a chain ten times
as long, for docs/validation.md (section 16).

    tools/validate/chain_length.py VELIX SCRATCH [BLADDER57]
    tools/validate/chain_length.py --burn-in VELIX SCRATCH [BLADDER57]

For each case it runs `velix run` with its default chain, reads how long the
chain ran, runs the same analysis with another seed and ten times as many
sampling iterations, and compares every contrast table of the two: the share
of probes whose posterior means differ by more than 0.2 and 0.3 posterior SDs
(a settled mean has a Monte Carlo error below 0.1 SD, a ten times longer
chain about a third of that), the 99th percentile of that difference, and the
probes that one run lists (column `listed`) and the other does not. Prints one
Markdown table. BLADDER57, a folder written by
`Rscript tools/validate/plasmode_export.R bladder57 BLADDER57`, adds the 57
bladder arrays with their outcome and a batch partly confounded with it.

With --burn-in it judges the shortest burn-in instead: each case's chain of
25, 50 and 100 burn-in and 500 sampling iterations against one of 1000 and
5000 with another seed, in the same columns.
"""
import csv
import os
import re
import subprocess
import sys
import time


def run(velix, args, out):
    start = time.monotonic()
    done = subprocess.run([velix, "run", *args, "--out", out, "--force", "--threads", "4"],
                          capture_output=True, text=True, check=True)
    return done.stdout, time.monotonic() - start


def tables(folder):
    result = {}
    for name in sorted(os.listdir(os.path.join(folder, "tables"))):
        if "_vs_" not in name:
            continue
        with open(os.path.join(folder, "tables", name), newline="") as file:
            result[name] = {row["id"]: row for row in csv.DictReader(file, delimiter="\t")}
    return result


def compare(short, long):
    rows = []
    for name, a in short.items():
        b = long[name]
        gaps = sorted(abs(float(a[i]["mean"]) - float(b[i]["mean"])) / float(b[i]["sd"]) for i in a)
        over2 = sum(g > 0.2 for g in gaps) / len(gaps)
        over3 = sum(g > 0.3 for g in gaps) / len(gaps)
        p99 = gaps[int(0.99 * (len(gaps) - 1))]
        listed_a = {i for i in a if a[i]["listed"] == "1"}
        listed_b = {i for i in b if b[i]["listed"] == "1"}
        rows.append((name, len(listed_a), len(listed_b), len(listed_a ^ listed_b), over2, over3, p99))
    return rows


def burn_in_study(velix, scratch, cases):
    print("| case | burn-in | table | listed | listed, long | differ | mean off by > 0.2 SD | > 0.3 SD | "
          "99th percentile, SD |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, folder, effects, _ in cases:
        files = ["--expr", os.path.join(folder, "expression.tsv"), "--samples", os.path.join(folder, "samples.tsv")]
        long_out = os.path.join(scratch, "long")
        run(velix, files + effects + ["--seed", "11", "--burn-in", "1000", "--sampling", "5000"], long_out)
        for burn_in in (25, 50, 100):
            short_out = os.path.join(scratch, "short")
            run(velix, files + effects + ["--seed", "21", "--burn-in", str(burn_in), "--sampling", "500"], short_out)
            for name, listed, listed_long, differ, over2, over3, p99 in compare(tables(short_out), tables(long_out)):
                print(f"| {label} | {burn_in} | {name} | {listed} | {listed_long} | {differ} | {100 * over2:.2f}% | "
                      f"{100 * over3:.2f}% | {p99:.3f} |")


def main():
    study_burn_in = sys.argv[1] == "--burn-in"
    if study_burn_in:
        del sys.argv[1]
    velix, scratch = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(os.path.dirname(here))
    os.makedirs(scratch, exist_ok=True)
    cases = [("example, 1980 x 12", os.path.join(top, "examples/matrix"),
              ["--effect", "treatment=drugA,drugB,control", "--effect", "batch"], None)]
    for probes, arrays in ((12625, 79), (12000, 8)):
        folder = os.path.join(scratch, f"two_groups_{probes}x{arrays}")
        subprocess.run([sys.executable, os.path.join(top, "bench/matrix_case.py"), folder, str(probes), str(arrays)],
                       check=True)
        cases.append((f"two groups, {probes} x {arrays}", folder, ["--effect", "group"], None))
    if len(sys.argv) > 3:
        cases.append(("bladder, 22283 x 57, with batch", sys.argv[3], ["--effect", "outcome", "--nuisance", "batch"],
                      None))
    if study_burn_in:
        return burn_in_study(velix, scratch, cases)
    print("| case | chain that settled | its time, s | 10x longer, s | table | listed | listed, 10x | "
          "differ | mean off by > 0.2 SD | > 0.3 SD | 99th percentile, SD |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for label, folder, effects, _ in cases:
        files = ["--expr", os.path.join(folder, "expression.tsv"), "--samples", os.path.join(folder, "samples.tsv")]
        out, seconds = run(velix, files + effects + ["--seed", "11"], os.path.join(scratch, "settled"))
        match = re.search(r"the chain ran (\d+) burn-in and (\d+) sampling iterations", out)
        burn_in, sampling = int(match.group(1)), int(match.group(2))
        _, long_seconds = run(velix, files + effects + ["--seed", "12", "--burn-in", str(burn_in), "--sampling",
                                                        str(10 * sampling)], os.path.join(scratch, "long"))
        for name, listed, listed_long, differ, over2, over3, p99 in compare(
                tables(os.path.join(scratch, "settled")), tables(os.path.join(scratch, "long"))):
            print(f"| {label} | {burn_in} + {sampling} | {seconds:.1f} | {long_seconds:.1f} | {name} | {listed} | "
                  f"{listed_long} | {differ} | {100 * over2:.2f}% | {100 * over3:.2f}% | {p99:.3f} |")


main()
