#!/usr/bin/env bash
# Runs the workflow as CI does: two small analyses of the bundled example,
# two chains each, on 2 cores; then checks that each pooled results folder
# holds the tables of `velix run --chains 2` of the same analysis.
#
#     workflows/check.sh VELIX
set -euo pipefail
velix=$(realpath "$1")
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

examples=$PWD/examples/matrix
short="--burn-in 50 --sampling 200 --seed 7"
{
  printf 'name\texpr\tsamples\toptions\n'
  printf 'treatment_batch\t%s/expression.tsv\t%s/samples.tsv\t--effect treatment=drugA,drugB,control --effect batch %s\n' \
    "$examples" "$examples" "$short"
  printf 'treatment\t%s/expression.tsv\t%s/samples.tsv\t--effect treatment %s\n' "$examples" "$examples" "$short"
} >"$scratch/datasets.tsv"

snakemake --snakefile workflows/Snakefile --configfile workflows/config.yaml --cores 2 --quiet \
  --directory "$scratch" --config velix="$velix" datasets="$scratch/datasets.tsv" results="$scratch/out" \
  >"$scratch/snakemake.log" 2>&1 || { cat "$scratch/snakemake.log" >&2; exit 1; }

status=0
while IFS=$'\t' read -r name expr samples options; do
  [ "$name" = name ] && continue
  pooled="$scratch/out/$name/results"
  [ -s "$pooled/report.html" ] || { echo "workflow: $name: no report" >&2; status=1; continue; }
  # shellcheck disable=SC2086
  "$velix" run --expr "$expr" --samples "$samples" $options --chains 2 --out "$scratch/together-$name" >/dev/null 2>&1
  if ! diff -r "$scratch/together-$name/tables" "$pooled/tables" >/dev/null; then
    echo "workflow: $name: the pooled tables differ from those of velix run --chains 2" >&2
    status=1
  fi
done <"$scratch/datasets.tsv"
[ "$status" -eq 0 ] && echo "workflow: 2 analyses, 2 chains each, pooled as velix run --chains 2 pools them"
exit "$status"
