#!/usr/bin/env python3
"""Plasmode study of velix run on real arrays, against limma's moderated t.

    plasmode.py [--velix build/velix] [--dataset bladder] [--n 3,4,6,12]
                [--splits 5] [--threads 4] [--jobs 2] [--out DIR] ...

The arrays of one biological group of a public data set (exported with
plasmode_export.R from Debian's Bioconductor data packages) are split at
random into two fake groups A and B of n arrays each. Every split is analysed
three times, on the same arrays:

  null  the values as they are: every discovery is false;
  log2  10% of the probes, chosen at random, shifted in group B by a
        uniform 0.5 to 2 (log scale of the data), with a random sign;
  sd    as log2, but by a uniform 0.5 to 2 times the probe's own SD (over
        all arrays of the group).

Each analysis runs `velix run --effect group` with its defaults (plus
--threads and any --velix-arg) and plasmode_limma.R on the same two files,
and is scored against the known shifts: discoveries at q <= 0.05 (velix: the
q column of its table; the moderated t: BH-adjusted P), false discoveries,
power, the partial area under the ROC curve up to a false positive rate of
0.05 divided by 0.05 (velix ranked by prob, the moderated t by P), the
calibration of prob by bin, and the wall-clock time of each run. One row per
analysis and method goes to OUT/results.tsv, the Markdown tables to
OUT/tables.md and the standard output. `plasmode.py --tables-only` remakes
the tables from an existing results.tsv. Only the Python standard library
is used; R with limma is needed for the moderated t (skip it with
--no-limma).
"""

import argparse
import concurrent.futures
import csv
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
LEVEL = 0.05  # the q (and BH) level of a selection
PAUC_FPR = 0.05  # the partial AUC runs up to this false positive rate
SHIFT_SHARE = 0.10  # share of probes shifted in a shifted analysis
SHIFT_RANGE = (0.5, 2.0)
SIM_SD, SIM_DE = 0.3, 1.0  # residual SD and size of the changes of a simulated case
KINDS = ("null", "log2", "sd")
# Bins of prob (velix) and of the one-sided P of the moderated t (P / 2).
BINS = [(0.0, 1e-6), (1e-6, 1e-4), (1e-4, 1e-3), (1e-3, 1e-2), (1e-2, 0.05)]
METHODS = ("velix", "limma")
FIELDS = [
    "dataset", "n", "split", "kind", "method", "probes", "shifted", "selected",
    "false", "fdp", "power", "pauc", "listed_false", "q_warned", "seconds", "failed",
] + [f"bin{i}_{what}" for i in range(len(BINS)) for what in ("all", "unchanged", "sum")]


def read_tsv(path):
    with open(path, newline="") as f:
        reader = csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE)
        header = next(reader)
        return header, list(reader)


def export_data(dataset, folder):
    """The data set's matrix and sheet, exported with R unless already there."""
    if not (folder / "expression.tsv").exists():
        subprocess.run(["Rscript", str(HERE / "plasmode_export.R"), dataset, str(folder)], check=True)
    header, rows = read_tsv(folder / "expression.tsv")
    _, sheet = read_tsv(folder / "samples.tsv")
    return header[1:], rows, [r[0] for r in sheet]


def probe_sds(rows):
    sds = []
    for row in rows:
        values = [float(v) for v in row[1:]]
        sds.append(statistics.stdev(values))
    return sds


def make_case(folder, data, picked, kind, seed):
    """Writes the matrix of the picked arrays (A first, then B), the sheet and
    the truth. picked holds 2n column indices into the data's samples; seed
    (text) chooses the shifted probes and their shifts."""
    samples, rows, sds = data
    n = len(picked) // 2
    shifts = [0.0] * len(rows)
    rng = random.Random(seed)
    if kind != "null":
        for p in rng.sample(range(len(rows)), round(SHIFT_SHARE * len(rows))):
            size = rng.uniform(*SHIFT_RANGE) * (sds[p] if kind == "sd" else 1.0)
            shifts[p] = size if rng.random() < 0.5 else -size
    with open(folder / "expression.tsv", "w") as f:
        f.write("id\t" + "\t".join(samples[c] for c in picked) + "\n")
        for row, shift in zip(rows, shifts):
            cells = [row[c + 1] for c in picked]
            if shift:
                cells[n:] = [repr(float(v) + shift) for v in cells[n:]]
            f.write(row[0] + "\t" + "\t".join(cells) + "\n")
    with open(folder / "samples.tsv", "w") as f:
        f.write("sample\tgroup\n")
        for i, c in enumerate(picked):
            f.write(f"{samples[c]}\t{'A' if i < n else 'B'}\n")
    with open(folder / "truth.tsv", "w") as f:
        f.write("id\tshift\n")
        for row, shift in zip(rows, shifts):
            f.write(f"{row[0]}\t{shift!r}\n")


