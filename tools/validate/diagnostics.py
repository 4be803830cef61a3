#!/usr/bin/env python3
"""The measurements behind the after-run warnings (docs/validation.md, sections 11 and 12).

    diagnostics.py [chains] [pooled] [collapse]

Run from the top folder of the project after building (cmake --build build).
Every case is simulated with velix-simulate into build/validate/diagnostics/
(BUILD and OUT in the environment change the folders), analysed by
velix-diagnose (the classic run, followed by the figures its warnings are
made of), and scored against the simulator's truth by score.py. Prints the
Markdown tables of the validation page; the velix-simulate command of every
case goes to standard error. Up to 6 runs go side by side. Only the Python
standard library is used.
"""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("BUILD", ROOT / "build"))
OUT = Path(os.environ.get("OUT", BUILD / "validate" / "diagnostics"))
SIMULATE = BUILD / "tools" / "velix-simulate"
DIAGNOSE = BUILD / "tools" / "velix-diagnose"
SCORE = ROOT / "tools" / "validate" / "score.py"
DEFAULT_SEED = 5489

# The bundled example's design (2000 probes, 2 files of 6 arrays, a
# three-level treatment, a covariate, two residual groups).
EXAMPLE = ("--probes 2000 --files 2 --arrays-per-file 6 --levels 1,3 --covariates 1 --cov-prior normal "
           "--groups 2 --group-sd 0.25,0.4 --upper-bound 0.05 --ratio-bound 1.5 --sort 1 --fdr on").split()
TREATMENT_PRIOR = "3 1 0.5 4.0"
HELD_PRIOR = "3 1 0.5 100000"


def simulate(name, options, held=False, prior=TREATMENT_PRIOR):
    """Writes the case into OUT/name; `held` holds the treatment's component."""
    folder = OUT / name
    shutil.rmtree(folder, ignore_errors=True)
    print("    velix-simulate --out %s %s" % (name, " ".join(options)), file=sys.stderr)
    subprocess.run([str(SIMULATE), "--out", str(folder)] + options, check=True, stdout=subprocess.DEVNULL)
    if held:
        params = folder / "params.txt"
        text = params.read_text()
        assert prior + "\n" in text, "the treatment prior line is not in " + str(params)
        params.write_text(text.replace(prior + "\n", prior.rsplit(" ", 1)[0] + " 100000\n"))
    return folder


def diagnose(folder, seed=DEFAULT_SEED, trace=None):
    """Runs velix-diagnose in `folder`; its figures and the warnings given."""
    command = [str(DIAGNOSE), "--seed", str(seed)]
    if trace:
        command += ["--keep-trace", str(trace)]
    done = subprocess.run(command + ["params.txt"], cwd=folder, capture_output=True, text=True, check=True)
    figures = {"shrinkage": {}, "trace": {}}
    for line in done.stdout.splitlines():
        kind, *fields = line.split("\t")
        values = dict(field.split("=", 1) for field in fields)
        key = int(values.get("effect", values.get("column")))
        figures[kind][key if kind == "shrinkage" else int(values["column"])] = {
            k: float(v) for k, v in values.items()}
    figures["warnings"] = [line for line in done.stderr.splitlines() if line.startswith("velix: warning:")]
    return figures


def seeded_copy(folder, seed):
    """A folder of its own for a run of the case with another seed."""
    copy = folder / ("seed_%d" % seed)
    shutil.rmtree(copy, ignore_errors=True)
    copy.mkdir()
    for item in folder.iterdir():
        if item.is_file() and item.suffix == ".txt":
            shutil.copy(item, copy / item.name)
    return copy


def rhat(traces):
    done = subprocess.run([str(DIAGNOSE), "--rhat"] + [str(t) for t in traces],
                          capture_output=True, text=True, check=True)
    values = {}
    for line in done.stdout.splitlines():
        fields = dict(f.split("=", 1) for f in line.split("\t")[1:])
        values[int(fields["column"])] = float(fields["value"])
    return values


