#!/usr/bin/env python3
"""Scores a finished VELIX run on simulated data against the simulator's truth.

    score.py json DIR                 every measure of one run, as JSON
    score.py table KIND LABEL=DIR...  one Markdown table row per run
    score.py overlap DIR1 DIR2        how far two runs of the same data agree

DIR is a folder written by velix-simulate (it holds truth.txt) in which velix
has been run. KIND chooses the columns: contrasts, pairs (one row per
contrast file), residuals, estimates, collapse. Only the Python standard
library is used.
"""

import json
import math
import re
import sys
from pathlib import Path

FIELD = 15  # width of every label and number field of the result tables

# ---------------------------------------------------------------------------
# Reading the files


def number(text):
    """A number field of a result file; asterisks (overflow) give NaN."""
    text = text.strip()
    if not text or set(text) == {"*"}:
        return math.nan
    m = re.fullmatch(r"([-+]?0?\.\d+)E?([-+]\d{2,3})", text)
    if m and "E" not in text and len(m.group(2)) == 4:  # 0.123457-100
        return float(m.group(1) + "e" + m.group(2))
    return float(text)


def fields(line):
    return [line[i:i + FIELD] for i in range(0, len(line.rstrip("\n")), FIELD)]


def read_truth(folder):
    lines = (folder / "truth.txt").read_text().splitlines()
    header = [l for l in lines if l.startswith("#")]
    counts = re.search(r"discrete effects (\d+), covariates (\d+), residual groups (\d+)", header[1])
    n_discrete, n_cov, n_groups = map(int, counts.groups())
    treatment = None
    for l in header:
        m = re.match(r"#\s+e(\d+)_l1\.\.e\d+_l(\d+) .*the treatment", l)
        if m:
            treatment = (int(m.group(1)), int(m.group(2)))
    names = next(l for l in lines if l.startswith("probe ")).split()
    rows = [list(map(float, l.split())) for l in lines if l and not l.startswith(("#", "probe "))]
    columns = {name: [r[i] for r in rows] for i, name in enumerate(names)}
    return {"n_discrete": n_discrete, "n_cov": n_cov, "n_groups": n_groups,
            "treatment": treatment, "columns": columns, "n_probes": len(rows)}


def read_overall(path):
    """The labelled columns of an OVERALL_*.vlx file and its variance section."""
    lines = path.read_text().splitlines()
    bottom = next(i for i, l in enumerate(lines) if l.startswith("          PROBE"))
    top_labels = [f.strip() for f in fields(lines[bottom - 1])][1:]
    bottom_labels = [f.strip() for f in fields(lines[bottom])][1:]
    labels = [f"{t} | {b}" for t, b in zip(top_labels, bottom_labels)]
    table = {label: [] for label in labels}
    for line in lines[bottom + 1:]:
        values = [number(f) for f in fields(line)][1:]
        for label, v in zip(labels, values):
            table[label].append(v)
    variances = {}
    for line in lines[:bottom]:
        m = re.match(r" Discrete effect\s*(\d+)\s+(\S+)$", line)
        if m:
            variances[int(m.group(1))] = number(m.group(2))
    return table, variances


def read_contrast(path):
    text = path.read_text().splitlines()
    out = {"listed": [], "fdr_count": None, "fdr_threshold": None}
    for i, line in enumerate(text):
        if line.startswith("   Number of selected probes under FDR:"):
            out["fdr_count"] = int(line.split(":")[1])
        elif line.startswith("   FDR threshold for posterior probability:"):
            out["fdr_threshold"] = number(line.split(":")[1])
        elif line.startswith("          PROBE     POST. MEAN"):
            out["listed"] = [int(l.split()[0]) for l in text[i + 1:] if l.strip()]
    return out


def two(n):
    return f"{n:02d}"

# ---------------------------------------------------------------------------
# Measures


def mean(xs):
    xs = [x for x in xs if not math.isnan(x)]
    return sum(xs) / len(xs) if xs else math.nan


