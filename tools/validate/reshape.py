#!/usr/bin/env python3
"""Reshapes a velix-simulate case in place, towards what real experiments show.

    reshape.py DIR [--fold LO,HI] [--confound] [--seed N]

--fold LO,HI   spreads the changes of the treatment over LO- to HI-fold: each
               changed probe gets its own size, log2 uniform between log2 LO
               and log2 HI, and all its treatment level values are scaled to
               it (the simulator gives every changed probe the same size).
--confound     makes the batch (the discrete effect just before the
               treatment, two levels) partly confounded with the treatment:
               of the arrays of treatment level t (1..L), the first
               round(f_t n_t) go to batch 1 and the others to batch 2, with
               f_t running from 3/4 at level 1 to 1/4 at level L (the
               simulator balances the batch over the treatment).

The data file, the model file and truth.txt are rewritten so that every
value still follows the model with the new sizes and batch codes: a value
changes by exactly the change of its treatment and batch terms. The case
must have one data file. Only the Python standard library is used.
"""

import argparse
import math
import random
import re
import sys
from pathlib import Path


def read_params(folder):
    lines = (folder / "params.txt").read_text().splitlines()
    if int(lines[0]) != 1:
        sys.exit("reshape.py: the case must have one data file")
    n_discrete = int(lines[5])
    levels = [int(lines[6 + k].split()[0]) for k in range(n_discrete)]
    return {"data": lines[1].strip(), "arrays": int(lines[2]), "model": lines[4].strip(), "levels": levels}


def read_truth(folder):
    lines = (folder / "truth.txt").read_text().splitlines()
    head = next(i for i, l in enumerate(lines) if l.startswith("probe "))
    names = lines[head].split()
    rows = [l.split() for l in lines[head + 1:] if l.strip()]
    return lines[:head], names, rows


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=Path)
    parser.add_argument("--fold", help="LO,HI: fold changes of the changed probes")
    parser.add_argument("--confound", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)

    folder = args.folder
    params = read_params(folder)
    levels = params["levels"]
    treatment = max(k for k, l in enumerate(levels) if l >= 2)  # 0-based effect index
    n_levels = levels[treatment]
    model = [l.split() for l in (folder / params["model"]).read_text().splitlines() if l.strip()]
    data = [[float(x) for x in l.split()] for l in (folder / params["data"]).read_text().splitlines() if l.strip()]
    header, names, rows = read_truth(folder)
    col = {n: i for i, n in enumerate(names)}
    t_cols = [f"e{treatment + 1}_l{l}" for l in range(1, n_levels + 1)]
    rng = random.Random(args.seed)

    if args.fold:
        lo, hi = (math.log2(float(x)) for x in args.fold.split(","))
        for p, row in enumerate(rows):
            if row[col["de"]] != "1":
                continue
            values = [float(row[col[c]]) for c in t_cols]
            size = max(abs(v) for v in values)
            factor = (lo + (hi - lo) * rng.random()) / size
            for a, codes in enumerate(model):
                data[p][a] += (factor - 1.0) * values[int(codes[treatment]) - 1]
            for c, v in zip(t_cols, values):
                row[col[c]] = f"{v * factor:.6f}"
            for name in names:
                m = re.fullmatch(r"t_(\d+)_(\d+)", name)
                if m:
                    i, j = int(m.group(1)), int(m.group(2))
                    row[col[name]] = f"{(values[i - 1] - values[j - 1]) * factor:.6f}"
        header.append(f"#   reshape.py: changes spread over {args.fold}-fold (log2 uniform), seed {args.seed}")

    if args.confound:
        batch = treatment - 1
        if batch < 0 or levels[batch] != 2:
            sys.exit("reshape.py: --confound needs a two-level batch effect just before the treatment")
        b_cols = [f"e{batch + 1}_l1", f"e{batch + 1}_l2"]
        by_level = {}
        for a, codes in enumerate(model):
            by_level.setdefault(int(codes[treatment]), []).append(a)
        new_codes = {}
        for t, arrays in by_level.items():
            share = 0.75 - 0.5 * (t - 1) / (n_levels - 1)
            first = round(share * len(arrays))
            for k, a in enumerate(arrays):
                new_codes[a] = 1 if k < first else 2
        for p, row in enumerate(rows):
            values = [float(row[col[c]]) for c in b_cols]
            for a, codes in enumerate(model):
                data[p][a] += values[new_codes[a] - 1] - values[int(codes[batch]) - 1]
        for a, codes in enumerate(model):
            codes[batch] = str(new_codes[a])
        header.append("#   reshape.py: batch (effect %d) partly confounded with the treatment: "
                      "3/4 of level 1 down to 1/4 of level %d in batch 1" % (batch + 1, n_levels))

    (folder / params["model"]).write_text("".join(" ".join(c) + "\n" for c in model))
    (folder / params["data"]).write_text("".join(" ".join(f"{x:.6f}" for x in r) + "\n" for r in data))
    (folder / "truth.txt").write_text("\n".join(header + [" ".join(names)] + [" ".join(r) for r in rows]) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
