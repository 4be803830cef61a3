#!/usr/bin/env python3
"""Scores the prior schemes of the defaults study and the q column.

    defaults.py ratios OUT SCHEME,SCHEME,... CASE...
    defaults.py q OUT[,OUT...] SCHEME ALPHA PI0 CASE...
    defaults.py qsummary OUT[,OUT...] SCHEME ALPHA PI0 CASE...
    defaults.py nulls OUT[,OUT...] SCHEME CASE...

CASE names a case simulated by tools/validate/run.sh (section defaults); its
run under a prior scheme (tools/validate/priors.py) is the folder
OUT/CASE__TAG, TAG being the scheme without its colon (held:2 -> held2).

ratios: one row per case and, per scheme, the median over the truly changed
probes and pairs of levels of posterior mean difference / true difference,
the shrinkage (median over all probes and pairs of posterior mean difference /
least-squares difference; below 0.5 is a collapse, marked !), and the
posterior mean of the treatment's variance component under the first scheme.

q: one row per case, summed over the runs of the case in every OUT (one per
seed): of the probes with q <= ALPHA (q: Benjamini-Hochberg adjusted
two-sided tail min(1, 2 prob) with a priori null probability PI0, as the
tables of velix run compute it), and of the FDR block's set at ALPHA and PI0
(step-up on the one-sided prob), how many there are, how many have no true
difference, and the mean over runs and pairs of levels of the false
discovery proportion (0 where nothing is selected): the realised false
discovery rate. qsummary: the same by number of arrays and over all cases,
as the rows "alpha | pi0 | arrays | q <= alpha | false share | mean FDP |
FDR block | false share | mean FDP". prob is read from OVERALL_PROB.vlx.

nulls: by number of arrays, z = posterior mean / posterior SD of the
treatment differences whose truth is 0: the median of |median z| over runs
and pairs (how far a whole contrast has drifted off 0), and the share with
|z| beyond 2, 3 and 4 against the normal distribution's.

The least-squares differences come from a fit per probe of intercept, batch
and treatment to the data after each array's median over the probes is
taken off (which removes the array effects). Only the Python standard
library is used.
"""

import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from score import median, read_contrast, read_overall, read_truth, two  # noqa: E402


def tag(scheme):
    return scheme.replace(":", "")


def read_case(folder):
    lines = (folder / "params.txt").read_text().splitlines()
    n_discrete = int(lines[5])
    levels = [int(lines[6 + k].split()[0]) for k in range(n_discrete)]
    fdr = lines[6 + n_discrete + 4].split()
    model = [[int(x) for x in l.split()] for l in (folder / lines[4].strip()).read_text().splitlines() if l.strip()]
    data = [[float(x) for x in l.split()] for l in (folder / lines[1].strip()).read_text().splitlines() if l.strip()]
    return {"levels": levels, "model": model, "data": data, "alpha": float(fdr[0]), "pi0": float(fdr[1])}


def inverse(m):
    n = len(m)
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for c in range(n):
        pivot = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[pivot] = a[pivot], a[c]
        d = a[c][c]
        a[c] = [x / d for x in a[c]]
        for r in range(n):
            if r != c and a[r][c] != 0.0:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [row[n:] for row in a]


def least_squares_levels(case, treatment):
    """Per probe, the treatment level values relative to level 1 (level 1 = 0)."""
    levels, model, data = case["levels"], case["model"], case["data"]
    n_arrays = len(model)
    centre = [median([row[a] for row in data]) for a in range(n_arrays)]
    rows = []
    for codes in model:
        x = [1.0]
        for k, l in enumerate(levels):
            if l >= 2:
                x += [1.0 if codes[k] == v else 0.0 for v in range(2, l + 1)]
        rows.append(x)
    p = len(rows[0])
    xtx = [[sum(r[i] * r[j] for r in rows) for j in range(p)] for i in range(p)]
    inv = inverse(xtx)
    hat = [[sum(inv[i][k] * rows[a][k] for k in range(p)) for a in range(n_arrays)] for i in range(p)]
    first = 1 + sum(l - 1 for l in levels[:treatment] if l >= 2)
    out = []
    for row in data:
        y = [v - c for v, c in zip(row, centre)]
        beta = [sum(h * v for h, v in zip(hat[i], y)) for i in range(first, first + levels[treatment] - 1)]
        out.append([0.0] + beta)
    return out


