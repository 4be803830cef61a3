#!/usr/bin/env python3
"""Writes the example matrix, its sample sheet and the truth behind them.

expression.tsv  2000 probes x 13 samples, log2 values, a few NA cells;
                sample X13 failed and the sheet leaves it out
samples.tsv     the 12 samples of the analysis, in another order than the matrix
truth.tsv       each probe's true drugA - control and drugB - control (log2)

Run from this folder: python3 simulate.py (the same files every time).
"""
import random

random.seed(20260101)
PROBES = 2000
treatments = ["control", "drugA", "drugB"] * 4
batches = ["A"] * 6 + ["B"] * 6
samples = [f"S{n:02d}" for n in range(1, 13)]
columns = samples[:6] + ["X13"] + samples[6:]
array_shift = {s: random.gauss(0.0, 0.2) for s in columns}
batch_shift = {"A": 0.0, "B": 0.3}

with open("expression.tsv", "w") as expr, open("truth.tsv", "w") as truth:
    expr.write("probe_id\t" + "\t".join(columns) + "\n")
    truth.write("id\tdrugA_vs_control\tdrugB_vs_control\n")
    for p in range(PROBES):
        pid = f"{200000 + p}_{'s_at' if p % 7 == 0 else 'at'}"
        mean = random.uniform(5.0, 12.0)
        change = {"control": 0.0, "drugA": 0.0, "drugB": 0.0}
        if p % 10 == 3:
            change["drugA"] = random.choice([-1, 1]) * random.uniform(1.0, 2.0)
        if p % 10 in (3, 6):
            change["drugB"] = random.choice([-1, 1]) * random.uniform(1.0, 2.0)
        probe_batch = random.gauss(0.0, 0.3)
        cells = []
        for s in columns:
            if s == "X13":
                value = mean + random.gauss(0.0, 1.0)
            else:
                i = samples.index(s)
                b = batches[i]
                value = (mean + array_shift[s] + batch_shift[b] + (probe_batch if b == "B" else 0.0)
                         + change[treatments[i]] + random.gauss(0.0, 0.25))
            cells.append(f"{value:.4f}")
        if p % 97 == 50:
            cells[random.randrange(len(cells))] = "NA"
        expr.write(pid + "\t" + "\t".join(cells) + "\n")
        truth.write(f"{pid}\t{change['drugA']:.4f}\t{change['drugB']:.4f}\n")

order = list(range(12))
random.shuffle(order)
with open("samples.tsv", "w") as sheet:
    sheet.write("sample\ttreatment\tbatch\n")
    for i in order:
        sheet.write(f"{samples[i]}\t{treatments[i]}\t{batches[i]}\n")
