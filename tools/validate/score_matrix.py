#!/usr/bin/env python3
"""Scores a two-group `velix run` of matrix_sim.py's data against its truth.

    score_matrix.py SIMDIR RESULTSDIR [LEVEL]

Prints one tab-separated line: changed probes, found (changed with
q <= LEVEL), false (unchanged with q <= LEVEL), realised FDR, partial AUC
up to a false positive rate of 0.05 (probes ranked by |z|, normalised to 1),
and the slope of the posterior mean difference on the least-squares one
(b - a, ordinary regression over all probes).
"""
import csv
import glob
import sys


def read_tsv(path):
    with open(path) as f:
        return list(csv.DictReader(f, delimiter="\t"))


def partial_auc(scores, truth, fpr_max=0.05):
    ranked = sorted(zip(scores, truth), key=lambda x: -x[0])
    pos = sum(truth)
    neg = len(truth) - pos
    tp = fp = 0
    area = 0.0
    for _, t in ranked:
        if t:
            tp += 1
        else:
            fp += 1
            if fp > fpr_max * neg:
                break
            area += tp / pos / neg
    return area / fpr_max


def main():
    sim, res = sys.argv[1], sys.argv[2]
    level = float(sys.argv[3]) if len(sys.argv) > 3 else 0.05
    truth = {r["id"]: r for r in read_tsv(sim + "/truth.tsv")}
    groups = [r["group"] for r in read_tsv(sim + "/samples.tsv")]
    with open(sim + "/expression.tsv") as f:
        header = f.readline().rstrip("\n").split("\t")[1:]
        sheet = dict(zip([r["sample"] for r in read_tsv(sim + "/samples.tsv")], groups))
        ls = {}
        for line in f:
            cells = line.rstrip("\n").split("\t")
            a = [float(v) for s, v in zip(header, cells[1:]) if sheet[s] == "a"]
            b = [float(v) for s, v in zip(header, cells[1:]) if sheet[s] == "b"]
            ls[cells[0]] = sum(b) / len(b) - sum(a) / len(a)
    table = read_tsv(glob.glob(res + "/tables/group_*_vs_*.tsv")[0])
    sign = -1.0 if glob.glob(res + "/tables/group_a_vs_b.tsv") else 1.0
    changed = [int(truth[r["id"]]["changed"]) for r in table]
    q = [float(r["q"]) for r in table]
    found = sum(1 for c, v in zip(changed, q) if c and v <= level)
    false = sum(1 for c, v in zip(changed, q) if not c and v <= level)
    fdr = false / (found + false) if found + false else 0.0
    pauc = partial_auc([abs(float(r["z"])) for r in table], changed) if sum(changed) else float("nan")
    x = [ls[r["id"]] for r in table]
    y = [sign * float(r["mean"]) for r in table]
    mx, my = sum(x) / len(x), sum(y) / len(y)
    slope = sum((a - mx) * (b - my) for a, b in zip(x, y)) / sum((a - mx) ** 2 for a in x)
    print("%d\t%d\t%d\t%.3f\t%.3f\t%.3f" % (sum(changed), found, false, fdr, pauc, slope))


if __name__ == "__main__":
    main()