def make_simulated_case(folder, args, n, split, kind):
    """Writes a case simulated by velix-simulate (VELIX's own model: array
    effects, probe means, one residual SD for all probes; 10% of the probes
    changed by +-SIM_DE, none in a null case) as the three files of a case."""
    sim = folder / "simulated"
    command = [args.simulate, "--out", str(sim), "--probes", str(args.sim_probes), "--files", "1",
               "--arrays-per-file", str(2 * n), "--levels", "1,2", "--group-sd", str(SIM_SD),
               "--de-fraction", "0" if kind == "null" else str(SHIFT_SHARE), "--de-size", str(SIM_DE),
               "--seed", str(1000 * args.seed + split)]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    levels = (sim / "model.txt").read_text().split("\n")
    groups = ["A" if line.split()[1] == "1" else "B" for line in levels if line.strip()]
    names = [f"S{a + 1:02d}" for a in range(2 * n)]
    with open(folder / "samples.tsv", "w") as f:
        f.write("sample\tgroup\n" + "".join(f"{s}\t{g}\n" for s, g in zip(names, groups)))
    with open(sim / "chip01.txt") as data, open(folder / "expression.tsv", "w") as f:
        f.write("id\t" + "\t".join(names) + "\n")
        for p, line in enumerate(data, 1):
            f.write(f"p{p:05d}\t" + "\t".join(line.split()) + "\n")
    truth = [line.split() for line in (sim / "truth.txt").read_text().split("\n")
             if line.strip() and not line.startswith("#")]
    column = truth[0].index("t_1_2")
    with open(folder / "truth.tsv", "w") as f:
        f.write("id\tshift\n")
        for row in truth[1:]:
            f.write(f"p{int(row[0]):05d}\t{float(row[column])!r}\n")
    shutil.rmtree(sim)


def timed(command, log):
    """Runs command with its output to log; returns its wall-clock seconds, or
    the log's last line when it fails."""
    start = time.monotonic()
    with open(log, "w") as out:
        done = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        lines = Path(log).read_text().strip().split("\n")
        return f"exit {done.returncode}: {lines[-1]}"
    return time.monotonic() - start


def partial_auc(scored, changed):
    """Area under the ROC curve up to PAUC_FPR, divided by PAUC_FPR. scored:
    (score, id) pairs, the smallest score the strongest; tied scores make one
    straight step."""
    positives = len(changed)
    negatives = len(scored) - positives
    scored = sorted(scored)
    area = fpr = tpr = 0.0
    i = 0
    while i < len(scored) and fpr < PAUC_FPR:
        j = i
        tp = fp = 0
        while j < len(scored) and scored[j][0] == scored[i][0]:
            if scored[j][1] in changed:
                tp += 1
            else:
                fp += 1
            j += 1
        next_fpr = fpr + fp / negatives
        next_tpr = tpr + tp / positives
        if next_fpr > PAUC_FPR:  # cut the step where it crosses the bound
            next_tpr = tpr + (next_tpr - tpr) * (PAUC_FPR - fpr) / (next_fpr - fpr)
            next_fpr = PAUC_FPR
        area += (next_fpr - fpr) * (tpr + next_tpr) / 2
        fpr, tpr = next_fpr, next_tpr
        i = j
    return area / PAUC_FPR