def median(xs):
    xs = sorted(x for x in xs if not math.isnan(x))
    if not xs:
        return math.nan
    k = len(xs) // 2
    return xs[k] if len(xs) % 2 else 0.5 * (xs[k - 1] + xs[k])


def covered(est, sd, truth):
    return [abs(e - t) <= 2.0 * s for e, s, t in zip(est, sd, truth)]


def rmse(est, truth):
    d = [(e - t) ** 2 for e, t in zip(est, truth)]
    return math.sqrt(sum(d) / len(d)) if d else math.nan


def corr(xs, ys):
    mx, my = mean(xs), mean(ys)
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    sxx = sum((x - mx) ** 2 for x in xs)
    syy = sum((y - my) ** 2 for y in ys)
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else math.nan


def score(folder):
    folder = Path(folder)
    truth = read_truth(folder)
    cols = truth["columns"]
    means, variances = read_overall(folder / "OVERALL_MEANS.vlx")
    sds, variance_sds = read_overall(folder / "OVERALL_SD.vlx")
    probs, _ = read_overall(folder / "OVERALL_PROB.vlx")
    result = {"probes": truth["n_probes"],
              "variance_components": {str(k): v for k, v in variances.items()},
              "variance_component_sds": {str(k): v for k, v in variance_sds.items()}}

    # Treatment contrasts, summed over its pairs of levels.
    if truth["treatment"]:
        effect, levels = truth["treatment"]
        agg = dict(pairs=0, true=0, listed=0, listed_true=0, listed_false=0, fdr_count=0,
                   bh_true=0, bh_false=0, cover_all=0, cover_true=0, cover_null=0, n_null=0)
        sq_err_true, sq_err_null, per_pair, ratio_true = [], [], [], []
        for i in range(1, levels + 1):
            for j in range(i + 1, levels + 1):
                label = f"D_EFFECT {two(effect)} | {two(i)} vs. {two(j)}"
                t = cols[f"t_{i}_{j}"]
                m, s, pr = means[label], sds[label], probs[label]
                is_true = [abs(x) > 1e-9 for x in t]
                contrast = read_contrast(folder / f"D_EFFECT{two(effect)}_{two(i)}vs{two(j)}.vlx")
                listed = contrast["listed"]
                pair = {"contrast": f"D_EFFECT{two(effect)}_{two(i)}vs{two(j)}", "true": sum(is_true),
                        "listed_true": sum(is_true[p - 1] for p in listed),
                        "listed_false": sum(not is_true[p - 1] for p in listed)}
                agg["pairs"] += 1
                agg["true"] += sum(is_true)
                agg["listed"] += len(listed)
                agg["listed_true"] += sum(is_true[p - 1] for p in listed)
                agg["listed_false"] += sum(not is_true[p - 1] for p in listed)
                if contrast["fdr_count"] is not None:
                    k = contrast["fdr_count"]
                    order = sorted(range(len(pr)), key=lambda q: pr[q])[:k]
                    agg["fdr_count"] += k
                    agg["bh_true"] += sum(is_true[q] for q in order)
                    agg["bh_false"] += sum(not is_true[q] for q in order)
                    pair.update(fdr_count=k, fdr_threshold=contrast["fdr_threshold"],
                                bh_true=sum(is_true[q] for q in order), bh_false=sum(not is_true[q] for q in order))
                per_pair.append(pair)
                cov = covered(m, s, t)
                agg["cover_all"] += sum(cov)
                agg["cover_true"] += sum(c for c, d in zip(cov, is_true) if d)
                agg["cover_null"] += sum(c for c, d in zip(cov, is_true) if not d)
                agg["n_null"] += sum(not d for d in is_true)
                ratio_true += [a / b for a, b, d in zip(m, t, is_true) if d]
                sq_err_true += [(a - b) ** 2 for a, b, d in zip(m, t, is_true) if d]
                sq_err_null += [(a - b) ** 2 for a, b, d in zip(m, t, is_true) if not d]
        n_cells = agg["true"] + agg["n_null"]
        result["treatment"] = {
            **agg,
            "coverage_all": agg["cover_all"] / n_cells,
            "coverage_true": agg["cover_true"] / agg["true"] if agg["true"] else math.nan,
            "coverage_null": agg["cover_null"] / agg["n_null"] if agg["n_null"] else math.nan,
            "estimate_over_truth": mean(ratio_true) if ratio_true else math.nan,
            "rmse_true": math.sqrt(mean(sq_err_true)) if sq_err_true else math.nan,
            "rmse_null": math.sqrt(mean(sq_err_null)) if sq_err_null else math.nan,
            "variance_component": variances.get(effect, math.nan),
            "per_pair": per_pair,
        }

    # Residual variances, one entry per group; for group 1 also the median
    # posterior mean over the probes that change in the treatment and over
    # the others, each over the true variance.
    de = [d == 1 for d in cols["de"]]
    if any(de) and truth["n_groups"] >= 1:
        m1, true1 = means["RESIDUAL | VARIANCE 01"], cols["g1_var"][0]
        result["residual_changing_over_true"] = median([x for x, d in zip(m1, de) if d]) / true1
        result["residual_other_over_true"] = median([x for x, d in zip(m1, de) if not d]) / true1
    result["residuals"] = []
    for g in range(1, truth["n_groups"] + 1):
        label = f"RESIDUAL | VARIANCE {two(g)}"
        true_var = cols[f"g{g}_var"]
        m, s = means[label], sds[label]
        result["residuals"].append({
            "group": g,
            "true": true_var[0],
            "mean_of_means": mean(m),
            "median_of_means": median(m),
            "ratio_mean": mean(m) / true_var[0],
            "ratio_median": median(m) / true_var[0],
            "coverage": mean([1.0 if c else 0.0 for c in covered(m, s, true_var)]),
        })

    # Covariate coefficients.
    result["covariates"] = []
    for c in range(1, truth["n_cov"] + 1):
        label = f"C_EFFECT | {two(truth['n_discrete'] + c)}"
        if label not in means:
            continue
        t = cols[f"c{c}_coef"]
        result["covariates"].append({
            "covariate": c,
            "rmse": rmse(means[label], t),
            "corr": corr(means[label], t),
            "coverage": mean([1.0 if x else 0.0 for x in covered(means[label], sds[label], t)]),
        })

    # The probe mean (first one-level effect) against the centred true mean.
    label = "D_EFFECT 01 | 01 vs. null"
    if label in means and "e1_l1" in cols:
        result["probe_mean_corr"] = corr(means[label], cols["e1_l1"])
    return result

