#!/usr/bin/env bash
# Reproduces the figures of docs/validation.md.
#
#   tools/validate/run.sh [SECTION ...]
#
# SECTION is one of: example sizes groups small window sparse remedy fdr chain
# (default: all of them, in that order). Run it from the top folder of the
# project after building (cmake --build build). Every case is simulated with
# velix-simulate into its own folder under $OUT (default build/validate),
# velix is run there, and tools/validate/score.py prints the table. The
# cases of a section run side by side, one process each. velix draws the same
# chain on every run, so the tables come out the same every time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
OUT=${OUT:-$BUILD/validate}
SIM=$BUILD/tools/velix-simulate
VELIX=$BUILD/velix
SCORE="python3 $ROOT/tools/validate/score.py"
TRACE="python3 $ROOT/tools/validate/trace.py"
for tool in "$SIM" "$VELIX"; do
  [[ -x $tool ]] || { echo "run.sh: $tool is missing; build first" >&2; exit 1; }
done
mkdir -p "$OUT"

# The design of the bundled example: 2 files of 6 arrays, a probe mean and a
# three-level treatment, one covariate, two residual groups (sd 0.25, 0.4).
EXAMPLE="--files 2 --arrays-per-file 6 --levels 1,3 --covariates 1 --cov-prior normal --groups 2 --group-sd 0.25,0.4 --upper-bound 0.05 --ratio-bound 1.5 --sort 1 --fdr on --burn-in 200 --sampling 1000"
# The prior line of the treatment in the simulated parameter files, and the
# same prior held at 0.5 by 100000 prior degrees of freedom.
TREATMENT_PRIOR='3 1 0.5 4.0'

pids=()
# simulate NAME OPTIONS...: writes the case and starts velix on it.
simulate() {
  local name=$1; shift
  rm -rf "${OUT:?}/$name"
  echo "    velix-simulate --out $name $*" >&2
  "$SIM" --out "$OUT/$name" "$@" >/dev/null
}
# variant NAME FROM OLD NEW: a copy of case FROM whose parameter-file line
# that starts with OLD becomes NEW.
variant() {
  rm -rf "${OUT:?}/$1"
  cp -r "$OUT/$2" "$OUT/$1"
  awk -v old="$3" -v new="$4" 'index($0, old) == 1 { $0 = new; n++ } { print } END { exit n != 1 }' \
    "$OUT/$2/params.txt" > "$OUT/$1/params.txt" || { echo "run.sh: no line '$3' in $2/params.txt" >&2; exit 1; }
  echo "    $1: copy of $2 with the parameter line '$3' changed to '$4'" >&2
}
# pin NAME FROM SCALE DF: the treatment's prior line becomes "3 1 SCALE DF".
pin() { variant "$1" "$2" "$TREATMENT_PRIOR" "3 1 $3 $4"; }
start() { (cd "$OUT/$1" && "$VELIX" params.txt >/dev/null) & pids+=($!); }
finish() { for p in "${pids[@]}"; do wait "$p"; done; pids=(); }
cases() { local a=(); for n in "$@"; do a+=("$n=$OUT/$n"); done; echo "${a[@]}"; }