def score(method, ids, selected, scored, tail, listed, truth):
    """One results row (without the keys). selected: the ids at q <= LEVEL;
    scored: (rank score, id) of every probe; tail: id -> the one-sided tail
    that prob means; listed: the ids the contrast file lists (velix)."""
    changed = {i for i in ids if truth[i] != 0.0}
    false = sum(1 for i in selected if truth[i] == 0.0)
    row = {
        "method": method,
        "probes": len(ids),
        "shifted": len(changed),
        "selected": len(selected),
        "false": false,
        "fdp": false / len(selected) if selected else 0.0,
        "power": (len(selected) - false) / len(changed) if changed else "",
        "pauc": partial_auc(scored, changed) if changed else "",
        "listed_false": sum(1 for i in listed if truth[i] == 0.0) if listed is not None else "",
    }
    for b, (low, high) in enumerate(BINS):
        inside = [i for i in ids if low <= tail[i] < high]
        row[f"bin{b}_all"] = len(inside)
        row[f"bin{b}_unchanged"] = sum(1 for i in inside if truth[i] == 0.0)
        row[f"bin{b}_sum"] = sum(tail[i] for i in inside)
    return row


def score_velix(folder, truth):
    tables = sorted((folder / "velix" / "tables").glob("*_vs_*.tsv"))
    if len(tables) != 1:
        raise RuntimeError(f"{folder}/velix/tables: expected one level-pair table")
    header, rows = read_tsv(tables[0])
    col = {name: k for k, name in enumerate(header)}
    ids = [r[col["id"]] for r in rows]
    prob = {r[col["id"]]: float(r[col["prob"]]) for r in rows}
    selected = [r[col["id"]] for r in rows if float(r[col["q"]]) <= LEVEL]
    listed = [r[col["id"]] for r in rows if r[col["listed"]] == "1"]
    scored = [(prob[i], i) for i in ids]
    row = score("velix", ids, selected, scored, prob, listed, truth)
    diagnostics = (folder / "velix" / "diagnostics.txt").read_text()
    row["q_warned"] = int(": q with " in diagnostics)
    return row


def score_limma(folder, truth):
    header, rows = read_tsv(folder / "limma.tsv")
    col = {name: k for k, name in enumerate(header)}
    ids = [r[col["id"]] for r in rows]
    p = {r[col["id"]]: float(r[col["P.Value"]]) for r in rows}
    selected = [r[col["id"]] for r in rows if float(r[col["adj.P.Val"]]) <= LEVEL]
    scored = [(p[i], i) for i in ids]
    return score("limma", ids, selected, scored, {i: p[i] / 2 for i in ids}, None, truth)


def analyse(args, data, case):
    """Makes one case, runs both methods on it; returns its results rows."""
    folder, key, picked = case
    folder.mkdir(parents=True, exist_ok=True)
    if args.dataset == "simulated":
        make_simulated_case(folder, args, key["n"], key["split"], key["kind"])
    else:
        make_case(folder, data, picked, key["kind"],
                  f"{args.dataset}/{args.seed}/{key['n']}/{key['split']}/{key['kind']}")
    _, rows = read_tsv(folder / "truth.tsv")
    truth = {r[0]: float(r[1]) for r in rows}
    results = []
    command = [args.velix, "run", "--expr", str(folder / "expression.tsv"),
               "--samples", str(folder / "samples.tsv"), "--effect", "group",
               "--threads", str(args.threads), "--out", str(folder / "velix"), "--force"]
    command += args.velix_arg
    seconds = timed(command, folder / "velix.log")
    if isinstance(seconds, str):  # a run that stops is a result: record it, keep its files
        print(f"plasmode.py: {folder}: velix run stopped ({seconds})", file=sys.stderr)
        results.append({**key, "method": "velix", "failed": seconds})
    else:
        results.append({**key, **score_velix(folder, truth), "seconds": seconds})
    if not args.no_limma:
        seconds = timed(["Rscript", str(HERE / "plasmode_limma.R"), str(folder / "expression.tsv"),
                         str(folder / "samples.tsv"), str(folder / "limma.tsv")], folder / "limma.log")
        if isinstance(seconds, str):
            raise RuntimeError(f"{folder}: the moderated t failed ({seconds}); see {folder}/limma.log")
        results.append({**key, **score_limma(folder, truth), "seconds": seconds})
    if not args.keep and "failed" not in results[0]:  # keep the tables, logs and truth
        for item in (folder / "velix").iterdir():
            if item.is_dir() and item.name != "tables":
                shutil.rmtree(item)
            elif item.is_file() and item.name != "diagnostics.txt":
                item.unlink()
        (folder / "velix" / "tables" / "probes.tsv").unlink(missing_ok=True)
        (folder / "expression.tsv").unlink()
    return results


