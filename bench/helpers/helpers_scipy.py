"""scipy's counterparts of the cached helpers, for bench/helpers/run.

    python3 bench/helpers/helpers_scipy.py OUT ROUND [--quick]

Reads the cases from bench/helpers/cases.i (name, kind, dims, kdims,
mode, quick) and appends one line per case to OUT,
"case<TAB>scipy<TAB>seconds<TAB>round": the median time of the call
(scipy.fft.fftn, dctn or dstn with type 2, or scipy.signal.fftconvolve,
on one thread) over about 0.4 s (0.1 with --quick), after one untimed
call.  Arrays have the reversed (C-order) shape of Yorick's dimensions.
"""

import os
import re
import sys
import time

import numpy as np
import scipy.fft
import scipy.signal


def read_cases():
    here = os.path.dirname(os.path.abspath(__file__))
    text = open(os.path.join(here, "cases.i")).read()
    cases = []
    for m in re.finditer(r"(\w+) = save\(kind=\"(\w+)\", dims=\[([\d,]+)\]"
                         r"(?:, kdims=\[([\d,]+)\])?(?:,\s*mode=\"(\w+)\")?,\s*quick=(\d)\)",
                         text):
        name, kind, dims, kdims, mode, quick = m.groups()
        shape = tuple(int(n) for n in dims.split(",")[1:])[::-1]
        kshape = tuple(int(n) for n in kdims.split(",")[1:])[::-1] if kdims else None
        cases.append((name, kind, shape, kshape, mode, quick == "1"))
    if not cases:
        sys.exit("helpers_scipy.py: no case in cases.i")
    return cases


def call(kind, x, k, mode):
    if kind == "fft":
        return scipy.fft.fftn(x, workers=1)
    if kind == "dct":
        return scipy.fft.dctn(x, type=2, workers=1)
    if kind == "dst":
        return scipy.fft.dstn(x, type=2, workers=1)
    if kind == "convolve":
        return scipy.signal.fftconvolve(x, k, mode=mode)
    if kind == "convol":
        return scipy.signal.fftconvolve(x, k, mode="full")
    return scipy.signal.fftconvolve(x, k, mode="same")


def main(argv):
    quick = "--quick" in argv
    args = [a for a in argv if not a.startswith("--")]
    out, rnd = args[0], args[1]
    budget = 0.1 if quick else 0.4
    rng = np.random.default_rng(25)
    with open(out, "a") as f:
        for name, kind, shape, kshape, mode, q in read_cases():
            if quick and not q:
                continue
            x = rng.random(shape) - 0.5
            if kind == "fft":
                x = x + 1j*(rng.random(shape) - 0.5)
            k = rng.random(kshape) - 0.5 if kshape else None
            call(kind, x, k, mode)
            t = []
            end = time.perf_counter() + budget
            while len(t) < 3 or time.perf_counter() < end:
                t0 = time.perf_counter()
                call(kind, x, k, mode)
                t.append(time.perf_counter() - t0)
            f.write("%s\tscipy\t%.6g\t%s\n" % (name, float(np.median(t)), rnd))


main(sys.argv[1:])
