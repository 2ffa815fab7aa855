"""scipy's counterpart of the padded operators, for bench/padded/run.

    python3 bench/padded/padded_scipy.py OUT ROUND [--quick]

For each case of bench/padded/cases.txt: scipy.fft.fftn(x, s=) (rfftn
for a real case) on one thread, the padded transform of the small
input as scipy computes it (padding at the end; the whole transform,
a window being no option), median over about 1 s (0.2 s with --quick)
after one untimed call.  Appends "case<TAB>scipy<TAB>seconds<TAB>round".
"""

import os
import sys
import time

import numpy as np
import scipy.fft


def main(argv):
    quick = "--quick" in argv
    args = [a for a in argv if not a.startswith("--")]
    out, rnd = args[0], args[1]
    budget = 0.2 if quick else 1.0
    here = os.path.dirname(os.path.abspath(__file__))
    rng = np.random.default_rng(25)
    with open(out, "a") as f:
        for line in open(os.path.join(here, "cases.txt")):
            if line.startswith("#") or not line.strip():
                continue
            name, real, dims, size, _, _, q = line.strip().split("|")
            if quick != (q == "1"):
                continue
            shape = tuple(int(n) for n in dims.split(","))[::-1]
            s = tuple(int(n) for n in size.split(","))[::-1]
            x = rng.random(shape) - 0.5
            if real == "0":
                x = x + 1j*(rng.random(shape) - 0.5)
                call = lambda: scipy.fft.fftn(x, s=s, workers=1)
            else:
                call = lambda: scipy.fft.rfftn(x, s=s, workers=1)
            call()
            t = []
            end = time.perf_counter() + budget
            while len(t) < 5 or time.perf_counter() < end:
                t0 = time.perf_counter()
                call()
                t.append(time.perf_counter() - t0)
            f.write("%s\tscipy\t%.6g\t%s\n" % (name, float(np.median(t)), rnd))


main(sys.argv[1:])