def run_study(args):
    out = Path(args.out)
    if args.dataset == "simulated":
        samples, data = [None] * 2 * max(args.n), None
    else:
        folder = Path(args.data) if args.data else out.parent / "data" / args.dataset
        samples, rows, _ = export_data(args.dataset, folder)
        data = (samples, rows, probe_sds(rows))
    cases = []
    for n in args.n:
        if 2 * n > len(samples):
            sys.exit(f"plasmode.py: n = {n} needs {2 * n} arrays; {args.dataset} has {len(samples)}")
        for split in range(1, args.splits + 1):
            rng = random.Random(f"{args.dataset}/{args.seed}/{n}/{split}")
            picked = rng.sample(range(len(samples)), 2 * n)
            for kind in args.kinds:
                key = {"dataset": args.dataset, "n": n, "split": split, "kind": kind}
                cases.append((out / f"n{n:02d}_s{split:02d}_{kind}", key, picked))
    print(f"plasmode.py: {len(cases)} analyses of {args.dataset} in {out}", file=sys.stderr)
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(analyse, args, data, case) for case in cases]
        for done, future in enumerate(futures, 1):
            results += future.result()
            print(f"plasmode.py: {done} of {len(cases)} analyses done", file=sys.stderr)
    with open(out / "results.tsv", "w", newline="") as f:
        writer = csv.DictWriter(f, FIELDS, delimiter="\t", lineterminator="\n")
        writer.writeheader()
        writer.writerows(results)
    return results


# ---- tables -----------------------------------------------------------------


