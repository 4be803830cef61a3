#!/usr/bin/env python3
"""How much of a residual-variance draw VELIX's window leaves out.

    window.py [ARRAYS_PER_GROUP ...]      (default: 4 8 16 32)

A residual variance of a probe is drawn from the scaled inverse chi-square
distribution with df = n - 2 (n arrays in the residual group) and scale
a = SSE / (n - 2), by rejection on the window (a - w, a + w), w = 14 a /
sqrt(df). For each group size this prints, exactly (no sampling):

  upper end of the window, as a multiple of the scale a;
  probability mass of the full distribution above it (left out of every draw);
  mean of the full distribution and of the windowed one, as multiples of a
  (the full mean is infinite for df <= 2).

The figures do not depend on a. Only the Python standard library is used.
"""

import math
import sys


def lower_gamma_regularized(s, x):
    """P(s, x), the regularized lower incomplete gamma function."""
    if x <= 0.0:
        return 0.0
    if x < s + 1.0:
        term = total = 1.0 / s
        k = s
        while abs(term) > 1e-17 * abs(total):
            k += 1.0
            term *= x / k
            total += term
        return total * math.exp(-x + s * math.log(x) - math.lgamma(s))
    # Continued fraction for Q(s, x) (Lentz).
    tiny = 1e-300
    b = x + 1.0 - s
    c = 1.0 / tiny
    d = 1.0 / b
    h = d
    for i in range(1, 10000):
        an = -i * (i - s)
        b += 2.0
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        delta = d * c
        h *= delta
        if abs(delta - 1.0) < 1e-16:
            break
    return 1.0 - math.exp(-x + s * math.log(x) - math.lgamma(s)) * h


def chi2_cdf(df, y):
    return lower_gamma_regularized(df / 2.0, y / 2.0)


def exp_integral_e1(x):
    """E1(x) for x > 0 (series; only small x are needed here)."""
    total, term, k = 0.0, 1.0, 0
    while True:
        k += 1
        term *= -x / k
        total += -term / k
        if abs(term / k) < 1e-17:
            break
    return -0.5772156649015329 - math.log(x) + total


def window(n):
    df = n - 2
    top = 1.0 + 14.0 / math.sqrt(df)  # upper end, multiple of a
    bottom = max(0.0, 1.0 - 14.0 / math.sqrt(df))
    # X = a df / Y with Y chi-square(df): X <= top a  <=>  Y >= df / top.
    y0 = df / top
    y1 = df / bottom if bottom > 0 else math.inf
    inside = (chi2_cdf(df, y1) if y1 < math.inf else 1.0) - chi2_cdf(df, y0)
    above = chi2_cdf(df, y0)
    below = 1.0 - chi2_cdf(df, y1) if y1 < math.inf else 0.0
    # E[X; window] / a = df E[1/Y; y0 <= Y <= y1], and 1/y f_df(y) = f_(df-2)(y) / (df - 2).
    if df > 2:
        inner = (chi2_cdf(df - 2, y1) if y1 < math.inf else 1.0) - chi2_cdf(df - 2, y0)
        windowed_mean = df * inner / (df - 2) / inside
        full_mean = df / (df - 2)
    else:  # df = 2: f_2(y) = exp(-y/2) / 2, integral of f_2(y)/y from y0 = E1(y0/2) / 2
        windowed_mean = df * 0.5 * exp_integral_e1(y0 / 2.0) / inside
        full_mean = math.inf
    return df, top, above, below, full_mean, windowed_mean


def main(argv):
    sizes = [int(a) for a in argv[1:]] or [4, 8, 16, 32]
    print("| arrays in group | df | window top / scale | mass above the window | mass below the window "
          "| full mean / scale | windowed mean / scale |")
    print("|---|---|---|---|---|---|---|")
    for n in sizes:
        if n < 3:
            raise SystemExit("window.py: a residual group needs at least 3 arrays")
        df, top, above, below, full_mean, windowed_mean = window(n)
        full = "infinite" if math.isinf(full_mean) else f"{full_mean:.3f}"
        print(f"| {n} | {df} | {top:.2f} | {above:.2e} | {below:.2e} | {full} | {windowed_mean:.3f} |")


if __name__ == "__main__":
    main(sys.argv)