def pairs(n):
    return [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1)]


def ratio_measures(folder):
    truth = read_truth(folder)
    effect, n_levels = truth["treatment"]
    case = read_case(folder)
    means, variances = read_overall(folder / "OVERALL_MEANS.vlx")
    ls = least_squares_levels(case, effect - 1)
    ratio, shrink = [], []
    for i, j in pairs(n_levels):
        post = means[f"D_EFFECT {two(effect)} | {two(i)} vs. {two(j)}"]
        true = truth["columns"][f"t_{i}_{j}"]
        ratio += [m / t for m, t in zip(post, true) if abs(t) > 1e-9]
        shrink += [m / (l[i - 1] - l[j - 1]) for m, l in zip(post, ls) if l[i - 1] != l[j - 1]]
    return median(ratio), median(shrink), variances.get(effect, math.nan)


def step_up(values, n, alpha, pi0):
    """The indices selected by the step-up rule at alpha on `values`."""
    order = sorted(range(len(values)), key=lambda k: values[k])
    count = 0
    for k, idx in enumerate(order, start=1):
        if values[idx] <= (k / n) * (alpha / pi0):
            count = k
    return set(order[:count])


def q_measures(folder, alpha, pi0):
    truth = read_truth(folder)
    effect, n_levels = truth["treatment"]
    case = read_case(folder)
    probs, _ = read_overall(folder / "OVERALL_PROB.vlx")
    out = {"true": 0, "q": 0, "q_false": 0, "block": 0, "block_false": 0, "fdp_q": [], "fdp_block": []}
    for i, j in pairs(n_levels):
        name = f"D_EFFECT{two(effect)}_{two(i)}vs{two(j)}"
        prob = probs[f"D_EFFECT {two(effect)} | {two(i)} vs. {two(j)}"]
        null = [abs(t) <= 1e-9 for t in truth["columns"][f"t_{i}_{j}"]]
        n = len(prob)
        block = step_up(prob, n, alpha, pi0)
        if alpha == case["alpha"] and pi0 == case["pi0"]:
            written = read_contrast(folder / f"{name}.vlx")["fdr_count"]
            if written != len(block):
                sys.exit(f"defaults.py: {folder}/{name}.vlx: the FDR block holds {written} probes, not {len(block)}")
        chosen = step_up([min(1.0, 2.0 * p) for p in prob], n, alpha, pi0)
        out["true"] += sum(not x for x in null)
        for key, selected in (("q", chosen), ("block", block)):
            false = sum(null[k] for k in selected)
            out[key] += len(selected)
            out[key + "_false"] += false
            out["fdp_" + key].append(false / len(selected) if selected else 0.0)
    return out


def null_z(folder):
    """Per pair of levels, z of the differences whose truth is 0."""
    truth = read_truth(folder)
    effect, n_levels = truth["treatment"]
    means, _ = read_overall(folder / "OVERALL_MEANS.vlx")
    sds, _ = read_overall(folder / "OVERALL_SD.vlx")
    out = []
    for i, j in pairs(n_levels):
        label = f"D_EFFECT {two(effect)} | {two(i)} vs. {two(j)}"
        out.append([m / s for m, s, t in zip(means[label], sds[label], truth["columns"][f"t_{i}_{j}"])
                    if abs(t) <= 1e-9 and s > 0])
    return out


