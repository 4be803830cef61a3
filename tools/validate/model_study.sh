#!/bin/sh
# The measurements behind velix run's model (docs/validation.md, section 14):
#   tools/validate/model_study.sh prior|arrays|priors|chin [BUILD]
# Cases go to BUILD/validate/model/ (BUILD: build). Needs python3; the
# comparison with the moderated t also Rscript with limma.
set -eu
what=$1
build=${2:-build}
top=$(cd "$(dirname "$0")/../.." && pwd)
velix=$(cd "$build" && pwd)/velix
here=$(cd "$build" && pwd)/validate/model
mkdir -p "$here"
cd "$here"
sim() { python3 "$top/tools/validate/matrix_sim.py" "$@"; }
score() { python3 "$top/tools/validate/score_matrix.py" "$@"; }
run() {  # run OUT SIM OPTIONS...
  out=$1 data=$2
  shift 2
  "$velix" run --expr "$data/expression.tsv" --samples "$data/samples.tsv" --effect group --out "$out" --force \
    --threads 4 "$@" > "$out.log" 2>&1
}
# Means of the score lines of the given runs: found, false, FDR, pAUC, slope.
mean_of() { awk -F'\t' '{for (i = 1; i <= NF; i++) s[i] += $i; n++} END {printf "%.1f | %.1f | %.3f | %.3f | %.3f", s[2]/n, s[3]/n, s[4]/n, s[5]/n, s[6]/n}'; }

case $what in
prior)  # the residual variances' prior: power and null false discoveries
  echo "| arrays per group | probes changed | analysis | found | false | realised FDR | partial AUC | slope |"
  echo "|---|---|---|---|---|---|---|---|"
  for n in 3 6; do
    for changed in 0 0.1; do
      for seed in 1 2 3; do
        sim --probes 5000 --per-group $n $n --changed $changed --array-offset 0 --seed $seed --out "sim_${n}_${changed}_$seed"
      done
      for analysis in estimated flat limma; do
        for seed in 1 2 3; do
          d=sim_${n}_${changed}_$seed
          if [ $analysis = limma ]; then
            Rscript "$top/tools/validate/limma_matrix.R" $d "limma_$d" 2> /dev/null
            score $d "limma_$d"
          else
            run "${analysis}_$d" $d --residual-prior $analysis
            score $d "${analysis}_$d"
          fi
        done | mean_of | sed "s/^/| $n | $changed | $analysis | /; s/\$/ |/"
        echo
      done
    done
  done ;;
esac
