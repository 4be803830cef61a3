#!/usr/bin/env python3
"""A summary of a VELIX variance trace (VARIANCES.vlx) for judging chain lengths.

    trace.py VARIANCES.vlx BURN_IN [BLOCKS]

Prints, for every column of the trace (one column per variance component
whose effect has output flag 1, in effect order), its values at a few early
iterations and its mean in each of BLOCKS (default 5) equal blocks of the
sampling iterations. A chain is long enough for these components when the
block means agree with each other to the precision you need and the burn-in
has left the early values behind. Only the Python standard library is used.
"""

import sys

FIELD = 15


def read_trace(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            rows.append([float(line[i:i + FIELD]) for i in range(0, len(line), FIELD)])
    return rows


def main(argv):
    if len(argv) not in (3, 4):
        raise SystemExit(__doc__)
    rows = read_trace(argv[1])
    burn_in = int(argv[2])
    blocks = int(argv[3]) if len(argv) == 4 else 5
    sampling = rows[burn_in:]
    if not rows or not rows[0]:
        raise SystemExit("trace.py: the trace holds no variance components")
    if len(sampling) < blocks:
        raise SystemExit("trace.py: fewer sampling iterations than blocks")
    early = [i for i in (1, 10, 50, 100, 200, 500) if i <= len(rows)]
    size = len(sampling) // blocks
    head = ["column"] + [f"iteration {i}" for i in early] + [
        f"mean of {burn_in + b * size + 1}-{burn_in + (b + 1) * size}" for b in range(blocks)]
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    for c in range(len(rows[0])):
        cells = [str(c + 1)] + [f"{rows[i - 1][c]:.5f}" for i in early]
        for b in range(blocks):
            part = sampling[b * size:(b + 1) * size]
            cells.append(f"{sum(r[c] for r in part) / len(part):.5f}")
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main(sys.argv)
