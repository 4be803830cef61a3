#!/bin/sh
# The measurements behind velix run's model (docs/validation.md, section 15):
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
arrays)  # the array effects, where an intensity-dependent array difference falls unevenly between the groups
  echo "| arrays per group | probes changed | array effects | found | false | realised FDR | partial AUC | slope | false at q <= 0.10 |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for n in 6 12; do
    for changed in 0 0.1; do
      for seed in 1 2 3; do
        sim --probes 5000 --per-group $n $n --changed $changed --floor 0.03 --array-offset 0.2 \
          --array-slope 0.05 --seed $seed --out "uneven_${n}_${changed}_$seed"
      done
      for mode in weighted equal off; do
        for seed in 1 2 3; do
          d=uneven_${n}_${changed}_$seed
          run "${mode}_$d" $d --array-effect $mode
          printf '%s\t%s\n' "$(score $d "${mode}_$d")" "$(score $d "${mode}_$d" 0.10 | cut -f3)"
        done | awk -F'\t' '{for (i = 1; i <= NF; i++) s[i] += $i; n++} END {printf "%.1f | %.1f | %.3f | %.3f | %.3f | %.1f", s[2]/n, s[3]/n, s[4]/n, s[5]/n, s[6]/n, s[7]/n}' |
          sed "s/^/| $n | $changed | $mode | /; s/\$/ |/"
        echo
      done
    done
  done ;;
priors)  # the default priors of the probe mean and the level effects
  echo "| arrays | priors | mean prior | group prior | slope | null median z | found | false | chain warnings |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for sizes in "3 3" "6 6" "40 39"; do
    set -- $sizes
    d=priors_$1_$2
    arrays=$(($1 + $2))
    sim --probes 5000 --per-group $1 $2 --changed 0.1 --intensity-variance --seed 4 --out $d
    held=$((1000 * 5000 * 2))
    old=$(awk -v n=$2 'BEGIN {print 4 / n}')
    new=$(awk -v a=$arrays 'BEGIN {print 16 / a}')
    for priors in "before 1,4 $old,$held" "default 100,5000000 $new,$held" "scale-1 100,5000000 1,$held"; do
      set -- $priors
      o=${d}_$1
      if [ $1 = default ]; then run $o $d; else run $o $d --prior mean=$2 --prior group=$3; fi
      warnings=$(grep -vc "q with" "$o/diagnostics.txt" || true)
      z=$(python3 -c "
import csv, statistics
t = {r['id']: r for r in csv.DictReader(open('$d/truth.tsv'), delimiter='\t')}
z = [float(r['z']) for r in csv.DictReader(open('$o/tables/group_a_vs_b.tsv'), delimiter='\t') if t[r['id']]['changed'] == '0']
print('%.3f' % abs(statistics.median(z)))")
      score $d $o | awk -F'\t' -v a=$arrays -v p=$1 -v m=$2 -v g=$3 -v z=$z -v w=$warnings \
        '{printf "| %s | %s | %s | %s | %.3f | %s | %d | %d | %s |\n", a, p, m, g, $6, z, $2, $3, w}'
    done
  done
  # The bundled example: its chain warnings under the defaults before and now.
  for priors in before default; do
    o=example_$priors
    if [ $priors = default ]; then set --; else set -- --prior mean=1,4 --prior treatment=1,5940000 --prior batch=0.6667,3960000; fi
    "$velix" run --expr "$top/examples/matrix/expression.tsv" --samples "$top/examples/matrix/samples.tsv" \
      --effect treatment=drugA,drugB,control --effect batch --out $o --force --threads 4 "$@" > $o.log 2>&1
    echo "example, $priors: $(grep -vc 'q with' $o/diagnostics.txt || true) chain warnings"
    grep -v 'q with' $o/diagnostics.txt || true
  done ;;
esac