# ---------------------------------------------------------------------------
# Tables


def pct(x):
    return "-" if x is None or math.isnan(x) else f"{100.0 * x:.1f}%"


def fix(x, d=3):
    return "-" if x is None or math.isnan(x) else f"{x:.{d}f}"


def row(kind, label, r):
    t = r.get("treatment", {})
    if kind == "contrasts":
        return [label, str(r["probes"]), str(t["true"]), str(t["listed_true"]), str(t["listed_false"]),
                str(t["fdr_count"]), str(t["bh_true"]), str(t["bh_false"]), fix(t["variance_component"])]
    if kind == "residuals":
        out = [label]
        for g in r["residuals"]:
            out += [f"{g['true']:.4f}", fix(g["ratio_mean"], 2), fix(g["ratio_median"], 2), pct(g["coverage"])]
        out += [pct(t["coverage_true"]), pct(t["coverage_null"]), str(t["listed_false"]), str(t["bh_false"])]
        return out
    if kind == "estimates":
        cv = r["covariates"][0] if r["covariates"] else {}
        return [label, str(r["probes"]), fix(t["estimate_over_truth"], 2), fix(t["rmse_true"]), fix(t["rmse_null"]),
                pct(t["coverage_true"]),
                pct(t["coverage_null"]), fix(cv.get("corr", math.nan)), fix(cv.get("rmse", math.nan)),
                pct(cv.get("coverage", math.nan)), fix(r.get("probe_mean_corr", math.nan))]
    if kind == "pairs":
        return [[label, p["contrast"], str(p["true"]), str(p["listed_true"]), str(p["listed_false"]),
                 str(p.get("fdr_count", "-")), fix(p.get("fdr_threshold", math.nan), 6),
                 str(p.get("bh_true", "-")), str(p.get("bh_false", "-"))] for p in t["per_pair"]]
    if kind == "collapse":
        return [label, str(t["true"]), fix(t["variance_component"], 4), str(t["listed_true"]),
                str(t["listed_false"]), str(t["bh_true"]), str(t["bh_false"]), fix(t["rmse_true"], 2),
                fix(r.get("residual_changing_over_true", math.nan), 1), fix(r.get("residual_other_over_true", math.nan), 1)]
    raise SystemExit(f"score.py: unknown table kind {kind}")


