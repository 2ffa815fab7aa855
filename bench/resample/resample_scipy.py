"""scipy's counterpart of morv_resample and morv_shift, for bench/resample/run.

    python3 bench/resample/resample_scipy.py OUT ROUND [--quick]

For each case of bench/resample/cases.txt, a real input:
scipy.signal.resample along each axis whose length changes (a resample
case), or scipy.fft.rfftn, scipy.ndimage.fourier_shift (n=) and irfftn
(a shift case), one thread where scipy lets one choose it; median over
about 1 s (0.2 s with --quick) after one untimed call.  Appends
"case<TAB>scipy<TAB>seconds<TAB>round".
"""

import os
import sys
import time

import numpy as np
import scipy.fft
import scipy.ndimage
import scipy.signal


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
            name, kind, dims, arg, q = line.strip().split("|")
            if quick != (q == "1"):
                continue
            # Yorick's first dimension varies fastest: numpy's last axis.
            shape = tuple(int(n) for n in dims.split(",")[1:])[::-1]
            x = rng.random(shape) - 0.5
            if kind == "shift":
                off = tuple(float(v) for v in arg.split(","))[::-1]
                n = shape[-1]

                def call():
                    z = scipy.fft.rfftn(x, workers=1)
                    z = scipy.ndimage.fourier_shift(z, off, n=n)
                    return scipy.fft.irfftn(z, s=shape, workers=1)
            else:
                new = tuple(int(v) for v in arg.split(",")[1:])[::-1]

                def call():
                    y = x
                    for ax, (a, b) in enumerate(zip(shape, new)):
                        if a != b:
                            y = scipy.signal.resample(y, b, axis=ax)
                    return y
            call()
            t = []
            end = time.perf_counter() + budget
            while len(t) < 5 or time.perf_counter() < end:
                t0 = time.perf_counter()
                call()
                t.append(time.perf_counter() - t0)
            f.write("%s\tscipy\t%.6g\t%s\n" % (name, float(np.median(t)), rnd))


main(sys.argv[1:])
