#!/usr/bin/env python3
"""Writes a two-group expression matrix and its sample sheet for timing whole runs.

    bench/matrix_case.py DIR PROBES ARRAYS [SEED]

DIR/expression.tsv holds PROBES probes on ARRAYS arrays (log2 values around
probe means of 4 to 12, SD 0.1 to 0.5), the first half of the arrays in group
A and the rest in B; 10% of the probes differ between them by 1 log2.
DIR/samples.tsv names each array's group.
"""
import os
import random
import sys


def main():
    out, probes, arrays = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    os.makedirs(out, exist_ok=True)
    names = [f"A{a + 1:03d}" for a in range(arrays)]
    group = ["A" if a < arrays // 2 else "B" for a in range(arrays)]
    with open(os.path.join(out, "samples.tsv"), "w") as sheet:
        sheet.write("sample\tgroup\n")
        for name, g in zip(names, group):
            sheet.write(f"{name}\t{g}\n")
    with open(os.path.join(out, "expression.tsv"), "w") as matrix:
        matrix.write("id\t" + "\t".join(names) + "\n")
        for p in range(probes):
            mean, sd = rng.uniform(4, 12), rng.uniform(0.1, 0.5)
            shift = 1.0 if p % 10 == 0 else 0.0
            values = (rng.gauss(mean + (shift if g == "B" else 0.0), sd) for g in group)
            matrix.write(f"probe{p + 1}\t" + "\t".join(f"{v:.4f}" for v in values) + "\n")


main()
