#!/usr/bin/env python3
"""Simulated two-group expression matrix and sample sheet for `velix run`.

Writes DIR/expression.tsv, DIR/samples.tsv (column `group`, levels a and b)
and DIR/truth.tsv (id, changed, difference b - a). Each probe has a mean
(normal, 8 +- 2) and a residual variance drawn from a scaled inverse
chi-square (D0 degrees of freedom, scale S0SQ; with --intensity-variance the
variance falls with the mean, as on real arrays: times exp(-(mean - 8) / 2));
a fraction of the probes changes by +-SHIFT in group b. Every array gets an
offset (normal, SD --array-offset) and, with --array-slope, an
intensity-dependent difference: its own slope (normal, SD --array-slope)
times (mean - 8), plus --slope-gap in group b only, so that the difference
falls unevenly between the groups. With --floor F, a share F of the probes
sits at the floor of the arrays (mean 4) with a twentieth of the variance
and none of the array's offset or slope, as background-level probes on real
arrays do not follow an array's scale: few low-variance probes that carry
much of a precision weighting and move unlike the rest.
"""
import argparse
import math
import os
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probes", type=int, default=5000)
    ap.add_argument("--per-group", type=int, nargs=2, default=[6, 6], metavar=("A", "B"))
    ap.add_argument("--changed", type=float, default=0.1)
    ap.add_argument("--shift", type=float, default=1.0)
    ap.add_argument("--d0", type=float, default=4.0)
    ap.add_argument("--s0sq", type=float, default=0.05)
    ap.add_argument("--intensity-variance", action="store_true")
    ap.add_argument("--array-offset", type=float, default=0.2)
    ap.add_argument("--array-slope", type=float, default=0.0)
    ap.add_argument("--slope-gap", type=float, default=0.0)
    ap.add_argument("--floor", type=float, default=0.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", required=True)
    o = ap.parse_args()
    rng = random.Random(o.seed)
    groups = ["a"] * o.per_group[0] + ["b"] * o.per_group[1]
    rng.shuffle(groups)
    n = len(groups)
    offset = [rng.gauss(0, o.array_offset) for _ in range(n)]
    slope = [rng.gauss(0, o.array_slope) + (o.slope_gap if g == "b" else 0.0) for g in groups]
    os.makedirs(o.out, exist_ok=True)
    names = ["S%02d" % (a + 1) for a in range(n)]
    with open(os.path.join(o.out, "samples.tsv"), "w") as f:
        f.write("sample\tgroup\n")
        for s, g in zip(names, groups):
            f.write("%s\t%s\n" % (s, g))
    with open(os.path.join(o.out, "expression.tsv"), "w") as e, open(os.path.join(o.out, "truth.tsv"), "w") as t:
        e.write("id\t" + "\t".join(names) + "\n")
        t.write("id\tchanged\tdifference\n")
        for p in range(o.probes):
            floor = rng.random() < o.floor
            mean = rng.gauss(4, 0.3) if floor else rng.gauss(8, 2)
            chi = rng.gammavariate(o.d0 / 2, 2)
            var = o.d0 * o.s0sq / chi
            if floor:
                var /= 20
            elif o.intensity_variance:
                var *= math.exp(-(mean - 8) / 2)
            changed = rng.random() < o.changed
            diff = (o.shift if rng.random() < 0.5 else -o.shift) if changed else 0.0
            sd = math.sqrt(var)
            row = []
            for a in range(n):
                y = mean + (diff if groups[a] == "b" else 0.0)
                if not floor:
                    y += offset[a] + slope[a] * (mean - 8)
                row.append("%.5f" % (y + rng.gauss(0, sd)))
            e.write("P%05d\t" % p + "\t".join(row) + "\n")
            t.write("P%05d\t%d\t%g\n" % (p, int(changed), diff))


if __name__ == "__main__":
    main()