HEADERS = {
    "contrasts": ["case", "probes", "true differences", "listed, true", "listed, others",
                  "FDR count", "FDR set, true", "FDR set, others", "treatment variance"],
    "estimates": ["case", "probes", "estimate / truth, true differences", "RMSE, true differences", "RMSE, null differences",
                  "coverage, true", "coverage, null", "covariate corr.", "covariate RMSE",
                  "covariate coverage", "probe mean corr."],
    "pairs": ["case", "contrast file", "true differences", "listed, true", "listed, others",
              "FDR count", "FDR threshold", "FDR set, true", "FDR set, others"],
    "collapse": ["case", "true differences", "treatment variance", "listed, true", "listed, others",
                 "FDR set, true", "FDR set, others", "RMSE, true differences",
                 "group 1 resid. var. / true, changing probes", "the same, other probes"],
}


def overlap(first, second):
    """Per contrast file: the listed probes of two runs and how many they share;
    then the largest difference of the posterior means and SDs of any column."""
    first, second = Path(first), Path(second)
    print("| contrast file | listed, first run | listed, second run | listed in both |")
    print("|---|---|---|---|")
    for path in sorted(first.glob("[DC]_EFFECT*.vlx")):
        a = set(read_contrast(path)["listed"])
        b = set(read_contrast(second / path.name)["listed"])
        print(f"| {path.stem} | {len(a)} | {len(b)} | {len(a & b)} |")
    for name in ("OVERALL_MEANS.vlx", "OVERALL_SD.vlx"):
        x, _ = read_overall(first / name)
        y, _ = read_overall(second / name)
        worst = {label: max(abs(u - v) for u, v in zip(x[label], y[label])) for label in x}
        typical = {label: median([abs(u - v) for u, v in zip(x[label], y[label])]) for label in x}
        print()
        print(f"{name}: largest and median difference per column")
        for label in x:
            print(f"  {label:32s} {worst[label]:.5f} {typical[label]:.5f}")


def main(argv):
    if len(argv) == 4 and argv[1] == "overlap":
        overlap(argv[2], argv[3])
        return
    if len(argv) == 3 and argv[1] == "json":
        print(json.dumps(score(argv[2]), indent=1))
        return
    if len(argv) >= 4 and argv[1] == "table":
        kind = argv[2]
        runs = [a.split("=", 1) for a in argv[3:]]
        rows = [row(kind, label, score(folder)) for label, folder in runs]
        if kind == "residuals":
            groups = len(score(runs[0][1])["residuals"])
            head = ["case"]
            for g in range(1, groups + 1):
                head += [f"group {g} true var.", "mean / true", "median / true", "coverage"]
            head += ["coverage, true diff.", "coverage, null diff.", "listed, others", "FDR set, others"]
        else:
            head = HEADERS[kind]
        print("| " + " | ".join(head) + " |")
        print("|" + "|".join("---" for _ in head) + "|")
        for r in rows:
            for line in (r if isinstance(r[0], list) else [r]):
                print("| " + " | ".join(line) + " |")
        return
    raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
