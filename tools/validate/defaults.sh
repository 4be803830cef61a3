#!/usr/bin/env bash
# Reproduces sections 9 and 10 of docs/validation.md: the priors of velix run
# and the q column against the FDR block.
#
#   tools/validate/defaults.sh [priors|q ...]   (default: both)
#   ARRAYS="12 16" tools/validate/defaults.sh q   (the q study at other sizes)
#
# Run it from the top folder of the project after building (cmake --build
# build). Every case is simulated by velix-simulate into $OUT/seedK/CASE
# ($OUT: build/validate/defaults; K: the data set), reshaped by reshape.py
# (changes spread over 1.5- to 4-fold; with a batch, the batch partly
# confounded with the treatment), then copied to $OUT/seedK/CASE__TAG with the
# priors of one scheme (priors.py) and run there by the classic program. At most $JOBS runs (default 6) go side by
# side, each on one thread. defaults.py prints the tables. Cases and runs
# already made are kept: remove $OUT to start afresh.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
OUT=${OUT:-$BUILD/validate/defaults}
JOBS=${JOBS:-6}
SIM=$BUILD/tools/velix-simulate
VELIX=$BUILD/velix
HERE=$ROOT/tools/validate
for tool in "$SIM" "$VELIX"; do
  [[ -x $tool ]] || { echo "defaults.sh: $tool is missing; build first" >&2; exit 1; }
done
mkdir -p "$OUT"

PROBES=4000
# The schemes compared (priors.py), and the one chosen for velix run.
SCHEMES=(example held:0.5 held:2 held:8 counts:2 counts:4 counts:8)
DEFAULT=counts:4
# Arrays per case (ARRAYS="12 16" adds cases of those sizes to the same folders).
ARRAYS=${ARRAYS:-8 24 80}
CASES=()
for design in two three; do for n in $ARRAYS; do for f in 0.01 0.05 0.3; do for batch in none batch; do
  CASES+=("${design}_n${n}_f${f}_${batch}")
done; done; done; done

# simulate DIR CASE SEED: the base case in DIR/CASE, reshaped.
simulate() {
  local out=$1 case=$2 seed=$3 design n f batch levels
  IFS=_ read -r design n f batch <<< "$case"
  levels=$([[ $design == two ]] && echo 2 || echo 3)
  [[ $batch == batch ]] && levels="2,$levels"
  [[ -f $out/$case/reshaped ]] && return  # made by an earlier call
  rm -rf "${out:?}/$case"
  "$SIM" --out "$out/$case" --probes $PROBES --files 1 --arrays-per-file "${n#n}" --levels "1,$levels" \
    --group-sd 0.35 --de-fraction "${f#f}" --de-size 1 --seed "$seed" > /dev/null
  python3 "$HERE/reshape.py" "$out/$case" --fold 1.5,4 --seed "$seed" $([[ $batch == batch ]] && echo --confound)
  touch "$out/$case/reshaped"
  echo "    velix-simulate --out $case --probes $PROBES --files 1 --arrays-per-file ${n#n} --levels 1,$levels" \
    "--group-sd 0.35 --de-fraction ${f#f} --de-size 1 --seed $seed;" \
    "reshape.py $case --fold 1.5,4 --seed $seed$([[ $batch == batch ]] && echo ' --confound')" >&2
}

# run DIR CASE SCHEME: a copy of the case with the scheme's priors, run by velix.
run() {
  local dir=$1/$2__${3//:/}
  [[ -f $dir/SUMMARY.vlx ]] && return  # run by an earlier call
  rm -rf "$dir" && mkdir -p "$dir" && cp "$1/$2"/*.txt "$dir/"
  python3 "$HERE/priors.py" "$dir" "$3"
  (cd "$dir" && OMP_NUM_THREADS=1 "$VELIX" params.txt > /dev/null)
}

# A failed run is reported by check below, not here.
limit() { while (( $(jobs -rp | wc -l) >= JOBS )); do wait -n || true; done; }

# check DIR SCHEME...: every run finished; a run that did not is named.
check() {
  local out=$1 missing=0; shift
  for case in "${CASES[@]}"; do for scheme in "$@"; do
    [[ -f $out/${case}__${scheme//:/}/SUMMARY.vlx ]] || { echo "defaults.sh: $out/${case}__${scheme//:/} did not finish" >&2; missing=1; }
  done; done
  return $missing
}

# prepare DIR FIRST_SEED SCHEME...: every case (seeds FIRST_SEED, +1, ...) under every scheme.
prepare() {
  local out=$1 seed=$2; shift 2
  mkdir -p "$out"
  for case in "${CASES[@]}"; do limit; simulate "$out" "$case" $seed & seed=$((seed + 1)); done
  wait || true
  for case in "${CASES[@]}"; do for scheme in "$@"; do limit; run "$out" "$case" "$scheme" & done; done
  wait || true
  check "$out" "$@"
}

section_priors() {
  echo "## priors: median posterior/true difference (shrinkage against least squares) by prior scheme"
  prepare "$OUT/seed1" 1 "${SCHEMES[@]}"
  local list; list=$(IFS=,; echo "${SCHEMES[*]}")
  python3 "$HERE/defaults.py" ratios "$OUT/seed1" "$list" "${CASES[@]}"
  local scheme
  for scheme in "${SCHEMES[@]:1}"; do
    echo; echo "null differences under $scheme:"
    python3 "$HERE/defaults.py" nulls "$OUT/seed1" "$scheme" "${CASES[@]}"
  done
}

# The q study: every case with three seeds under the chosen priors.
section_q() {
  echo "## q: realised false discoveries of q <= alpha and of the FDR block, priors $DEFAULT, 3 data sets per case"
  local outs=() k
  for k in 1 2 3; do
    outs+=("$OUT/seed$k")
    prepare "$OUT/seed$k" $((1000 * (k - 1) + 1)) "$DEFAULT"
  done
  local list; list=$(IFS=,; echo "${outs[*]}")
  python3 "$HERE/defaults.py" q "$list" "$DEFAULT" 0.05 1 "${CASES[@]}"
  echo
  echo "| alpha | pi0 | arrays | q <= alpha | false | mean FDP | FDR block | false | mean FDP |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for alpha in 0.05 0.1; do for pi0 in 1 0.9; do
    python3 "$HERE/defaults.py" qsummary "$list" "$DEFAULT" $alpha $pi0 "${CASES[@]}"
  done; done
  echo
  python3 "$HERE/defaults.py" nulls "$list" "$DEFAULT" "${CASES[@]}"
}

(( $# )) || set -- priors q
for s in "$@"; do
  declare -F "section_$s" > /dev/null || { echo "defaults.sh: unknown section $s (priors, q)" >&2; exit 2; }
  "section_$s"
  echo
done
