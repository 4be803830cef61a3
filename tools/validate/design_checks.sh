#!/usr/bin/env bash
# Reproduces the tables of docs/validation.md, section 13 (the thresholds of
# the design checks). Run from the top folder after building:
#
#   tools/validate/design_checks.sh [held | logscale | check]
#
# held:     how far a held variance component drifts from its scale against
#           the ratio of its prior df to probes x levels;
# logscale: the median value of each array of simulated log2 data, of the
#           bundled example, and of the same data unlogged (2^x);
# check:    velix check's estimate of the chain's time against the run's own.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
OUT=${OUT:-$BUILD/validate/design}
SIM=$BUILD/tools/velix-simulate
VELIX=$BUILD/velix
mkdir -p "$OUT"
# The bundled example's design, as in the other sections.
EXAMPLE="--files 2 --arrays-per-file 6 --levels 1,3 --covariates 1 --cov-prior normal --groups 2 --group-sd 0.25,0.4 --upper-bound 0.05 --ratio-bound 1.5 --sort 1 --fdr on --burn-in 200 --sampling 1000"

# The mean of VARIANCES.vlx's second column (the treatment) after the burn-in.
treatment_variance() { awk -v burn="$2" 'NR > burn { s += $2; n++ } END { printf "%.4f", s / n }' "$1/VARIANCES.vlx"; }

section_held() {
  echo "| case | probes x levels | prior df | df / (probes x levels) | share of the prior | treatment variance (scale 0.5) | drift from the scale |"
  echo "|---|---|---|---|---|---|---|"
  for de in "0 1.0" "0.1 1.0" "0.3 2.0"; do
    set -- $de
    local base="held_f$1"
    rm -rf "${OUT:?}/$base"
    echo "    velix-simulate --out $base --probes 2000 $EXAMPLE --de-fraction $1 --de-size $2 --seed 20240611" >&2
    "$SIM" --out "$OUT/$base" --probes 2000 $EXAMPLE --de-fraction "$1" --de-size "$2" --seed 20240611 >/dev/null
    for df in 1000 3000 6000 20000 60000 100000 600000; do
      local dir="$OUT/${base}_df$df"
      rm -rf "$dir" && cp -r "$OUT/$base" "$dir"
      sed -i "s/^3 1 0.5 4.0\$/3 1 0.5 $df/" "$dir/params.txt"
      (cd "$dir" && OMP_NUM_THREADS=2 "$VELIX" params.txt >/dev/null 2>&1) &
    done
    wait
    for df in 1000 3000 6000 20000 60000 100000 600000; do
      local v; v=$(treatment_variance "$OUT/${base}_df$df" 200)
      awk -v c="$1 of the probes changing by ±$2" -v df="$df" -v v="$v" 'BEGIN {
        nl = 6000; printf "| %s | %d | %d | %.2f | %.0f%% | %s | %.1f%% |\n", c, nl, df, df / nl, 100 * df / (df + nl), v, 100 * (v - 0.5) / 0.5 }'
    done
  done
}

# Medians of every value column of a data file, as one row.
medians() {
  python3 - "$@" <<'PY'
import statistics, sys
for path in sys.argv[1:]:
    columns = list(zip(*[[float(v) for v in line.split()] for line in open(path) if line.strip()]))
    print("| %s | %s |" % (path.split("/validate/design/")[-1], " ".join("%.1f" % statistics.median(c) for c in columns)))
PY
}

section_logscale() {
  rm -rf "${OUT:?}/logscale"
  "$SIM" --out "$OUT/logscale" --probes 2000 $EXAMPLE --de-fraction 0.3 --de-size 2 --seed 7 >/dev/null
  mkdir -p "$OUT/unlogged"
  for f in chip01.txt chip02.txt; do
    awk '{ for (i = 1; i <= NF; i++) $i = sprintf("%.1f", 2 ^ $i) } 1' "$OUT/logscale/$f" > "$OUT/unlogged/$f"
    awk '{ for (i = 1; i <= NF; i++) $i = sprintf("%.4f", log(2 ^ $i) / log(10)) } 1' "$OUT/logscale/$f" > "$OUT/unlogged/log10_$f"
  done
  echo "| data file | median of each array |"
  echo "|---|---|"
  medians "$ROOT/examples/chip01.txt" "$ROOT/examples/two-labs/lab1.txt" "$ROOT/examples/covariate-only/chip01.txt" \
    "$OUT/logscale/chip01.txt" "$OUT/unlogged/chip01.txt" "$OUT/unlogged/log10_chip01.txt" | sed "s|$ROOT/||"
}

section_check() {
  echo "| case | estimated chain time (velix check) | run time (velix) |"
  echo "|---|---|---|"
  for probes in 2000 20000; do
    local dir="$OUT/check_$probes"
    rm -rf "$dir"
    "$SIM" --out "$dir" --probes "$probes" $EXAMPLE --de-fraction 0.3 --de-size 2 --seed 3 >/dev/null
    local est; est=$(cd "$dir" && "$VELIX" check params.txt 2>/dev/null | sed -n 's/.*estimated time of the chain: \([0-9.e+]*\) s.*/\1/p')
    local start end; start=$(date +%s.%N); (cd "$dir" && "$VELIX" params.txt >/dev/null 2>&1); end=$(date +%s.%N)
    awk -v p="$probes" -v e="$est" -v s="$start" -v t="$end" 'BEGIN { printf "| %d probes, 12 arrays, 1200 iterations | %s s | %.2f s |\n", p, e, t - s }'
  done
}

for section in "${@:-held logscale check}"; do
  for s in $section; do "section_$s"; echo; done
done