section_example() {
  echo "## example: the bundled example (examples/), as shipped"
  rm -rf "$OUT/example" && mkdir -p "$OUT/example" && cp "$ROOT"/examples/*.txt "$OUT/example/"
  start example; finish
  $SCORE table pairs $(cases example)
  echo; $SCORE table estimates $(cases example)
  echo; $SCORE table residuals $(cases example)
}

section_sizes() {
  echo "## sizes: the example's design at 500, 2000 and 8000 probes (30% at +-2)"
  for n in 500 2000 8000; do
    simulate size$n --probes $n $EXAMPLE --de-fraction 0.3 --de-size 2.0 --seed 20240611; start size$n
  done; finish
  $SCORE table contrasts $(cases size500 size2000 size8000)
  echo; $SCORE table estimates $(cases size500 size2000 size8000)
}

section_groups() {
  echo "## groups: two residual groups of 4, 8, 16, 32 arrays (sd 0.25 and 0.5), 30% at +-2 and +-1"
  for d in 2 1; do for n in 4 8 16 32; do
    simulate group${n}_d$d --probes 1000 --files 2 --arrays-per-file $n --levels 1,3 --groups 2 \
      --group-sd 0.25,0.5 --de-fraction 0.3 --de-size $d --seed 11; start group${n}_d$d
  done; done; finish
  local all=(group4_d2 group8_d2 group16_d2 group32_d2 group4_d1 group8_d1 group16_d1 group32_d1)
  $SCORE table residuals $(cases "${all[@]}")
  echo; $SCORE table contrasts $(cases "${all[@]}")
}

section_small() {
  echo "## small: two labs of 4 arrays (8 arrays), 30% at +-2: residual groups and treatment prior"
  simulate labs_groups --probes 1000 --files 2 --arrays-per-file 4 --levels 1,3 --groups 2 --group-sd 0.35 --de-fraction 0.3 --de-size 2 --seed 11
  simulate labs_pooled --probes 1000 --files 2 --arrays-per-file 4 --levels 1,3 --groups 1 --group-sd 0.35 --de-fraction 0.3 --de-size 2 --seed 11
  pin labs_groups_pinned labs_groups 0.5 100000
  pin labs_pooled_pinned labs_pooled 0.5 100000
  rm -rf "$OUT/two-labs" && mkdir -p "$OUT/two-labs" && cp "$ROOT"/examples/two-labs/*.txt "$OUT/two-labs/"
  echo "    two-labs: examples/two-labs as shipped (300 probes, one group, treatment prior 3 1 0.5 100000)" >&2
  variant two-labs_free two-labs '3 1 0.5 100000' '3 1 0.5 4.0'
  local names=(labs_groups labs_pooled labs_groups_pinned labs_pooled_pinned two-labs two-labs_free)
  for n in "${names[@]}"; do start $n; done; finish
  $SCORE table contrasts $(cases "${names[@]}")
  echo; $SCORE table estimates $(cases "${names[@]}")
  echo; $SCORE table pairs $(cases two-labs two-labs_free)
}

section_window() {
  echo "## window: the part of each residual-variance draw beyond the window (exact)"
  python3 "$ROOT/tools/validate/window.py" 3 4 6 8 16 32
}

section_sparse() {
  echo "## sparse: the example's design, 2000 probes, by fraction and size of the differences"
  local names=()
  for f in 0.05 0.1 0.2 0.3; do for d in 1.0 1.5 2.0; do
    simulate sparse_${f}_$d --probes 2000 $EXAMPLE --de-fraction $f --de-size $d --seed 20240611
    start sparse_${f}_$d; names+=(sparse_${f}_$d)
  done; done
  for seed in 1 2 3; do
    simulate sparse_0.2_2.0_seed$seed --probes 2000 $EXAMPLE --de-fraction 0.2 --de-size 2.0 --seed $seed
    simulate sparse_0.3_1.5_seed$seed --probes 2000 $EXAMPLE --de-fraction 0.3 --de-size 1.5 --seed $seed
    start sparse_0.2_2.0_seed$seed; start sparse_0.3_1.5_seed$seed
    names+=(sparse_0.2_2.0_seed$seed sparse_0.3_1.5_seed$seed)
  done
  for d in 1.0 2.0; do
    simulate sparse12_0.1_$d --probes 2000 ${EXAMPLE/--arrays-per-file 6/--arrays-per-file 12} --de-fraction 0.1 --de-size $d --seed 20240611
    start sparse12_0.1_$d; names+=(sparse12_0.1_$d)
  done; finish
  $SCORE table collapse $(cases "${names[@]}")
}

section_remedy() {
  echo "## remedy: the treatment's variance held by its prior (df 100000)"
  for f in 0.05 0.1 0.3; do for d in 1.0 2.0; do
    [[ -d $OUT/sparse_${f}_$d ]] || simulate sparse_${f}_$d --probes 2000 $EXAMPLE --de-fraction $f --de-size $d --seed 20240611
  done; done
  simulate none --probes 2000 $EXAMPLE --de-fraction 0 --de-size 1.0 --seed 20240611
  pin pinned0.1_0.1_1.0 sparse_0.1_1.0 0.1 100000
  pin pinned0.5_0.1_1.0 sparse_0.1_1.0 0.5 100000
  pin pinned2.0_0.1_1.0 sparse_0.1_1.0 2.0 100000
  pin pinned0.5_0.1_2.0 sparse_0.1_2.0 0.5 100000
  pin pinned0.5_0.3_1.0 sparse_0.3_1.0 0.5 100000
  pin pinned0.5_0.3_2.0 sparse_0.3_2.0 0.5 100000
  pin pinned0.5_none none 0.5 100000
  pin pinned0.5_0.05_1.0 sparse_0.05_1.0 0.5 100000
  local names=(none pinned0.5_none pinned0.5_0.05_1.0 pinned0.1_0.1_1.0 pinned0.5_0.1_1.0 pinned2.0_0.1_1.0 pinned0.5_0.1_2.0 pinned0.5_0.3_1.0 pinned0.5_0.3_2.0)
  for n in "${names[@]}"; do start $n; done; finish
  $SCORE table collapse $(cases "${names[@]}")
}

section_fdr() {
  echo "## fdr: realised false discoveries under the FDR count, 32 arrays per group, alpha 0.05 and 0.025"
  [[ -d $OUT/group32_d2 ]] || { simulate group32_d2 --probes 1000 --files 2 --arrays-per-file 32 --levels 1,3 --groups 2 --group-sd 0.25,0.5 --de-fraction 0.3 --de-size 2 --seed 11; start group32_d2; finish; }
  variant group32_alpha0.025 group32_d2 '0.05 0.9' '0.025 0.9'
  start group32_alpha0.025; finish
  $SCORE table pairs $(cases group32_d2 group32_alpha0.025)
}

section_chain() {
  echo "## chain: the example with 1000 + 5000 iterations, and a collapsed case with 3000 burn-in"
  simulate long_example --probes 2000 ${EXAMPLE/--burn-in 200 --sampling 1000/--burn-in 1000 --sampling 5000} --de-fraction 0.3 --de-size 2.0 --seed 20240611
  simulate long_sparse --probes 2000 ${EXAMPLE/--burn-in 200/--burn-in 3000} --de-fraction 0.1 --de-size 2.0 --seed 20240611
  start long_example; start long_sparse; finish
  [[ -f $OUT/example/OVERALL_MEANS.vlx ]] || section_example >/dev/null
  $SCORE table pairs $(cases example long_example)
  echo; $SCORE overlap "$OUT/example" "$OUT/long_example"
  echo; echo "trace of the example (200 burn-in):"; $TRACE "$OUT/example/VARIANCES.vlx" 200
  echo; echo "trace of long_sparse (10% at +-2, 3000 burn-in):"; $TRACE "$OUT/long_sparse/VARIANCES.vlx" 3000
  echo; $SCORE table collapse $(cases long_sparse)
}

all=(example sizes groups small window sparse remedy fdr chain)
for s in "${@:-${all[@]}}"; do
  declare -F "section_$s" >/dev/null || { echo "run.sh: unknown section $s (one of: ${all[*]})" >&2; exit 2; }
  "section_$s"
  echo
done
