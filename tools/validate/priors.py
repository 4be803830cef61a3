#!/usr/bin/env python3
"""Sets the priors of the discrete effects in a case's params.txt.

    priors.py DIR SCHEME

SCHEME is one of
  example      every effect as the simulator and the bundled example write it:
               the probe mean 1.0, 4.0 and every other effect 0.5, 4.0 (the
               variance components are estimated from the data);
  held:S       the probe mean as above; every effect of two or more levels
               held at scale S by df = 1000 x probes x levels, as velix run
               holds them (the component then stays within 0.1% of S);
  counts:K     as held:S with S = K / (arrays of the effect's smallest level).
Only the Python standard library is used.
"""

import sys
from pathlib import Path


def held_df(probes, levels):
    return 1000 * probes * levels


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    folder, scheme = Path(argv[0]), argv[1]
    path = folder / "params.txt"
    lines = path.read_text().splitlines()
    n_files = int(lines[0])
    at = 1 + 2 * n_files
    probes = int(lines[at])
    n_discrete = int(lines[at + 2])
    model = [l.split() for l in (folder / lines[at + 1].strip()).read_text().splitlines() if l.strip()]
    for k in range(n_discrete):
        line = at + 3 + k
        levels, flag = lines[line].split()[:2]
        if levels == "1" or scheme == "example":
            prior = "1.0 4.0" if levels == "1" else "0.5 4.0"
        elif scheme.startswith("held:"):
            prior = f"{scheme[5:]} {held_df(probes, int(levels))}"
        elif scheme.startswith("counts:"):
            smallest = min(sum(1 for codes in model if codes[k] == str(l)) for l in range(1, int(levels) + 1))
            prior = f"{float(scheme[7:]) / smallest:.6g} {held_df(probes, int(levels))}"
        else:
            sys.exit(f"priors.py: unknown scheme {scheme}")
        lines[line] = f"{levels} {flag} {prior}"
    path.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
