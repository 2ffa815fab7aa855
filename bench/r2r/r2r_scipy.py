"""scipy.fft's cosine and sine transforms of type II, for bench/r2r/run.

    python3 bench/r2r/r2r_scipy.py [--check] [--budget SECONDS] [--case LABEL]
                               [--kind KIND] DIR

DIR/cases.txt has one line per case and kind, "LABEL STEM KIND N1 [N2 ...]"
(lengths in Yorick's order, fastest varying first), and DIR/STEM.x the
input, doubles in that order: a numpy array of the reversed shape.  Each
case is y = scipy.fft.dctn(x, type=2, workers=1) (dstn for "dst2") over
every axis, unnormalised, as the package's operators; scipy.fft computes
it with pocketfft.  --case LABEL and --kind KIND keep the lines of that
case and kind only.

--check writes y to DIR/STEM.KIND.scipy.  Otherwise prints one line per
timed call, "LABEL<TAB>KIND<TAB>scipy<TAB>SECONDS", calls in bursts of
about 20 ms, for about SECONDS per case and kind (default 0.4), at least
one burst.
"""

import sys
import time

import numpy as np
import scipy.fft

BURST_SECONDS = 0.02
MIN_BURSTS = 1


def read_cases(directory, only, only_kind):
    cases = []
    with open(directory + "/cases.txt") as f:
        for line in f:
            w = line.split()
            if len(w) < 4:
                continue
            label, stem, kind = w[:3]
            if kind not in ("dct2", "dst2"):
                sys.exit("r2r_scipy.py: bad case line: " + line.strip())
            if only in (None, label) and only_kind in (None, kind):
                cases.append((label, stem, kind, [int(n) for n in w[3:]]))
    if not cases:
        sys.exit("r2r_scipy.py: no case in " + directory + "/cases.txt")
    return cases


def main(argv):
    check = False
    budget = 0.4
    directory = None
    only = None
    only_kind = None
    args = iter(argv)
    for a in args:
        if a == "--check":
            check = True
        elif a == "--budget":
            budget = float(next(args))
        elif a == "--case":
            only = next(args)
        elif a == "--kind":
            only_kind = next(args)
        elif directory is None and not a.startswith("-"):
            directory = a
        else:
            sys.exit(__doc__)
    if directory is None:
        sys.exit(__doc__)

    out = []
    for label, stem, kind, dims in read_cases(directory, only, only_kind):
        x = np.fromfile(directory + "/" + stem + ".x", dtype=np.float64)
        x = x.reshape(dims[::-1])
        transform = scipy.fft.dctn if kind == "dct2" else scipy.fft.dstn
        y = transform(x, type=2, workers=1)
        if check:
            y.tofile(directory + "/" + stem + "." + kind + ".scipy")
            continue
        t0 = time.perf_counter()
        y = transform(x, type=2, workers=1)
        once = max(time.perf_counter() - t0, 1e-7)
        burst = max(1, min(50, int(BURST_SECONDS / once)))
        times = []
        start = time.perf_counter()
        bursts = 0
        while bursts < MIN_BURSTS or time.perf_counter() - start < budget:
            for _ in range(burst):
                y = None
                t0 = time.perf_counter()
                y = transform(x, type=2, workers=1)
                times.append(time.perf_counter() - t0)
            bursts += 1
        out.extend("%s\t%s\tscipy\t%.9g" % (label, kind, t) for t in times)
    if out:
        print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
