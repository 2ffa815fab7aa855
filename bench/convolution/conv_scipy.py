"""scipy.signal.fftconvolve on the convolutions of bench/convolution/conv.i.

    python3 bench/convolution/conv_scipy.py WORK

WORK/cases.txt has one line per case, "LABEL STEM D N1..ND K1..KD P1..PD
T1..TD": lengths in Yorick's order (fastest first) of the data, the
kernel (1 where it has none) and the padded array, and 1 for a convolved
dimension, 0 for a batch one.  WORK/STEM.x and WORK/STEM.k hold the data
and the kernel, doubles in that order: numpy arrays of the reversed
shapes.  Each case is fftconvolve(x, k, mode="same", axes=...) on the
convolved axes, real inputs, a new array per call (scipy computes with
pocketfft, on one thread unless told otherwise).

After loading every case it prints "ready", then reads commands on
standard input, one a line, each answered by lines ending with "done":
  check LABEL          writes the result to WORK/STEM.scipy
  time LABEL SECONDS WARM
                       calls it for about SECONDS (at least once, at
                       most 200 times; the first call, when shorter than
                       WARM seconds, is not counted) and
                       prints one line per call, "LABEL<TAB>scipy<TAB>SECONDS"
  quit
"""

import sys
import time

import numpy as np
import scipy.signal

MAX_CALLS = 200     # calls in a burst, at most


def read_cases(work):
    cases = {}
    with open(work + "/cases.txt") as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            label, stem, rank = w[0], w[1], int(w[2])
            v = [int(a) for a in w[3:]]
            if len(v) != 4 * rank:
                sys.exit("conv_scipy.py: bad case line: " + line.strip())
            n, k, t = v[:rank], v[rank:2 * rank], v[3 * rank:]
            x = np.fromfile(work + "/" + stem + ".x", dtype=np.float64)
            kern = np.fromfile(work + "/" + stem + ".k", dtype=np.float64)
            x = x.reshape(n[::-1])
            kern = kern.reshape(k[::-1])
            # Yorick's dimension d is numpy's axis rank-1-d.
            axes = tuple(sorted(rank - 1 - d for d in range(rank) if t[d]))
            cases[label] = (stem, x, kern, axes)
    if not cases:
        sys.exit("conv_scipy.py: no case in " + work + "/cases.txt")
    return cases


def convolve(case):
    _, x, kern, axes = case
    return scipy.signal.fftconvolve(x, kern, mode="same", axes=axes)


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    work = argv[0]
    cases = read_cases(work)
    for case in cases.values():
        convolve(case)       # warm-up: imports, caches
    print("ready", flush=True)
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "quit":
            break
        if len(w) < 2 or w[1] not in cases:
            sys.exit("conv_scipy.py: bad command: " + line.strip())
        case = cases[w[1]]
        if w[0] == "check":
            convolve(case).tofile(work + "/" + case[0] + ".scipy")
        elif w[0] == "time" and len(w) == 4:
            seconds, warm = float(w[2]), float(w[3])
            start = time.perf_counter()
            out = []
            first = True
            while True:
                t0 = time.perf_counter()
                y = convolve(case)
                t1 = time.perf_counter()
                del y
                if first and t1 - t0 < warm:     # the warm-up call
                    first = False
                    start = t1
                    continue
                first = False
                out.append("%s\tscipy\t%.9g" % (w[1], t1 - t0))
                if t1 - start >= seconds or len(out) >= MAX_CALLS:
                    break
            print("\n".join(out), flush=True)
        else:
            sys.exit("conv_scipy.py: bad command: " + line.strip())
        print("done", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