def score(folder):
    done = subprocess.run([sys.executable, str(SCORE), "json", str(folder)], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def in_parallel(function, items):
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        return list(pool.map(function, items))


# ---------------------------------------------------------------------------
# Section 11: chains


def chain_cases():
    example = lambda burn, sampling, de: EXAMPLE + ["--burn-in", str(burn), "--sampling", str(sampling),
                                                    "--de-fraction", de, "--de-size", "2.0" if de == "0.3" else "1.0",
                                                    "--seed", "20240611"]
    return [
        ("the example, 200 + 1000", example(200, 1000, "0.3"), 20),
        ("the example, 1000 + 5000", example(1000, 5000, "0.3"), 20),
        ("the example, 20 + 100", example(20, 100, "0.3"), 4),
        ("the example, 0 + 1000", example(0, 1000, "0.3"), 4),
        ("collapsed (10%, ±1), 200 + 1000", example(200, 1000, "0.1"), 4),
        ("collapsed (10%, ±1), 0 + 500", example(0, 500, "0.1"), 4),
    ]


def chains():
    cases = chain_cases()
    folders = [simulate("chains_%d" % i, options) for i, (_, options, _) in enumerate(cases)]
    # The first case again, its treatment held at 10 by 10000 prior degrees of
    # freedom: the probe mean and the treatment levels trade places slowly.
    drifting = simulate("chains_drifting", cases[0][1])
    params = drifting / "params.txt"
    params.write_text(params.read_text().replace(TREATMENT_PRIOR + "\n", "3 1 10 10000\n"))
    cases.append(("treatment held at 10 by df 10000, 200 + 1000", cases[0][1], 4))
    folders.append(drifting)
    jobs = [(folder, DEFAULT_SEED + s) for folder, (_, _, seeds) in zip(folders, cases) for s in range(seeds)]

    def run(job):
        folder, seed = job
        copy = seeded_copy(folder, seed)
        return diagnose(copy, seed, copy / "trace.txt")

    results = dict(zip(jobs, in_parallel(run, jobs)))
    print("| chain | column | runs | ESS: median (min-max) | runs with ESS < 100 | Geweke z, size: median (max) "
          "| runs with size > 3 | R-hat of 4 chains (largest over the groups) |")
    print("|---|---|---|---|---|---|---|---|")
    for folder, (label, _, seeds) in zip(folders, cases):
        runs = [results[(folder, DEFAULT_SEED + s)] for s in range(seeds)]
        groups = [range(g, g + 4) for g in range(0, seeds - 3, 4)]
        rhats = [rhat([folder / ("seed_%d" % (DEFAULT_SEED + s)) / "trace.txt" for s in group]) for group in groups]
        for column in sorted(runs[0]["trace"]):
            ess = sorted(r["trace"][column]["ess"] for r in runs)
            z = sorted(abs(r["trace"][column]["geweke_z"]) for r in runs)
            worst = max(h[column] for h in rhats)
            print("| %s | %d | %d | %.0f (%.0f-%.0f) | %d | %.2f (%.2f) | %d | %.3f |" % (
                label, column, seeds, ess[len(ess) // 2], ess[0], ess[-1], sum(e < 100 for e in ess),
                z[len(z) // 2], z[-1], sum(v > 3 for v in z), worst))


KINDS = ["probe mean", "level difference", "covariate", "residual variance", "residual variance difference"]


def pooled():
    """Four chains in one run (velix run --chains 4): R-hat per column."""
    cases = chain_cases()[:2]
    folders = [simulate("pooled_%d" % i, options) for i, (_, options, _) in enumerate(cases)]

    def run(folder):
        done = subprocess.run([str(DIAGNOSE), "--chains", "4", "params.txt"], cwd=folder, capture_output=True,
                              text=True, check=True)
        rows = []
        for line in done.stdout.splitlines():
            kind, *fields = line.split("\t")
            if kind in ("rhat", "probe_rhat"):
                rows.append((kind, dict(f.split("=", 1) for f in fields)))
        return rows

    print("| chains | column | R-hat (trace) or probes' median R-hat | probes above 1.01 | largest |")
    print("|---|---|---|---|---|")
    for (label, _, _), rows in zip(cases, in_parallel(run, folders)):
        for kind, f in rows:
            if kind == "rhat":
                print("| 4 x %s | VARIANCES.vlx column %s | %.4f | - | - |" % (
                    label.split(", ")[1], f["column"], float(f["value"])))
            else:
                print("| 4 x %s | result column %s (%s) | %.4f | %.2f%% | %.3f |" % (
                    label.split(", ")[1], f["column"], KINDS[int(f["kind"])], float(f["median"]),
                    100 * float(f["share_above_1.01"]), float(f["max"])))


# ---------------------------------------------------------------------------
# Section 12: the collapse check


def collapse_cases():
    def example(fraction, size, arrays=6):
        options = EXAMPLE + ["--burn-in", "200", "--sampling", "1000", "--de-fraction", fraction,
                             "--de-size", size, "--seed", "20240611"]
        options[options.index("--arrays-per-file") + 1] = str(arrays)
        return options

    two_groups = lambda arrays, fraction, size: [
        "--probes", "2000", "--files", "1", "--arrays-per-file", str(arrays), "--levels", "1,2",
        "--de-fraction", fraction, "--de-size", size, "--burn-in", "200", "--sampling", "1000", "--seed", "3"]
    cases = []
    for fraction, size in [("0", "1.0"), ("0.05", "1.0"), ("0.1", "1.0"), ("0.1", "2.0"), ("0.2", "2.0"),
                           ("0.3", "1.0"), ("0.3", "1.5"), ("0.3", "2.0")]:
        cases.append(("%s%%, ±%s" % (round(float(fraction) * 100), size.rstrip("0").rstrip(".")),
                      example(fraction, size), False, TREATMENT_PRIOR))
    for fraction, size in [("0", "1.0"), ("0.05", "1.0"), ("0.1", "1.0"), ("0.3", "2.0")]:
        cases.append(("%s%%, ±%s, held at 0.5" % (round(float(fraction) * 100), size.rstrip("0").rstrip(".")),
                      example(fraction, size), True, TREATMENT_PRIOR))
    for fraction, size in [("0.1", "1.0"), ("0.1", "2.0")]:
        cases.append(("12 arrays per file, %s%%, ±%s" % (round(float(fraction) * 100), size.rstrip("0").rstrip(".")),
                      example(fraction, size, 12), False, TREATMENT_PRIOR))
    for arrays, fraction, size, held in [(8, "0.02", "1.0", False), (8, "0.02", "1.0", True),
                                         (40, "0.015", "0.8", False), (40, "0.015", "0.8", True),
                                         (40, "0.1", "1.0", False)]:
        label = "two groups of %d, %s%%, ±%s%s" % (arrays // 2, float(fraction) * 100, size,
                                                   ", held at 0.5" if held else "")
        cases.append((label.replace(".0%", "%"), two_groups(arrays, fraction, size), held, "2 1 0.5 4.0"))
    return cases


def collapse():
    cases = collapse_cases()
    folders = [simulate("collapse_%d" % i, options, held, prior) for i, (_, options, held, prior) in enumerate(cases)]
    figures = in_parallel(diagnose, folders)
    scores = in_parallel(score, folders)
    print("| case | true differences | treatment variance | probes judged | median shrinkage | collapse warning "
          "| estimate / truth | listed, true | listed, others |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (label, _, _, _), figure, scored in zip(cases, figures, scores):
        treatment = scored["treatment"]
        effect = max(figure["shrinkage"])
        warned = any("collapse" in w for w in figure["warnings"])
        ratio = treatment["estimate_over_truth"]
        print("| %s | %d | %.4f | %d | %.3f | %s | %s | %d | %d |" % (
            label, treatment["true"], treatment["variance_component"], figure["shrinkage"][effect]["probes"],
            figure["shrinkage"][effect]["median"],
            "yes" if warned else "no", "-" if ratio is None else "%.2f" % ratio, treatment["listed_true"],
            treatment["listed_false"]))


def main(argv):
    sections = argv[1:] or ["chains", "pooled", "collapse"]
    for tool in (SIMULATE, DIAGNOSE):
        if not tool.exists():
            raise SystemExit("diagnostics.py: %s is missing; build first" % tool)
    OUT.mkdir(parents=True, exist_ok=True)
    for section in sections:
        if section not in ("chains", "pooled", "collapse"):
            raise SystemExit(__doc__)
        print("\n### %s\n" % section)
        {"chains": chains, "pooled": pooled, "collapse": collapse}[section]()


if __name__ == "__main__":
    main(sys.argv)
