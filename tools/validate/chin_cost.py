#!/usr/bin/env python3
"""Uniforms per CHIN draw, by degrees of freedom: the expected count of the
rejection sampler of sampler/variates.h (flat envelope on a +- 14 a / sqrt(b)),
by numerical integration of its acceptance probability.

    chin_cost.py DF...
"""
import math
import sys


def uniforms_per_draw(b):
    w = 14.0 / math.sqrt(b)  # scale 1: the counts do not depend on the scale
    mode = b / (b + 2.0)
    log_f = lambda x: -((b + 2.0) / 2.0) * math.log(x) - (b / 2.0) / x
    top = log_f(mode)
    lo, hi = max(0.0, 1.0 - w), 1.0 + w
    steps = 200000
    h = (hi - lo) / steps
    area = sum(math.exp(log_f(lo + (i + 0.5) * h) - top) for i in range(steps)) * h
    accept = area / (2.0 * w)                       # per try
    positive = (hi - lo) / (2.0 * w)                # share of tries with a candidate above 0
    per_try = (1.0 - positive) * 1 + positive * 2   # uniforms a try takes
    return per_try / accept


for arg in sys.argv[1:]:
    b = float(arg)
    print("%g\t%.2f" % (b, uniforms_per_draw(b)))