def load_results(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    for r in rows:
        r["n"] = int(r["n"])
        r["split"] = int(r["split"])
    return rows


def pick(rows, **where):
    return [r for r in rows if all(r[k] == v for k, v in where.items())]


def mean(rows, field):
    values = [float(r[field]) for r in rows]
    return sum(values) / len(values) if values else float("nan")


def tables(all_rows, label):
    rows = [r for r in all_rows if not r.get("failed")]
    lines = []
    datasets = sorted({r["dataset"] for r in rows})
    names = {"velix": label, "limma": "moderated t"}
    for dataset in datasets:
        d = pick(rows, dataset=dataset)
        failed = [r for r in all_rows if r["dataset"] == dataset and r.get("failed")]
        ns = sorted({r["n"] for r in d + failed})
        methods = [m for m in METHODS if pick(d, method=m)]
        probes = d[0]["probes"] if d else "?"
        splits = max(r["split"] for r in d + failed)
        cases = "simulated data sets" if dataset == "simulated" else "random splits"
        lines += [f"#### {dataset}: {probes} probes, {splits} {cases} per n", ""]
        if failed:
            lines += [f"{label} stopped in {len(failed)} analyses, left out of the tables below:", ""]
            lines += [f"- n = {r['n']}, split {r['split']}, {r['kind']}: {r['failed']}" for r in failed]
            lines.append("")

        null = pick(d, kind="null")
        if null:
            lines += ["Null analyses (nothing added): false discoveries at q <= 0.05, per analysis, and their mean; "
                      f"for {label} also the false probes of the `listed` column and the analyses whose "
                      "diagnostics warn that q may understate the rate.", ""]
            head = "| n | " + " | ".join(f"{names[m]} | mean" for m in methods)
            if "velix" in methods:
                head += f" | {label} `listed`, mean | warned about q"
            lines += [head + " |", "|---" * (1 + 2 * len(methods) + 2 * ("velix" in methods)) + "|"]
            for n in ns:
                cells = [str(n)]
                for m in methods:
                    rs = sorted(pick(null, n=n, method=m), key=lambda r: r["split"])
                    cells += [", ".join(r["false"] for r in rs), f"{mean(rs, 'false'):.1f}"]
                if "velix" in methods:
                    rs = pick(null, n=n, method="velix")
                    cells.append(f"{mean(rs, 'listed_false'):.1f}")
                    cells.append(str(sum(int(r.get("q_warned") or 0) for r in rs)))
                lines.append("| " + " | ".join(cells) + " |")
            lines.append("")

        shifts = (("log2", "shifted by 0.5 to 2 on the data's log scale"),
                  ("sd", "shifted by 0.5 to 2 times the probe's SD"))
        if dataset == "simulated":
            shifts = (("log2", f"changed by +-{SIM_DE} (residual SD {SIM_SD})"),)
        for kind, what in shifts:
            shifted = pick(d, kind=kind)
            if not shifted:
                continue
            lines += [f"10% of the probes {what}: at q <= 0.05, the realised FDR (mean false share "
                      "of a selection), the power (share of the shifted probes found) and the partial AUC "
                      "(false positive rate up to 0.05, divided by 0.05), means over the splits.", ""]
            cols = [("realised FDR", "fdp", "{:.1%}"), ("power", "power", "{:.3f}"),
                    ("pAUC", "pauc", "{:.3f}")]
            head = "| n | " + " | ".join(f"{c} {names[m]}" for c, _, _ in cols for m in methods)
            lines += [head + " |", "|---" * (1 + len(cols) * len(methods)) + "|"]
            for n in ns:
                cells = [str(n)]
                for _, field, form in cols:
                    for m in methods:
                        cells.append(form.format(mean(pick(shifted, n=n, method=m), field)))
                lines.append("| " + " | ".join(cells) + " |")
            lines.append("")

        shifted = [r for r in d if r["kind"] != "null"]
        if shifted:
            lines += [f"Calibration, both kinds of shift pooled: of the probes whose prob ({label}) or "
                      "one-sided P (P.Value / 2, moderated t) falls in a bin, how many are truly unchanged "
                      "(unchanged/all = share), and the bin's mean prob or one-sided P for comparison.", ""]
            head = "| n | method | " + " | ".join(f"[{lo:g}, {hi:g})" for lo, hi in BINS)
            lines += [head + " |", "|---" * (2 + len(BINS)) + "|"]
            for n in ns:
                for m in methods:
                    rs = pick(shifted, n=n, method=m)
                    cells = [str(n), names[m]]
                    for b in range(len(BINS)):
                        total = sum(int(r[f"bin{b}_all"]) for r in rs)
                        unchanged = sum(int(r[f"bin{b}_unchanged"]) for r in rs)
                        tail = sum(float(r[f"bin{b}_sum"]) for r in rs)
                        share = f" = {unchanged / total:.1%} (prob {tail / total:.0e})" if total else ""
                        cells.append(f"{unchanged}/{total}{share}")
                    lines.append("| " + " | ".join(cells) + " |")
            lines.append("")

        lines += ["Wall-clock time of one analysis (median over all its analyses, seconds; velix with "
                  "its threads, the moderated t including R's start and the reading of the matrix).", ""]
        lines += ["| n | " + " | ".join(names[m] for m in methods) + " |", "|---" * (1 + len(methods)) + "|"]
        for n in ns:
            cells = [str(n)]
            for m in methods:
                seconds = [float(r["seconds"]) for r in pick(d, n=n, method=m)]
                cells.append(f"{statistics.median(seconds):.1f}" if seconds else "-")
            lines.append("| " + " | ".join(cells) + " |")
        lines.append("")
        if methods == list(METHODS):
            lines += criteria(d, ns, label, failed)
    return "\n".join(lines)


def criteria(d, ns, label, failed):
    """The bars velix run is held to, per n: pass or the failing figure."""
    lines = [f"Against the moderated t ({label}; `yes` or the failing figures): null false discoveries "
             "at most the moderated t's + 1 in every analysis; realised FDR at most 7.5% or the "
             "moderated t's + 2 points; power at least its - 0.03; pAUC at least its - 0.02 (each for "
             "both kinds of shift); no unchanged probe with prob < 1e-6 (all analyses, null ones too); "
             "no run that stops.", ""]
    lines += ["| n | null false discoveries | realised FDR | power | pAUC | prob < 1e-6 | runs stopped |",
              "|---|---|---|---|---|---|---|"]
    for n in ns:
        cells = [str(n)]
        stopped = sum(1 for r in failed if r["n"] == n)
        null_v = {r["split"]: int(r["false"]) for r in pick(d, n=n, kind="null", method="velix")}
        null_t = {r["split"]: int(r["false"]) for r in pick(d, n=n, kind="null", method="limma")}
        bad = [f"{null_v[s]} vs {null_t[s]}" for s in sorted(null_v) if s in null_t and null_v[s] > null_t[s] + 1]
        cells.append("yes" if not bad else "no: " + ", ".join(bad))
        for field, ok in (("fdp", lambda v, t: v <= max(0.075, t + 0.02)),
                          ("power", lambda v, t: v >= t - 0.03),
                          ("pauc", lambda v, t: v >= t - 0.02)):
            bad = []
            for kind in ("log2", "sd"):
                v = pick(d, n=n, kind=kind, method="velix")
                t = pick(d, n=n, kind=kind, method="limma")
                if v and t and not ok(mean(v, field), mean(t, field)):
                    form = "{:.1%}" if field == "fdp" else "{:.3f}"
                    bad.append(f"{kind} {form.format(mean(v, field))} vs {form.format(mean(t, field))}")
            cells.append("yes" if not bad else "no: " + ", ".join(bad))
        unchanged = sum(int(r["bin0_unchanged"]) for r in pick(d, n=n, method="velix"))
        cells.append("yes" if unchanged == 0 else f"no: {unchanged} unchanged")
        cells.append("none" if not stopped else f"no: {stopped}")
        lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--velix", default="build/velix", help="the velix binary (default build/velix)")
    parser.add_argument("--dataset", default="bladder", choices=["bladder", "golub", "golub3051", "simulated"])
    parser.add_argument("--simulate", help="the velix-simulate binary (default: tools/velix-simulate "
                        "beside --velix), for --dataset simulated")
    parser.add_argument("--sim-probes", type=int, default=10000, help="probes of a simulated case")
    parser.add_argument("--data", help="folder of the exported expression.tsv and samples.tsv "
                        "(default OUT/../data/DATASET; exported with R when missing)")
    parser.add_argument("--n", default="3,4,6,12", help="arrays per fake group, comma-separated")
    parser.add_argument("--splits", type=int, default=5, help="random splits per n")
    parser.add_argument("--kinds", default=",".join(KINDS), help="analyses per split: null,log2,sd")
    parser.add_argument("--seed", type=int, default=1, help="seed of the splits and shifts")
    parser.add_argument("--threads", type=int, default=4, help="threads of each velix run")
    parser.add_argument("--jobs", type=int, default=2, help="analyses run side by side")
    parser.add_argument("--velix-arg", action="append", default=[],
                        help="an extra option for velix run (repeatable; --velix-arg=--opt for one starting with -)")
    parser.add_argument("--label", default="VELIX", help="velix's name in the tables")
    parser.add_argument("--out", help="working folder (default build/plasmode/DATASET)")
    parser.add_argument("--no-limma", action="store_true", help="skip the moderated t")
    parser.add_argument("--keep", action="store_true", help="keep every file of every analysis")
    parser.add_argument("--tables-only", action="store_true", help="remake the tables from OUT/results.tsv")
    args = parser.parse_args()
    args.n = [int(v) for v in args.n.split(",")]
    args.kinds = args.kinds.split(",")
    if any(k not in KINDS for k in args.kinds):
        parser.error(f"--kinds takes {','.join(KINDS)}")
    args.out = args.out or f"build/plasmode/{args.dataset}"
    args.simulate = args.simulate or str(Path(args.velix).parent / "tools" / "velix-simulate")
    if args.dataset == "simulated" and "sd" in args.kinds:
        args.kinds.remove("sd")  # one residual SD for all probes: sd shifts are log2 shifts
    out = Path(args.out)
    if args.tables_only:
        rows = load_results(out / "results.tsv")
    else:
        if not os.access(args.velix, os.X_OK):
            sys.exit(f"plasmode.py: {args.velix} is not an executable; build first")
        out.mkdir(parents=True, exist_ok=True)
        run_study(args)
        rows = load_results(out / "results.tsv")
    text = tables(rows, args.label)
    (out / "tables.md").write_text(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
