#!/usr/bin/env bash
# Builds VELIX for speed (build-bench/), simulates the FULL and TYPICAL cases
# with velix-simulate in a scratch folder and prints one table: ms per
# iteration of the plain and the fast sampler, input and output times, peak
# memory. `bench/run.sh --micro` also runs the kernels' micro-benchmarks,
# which need Google Benchmark (Debian: libbenchmark-dev); the table does not.
set -euo pipefail
cd "$(dirname "$0")/.."

micro=OFF
targets=(velix velix-simulate velix_bench)
if [ "${1:-}" = "--micro" ]; then
  micro=ON
  targets+=(velix_micro)
fi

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

# NAME DIR PLAIN_ITERATIONS FAST_ITERATIONS (after the plain count, which is compared).
"$build/bench/velix_bench" --velix "$build/velix" FULL "$cases/full" 5 30 TYPICAL "$cases/typical" 15 60

if [ "$micro" = ON ]; then
  "$build/bench/velix_micro"
fi