def print_nulls(outs, scheme, cases):
    print("| arrays | median drift of a contrast (z) | \\|z\\| > 2 | \\|z\\| > 3 | \\|z\\| > 4 |")
    print("|---|---|---|---|---|")
    groups = {}
    for case in cases:
        for out in outs:
            groups.setdefault(describe(case)[1], []).extend(null_z(out / f"{case}__{tag(scheme)}"))
    for arrays, contrasts in groups.items():
        drift = median([abs(median(z)) for z in contrasts])
        zs = [z for c in contrasts for z in c]
        cells = [arrays, f"{drift:.3f}"]
        for bound in (2, 3, 4):
            seen = sum(abs(z) > bound for z in zs) / len(zs)
            cells.append(f"{seen:.2e} (normal {math.erfc(bound / math.sqrt(2)):.2e})")
        print("| " + " | ".join(cells) + " |")


def describe(case):
    # CASE names look like two_n24_f0.05_batch
    design, arrays, fraction, batch = case.split("_")
    return [design.replace("two", "2 groups").replace("three", "3 levels"), arrays[1:],
            f"{float(fraction[1:]) * 100:g}%", "partly confounded" if batch == "batch" else "none"]


def pct(x):
    return f"{100 * x:.1f}%"


def main(argv):
    if len(argv) >= 3 and argv[0] == "ratios":
        out, schemes, cases = Path(argv[1]), argv[2].split(","), argv[3:]
        head = ["design", "arrays", "changed", "batch"] + [f"{s}: ratio (shrinkage)" for s in schemes]
        head.append(f"{schemes[0]}: treatment variance")
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for case in cases:
            cells = describe(case)
            for s in schemes:
                r, k, v = ratio_measures(out / f"{case}__{tag(s)}")
                cells.append(f"{r:.2f} ({k:.2f}{' !' if k < 0.5 else ''})")
                if s == schemes[0]:
                    first_variance = v
            cells.append(f"{first_variance:.3g}")
            print("| " + " | ".join(cells) + " |")
    elif len(argv) >= 5 and argv[0] in ("q", "qsummary"):
        outs, scheme, alpha, pi0, cases = [Path(o) for o in argv[1].split(",")], argv[2], float(argv[3]), \
            float(argv[4]), argv[5:]
        keys = ("true", "q", "q_false", "block", "block_false", "fdp_q", "fdp_block")
        rows = []
        for case in cases:
            m = {key: ([] if key.startswith("fdp") else 0) for key in keys}
            for out in outs:
                one = q_measures(out / f"{case}__{tag(scheme)}", alpha, pi0)
                for key in keys:
                    m[key] += one[key]
            rows.append((case, m))
        share = lambda f, n: pct(f / n) if n else "-"
        average = lambda xs: pct(sum(xs) / len(xs))
        if argv[0] == "q":
            head = ["design", "arrays", "changed", "batch", "true differences", "q <= alpha", "false",
                    "mean FDP", "FDR block", "false", "mean FDP"]
            print("| " + " | ".join(head) + " |")
            print("|" + "---|" * len(head))
            for case, m in rows:
                print("| " + " | ".join(describe(case) + [
                    str(m["true"]), str(m["q"]), str(m["q_false"]), average(m["fdp_q"]),
                    str(m["block"]), str(m["block_false"]), average(m["fdp_block"])]) + " |")
        else:
            groups = {}
            for case, m in rows:
                groups.setdefault(describe(case)[1], []).append(m)
            for arrays, ms in list(groups.items()) + [("all", [m for _, m in rows])]:
                total = lambda key: sum(m[key] for m in ms)
                fdps = lambda key: [x for m in ms for x in m[key]]
                print(f"| {alpha:g} | {pi0:g} | {arrays} | {total('q')} | {share(total('q_false'), total('q'))} | "
                      f"{average(fdps('fdp_q'))} | {total('block')} | {share(total('block_false'), total('block'))} | "
                      f"{average(fdps('fdp_block'))} |")
    elif len(argv) >= 3 and argv[0] == "nulls":
        print_nulls([Path(o) for o in argv[1].split(",")], argv[2], argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
