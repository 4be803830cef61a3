#!/usr/bin/env bash
# Builds VELIX for speed (build-bench/), simulates the FULL and TYPICAL cases
# and three that show how the cost grows (54675 x 120, 200000 x 100 and
# 20000 x 1000 probes x arrays) with velix-simulate in a scratch folder and
# prints one table: ms per iteration, ns per value and iteration, and ns per
# unit of an iteration's work (a value or a uniform it reads: the residual
# draws' CHIN candidates are most of those where arrays are few) of the
# plain and the fast sampler, input and output times, peak memory against the
# tables, and a small case in units of 1e30 (the fast sampler's fallback to
# the plain residual draws), then whole `velix run`s of a two-group matrix
# (bench/matrix_case.py). `bench/run.sh --quick` leaves the three large cases out;
# `bench/run.sh --micro` also runs the kernels' micro-benchmarks, which need
# Google Benchmark (Debian: libbenchmark-dev); the table does not.
set -euo pipefail
cd "$(dirname "$0")/.."

micro=OFF
large=yes
targets=(velix velix-simulate velix_bench)
for option in "$@"; do
  case "$option" in
    --micro) micro=ON; targets+=(velix_micro) ;;
    --quick) large=no ;;
    *) echo "usage: bench/run.sh [--micro] [--quick]" >&2; exit 2 ;;
  esac
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELIX_BENCH=ON -DVELIX_MICRO="$micro" -DVELIX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

cases=$(mktemp -d)
trap 'rm -rf "$cases"' EXIT
simulate="$build/tools/velix-simulate"
# The whole run of velix on each case (for its peak memory) is 2 + 3 iterations.
"$simulate" --out "$cases/full" --probes 50000 --files 4 --arrays-per-file 25 --levels 1,4,5 \
  --covariates 1 --cov-prior normal --groups 4 --burn-in 2 --sampling 3 --seed 11 >/dev/null
"$simulate" --out "$cases/typical" --probes 12000 --files 2 --arrays-per-file 4 --levels 1,3 \
  --covariates 1 --cov-prior normal --groups 2 --burn-in 2 --sampling 3 --seed 12 >/dev/null

# Data in units of 1e30: residual scales outside the range where the fast
# sampler's scale-free decisions are proven, so every residual draw is redone
# the plain way. It must cost no more than the plain sampler.
"$simulate" --out "$cases/scaled" --probes 2000 --files 2 --arrays-per-file 6 --levels 1,3 \
  --groups 2 --burn-in 2 --sampling 3 --seed 16 >/dev/null
for data in "$cases"/scaled/chip*.txt; do
  awk '{ for (i = 1; i <= NF; i++) $i = sprintf("%.6e", $i * 1e30); print }' "$data" >"$data.scaled"
  mv "$data.scaled" "$data"
done

# NAME DIR PLAIN_ITERATIONS FAST_ITERATIONS (after the plain count, which is compared).
runs=(FULL "$cases/full" 5 30 TYPICAL "$cases/typical" 15 60 SCALED "$cases/scaled" 10 20)
if [ "$large" = yes ]; then
  # The largest whole-genome array on a large series, many probes, many arrays;
  # fewer iterations, as each takes longer.
  "$simulate" --out "$cases/genome" --probes 54675 --files 4 --arrays-per-file 30 --levels 1,4,5 \
    --covariates 1 --cov-prior normal --groups 4 --burn-in 2 --sampling 3 --seed 13 >/dev/null
  "$simulate" --out "$cases/probes" --probes 200000 --files 4 --arrays-per-file 25 --levels 1,4,5 \
    --covariates 1 --cov-prior normal --groups 4 --burn-in 2 --sampling 3 --seed 14 >/dev/null
  "$simulate" --out "$cases/arrays" --probes 20000 --files 10 --arrays-per-file 100 --levels 1,4,5 \
    --covariates 1 --cov-prior normal --groups 4 --burn-in 2 --sampling 3 --seed 15 >/dev/null
  runs+=(GENOME "$cases/genome" 3 10 PROBES "$cases/probes" 2 6 ARRAYS "$cases/arrays" 2 6)
fi
"$build/bench/velix_bench" --velix "$build/velix" "${runs[@]}"

# Whole runs of `velix run` from the matrix to the report, with its defaults:
# seconds (the median of three) on 4 threads and on every core, and the part
# that is not the chain (the same run with 2 sampling iterations and no burn-in).
seconds_of() {
  local times=()
  for _ in 1 2 3; do
    local start=$EPOCHREALTIME
    "$build/velix" run "$@" >/dev/null 2>&1
    times+=("$(awk -v from="$start" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.2f", to - from }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
echo
echo "| whole velix run, s | default, 4 threads | default, every core | all but the chain, 4 threads |"
echo "|---|---|---|---|"
for shape in "12625 79" "12000 8"; do
  read -r probes arrays <<<"$shape"
  python3 bench/matrix_case.py "$cases/matrix" "$probes" "$arrays"
  common=(--expr "$cases/matrix/expression.tsv" --samples "$cases/matrix/samples.tsv" --effect group
    --out "$cases/matrix/results" --force)
  echo "| $probes x $arrays | $(seconds_of "${common[@]}" --threads 4) | $(seconds_of "${common[@]}") |" \
    "$(seconds_of "${common[@]}" --threads 4 --burn-in 0 --sampling 2) |"
done

if [ "$micro" = ON ]; then
  "$build/bench/velix_micro"
fi
