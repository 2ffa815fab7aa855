"""pyFFTW's side of bench/speed/run.

    /usr/bin/python3 bench/speed/speed_py.py [--quick] WISDOM CASEFILE OUT

For each case of CASEFILE (bench/speed/cases.txt's format) builds the
transform with pyfftw.builders (planner_effort FFTW_MEASURE, threads=1,
the package's wisdom imported first, so that FFTW reuses any plan of the
same problem) and appends to OUT lines "ID|KEY|SECONDS", medians of many
calls:
  py       obj(x) with a fresh output array each call, as the package's
           function form makes one: obj(x, output_array=empty_aligned(...));
  pyreuse  obj(x), the object's own output array every call;
  pyexec   obj.execute() alone: the time of pyFFTW's own plan.
The FFTW object copies x into its input array at each call; its plans are
out of place and keep their input (the builders' default), so they may
differ from the package's.
"""

import sys
import time

import numpy as np
import pyfftw
import pyfftw.builders


def median_time(body, budget):
    body()
    t0 = time.perf_counter()
    body()
    once = max(time.perf_counter() - t0, 1e-9)
    k = int(2e-3 / once) + 1 if once < 2e-3 else 1
    samples = max(5, min(301, int(budget / (k * once))))
    t = []
    for _ in range(samples):
        a = time.perf_counter()
        for _ in range(k):
            body()
        t.append((time.perf_counter() - a) / k)
    return float(np.median(t))


def wisdom_tuple(path):
    with open(path, "rb") as f:
        text = f.read()
    # The package saves double-precision wisdom only.
    return (text, b"", b"")


def main(argv):
    budget = 0.3
    if argv and argv[0] == "--quick":
        budget = 0.02
        argv = argv[1:]
    if len(argv) != 3:
        sys.stderr.write("usage: speed_py.py [--quick] WISDOM CASEFILE OUT\n")
        return 2
    wisdom, cases, out = argv
    ok = pyfftw.import_wisdom(wisdom_tuple(wisdom))
    if not ok[0]:
        sys.stderr.write("speed_py.py: cannot import wisdom from %s\n" % wisdom)
        return 1
    rng = np.random.default_rng(5)
    lines = []
    with open(cases) as f:
        for line in f:
            w = line.split()
            if not w or w[0].startswith("#"):
                continue
            lines.append(w)
    with open(out, "a") as o:
        for w in lines:
            ident, kind, job = w[0], w[1], int(w[2])
            dims = [int(v) for v in w[5:]]
            shape = tuple(reversed(dims))   # C order: slowest first
            norm = "forward" if job == 3 else "backward"
            if kind == "c2c":
                x = rng.random(shape) - 0.5 + 1j * (rng.random(shape) - 0.5)
                build = pyfftw.builders.fftn if job in (0, 3) else pyfftw.builders.ifftn
                obj = build(x, planner_effort="FFTW_MEASURE", threads=1, norm=norm)
            elif kind == "r2c":
                x = rng.random(shape) - 0.5
                obj = pyfftw.builders.rfftn(x, planner_effort="FFTW_MEASURE",
                                            threads=1, norm=norm)
            else:
                x = np.fft.rfftn(rng.random(shape) - 0.5)
                obj = pyfftw.builders.irfftn(x, s=shape, planner_effort="FFTW_MEASURE",
                                             threads=1, norm=norm)
            oshape = obj.output_array.shape
            odtype = obj.output_array.dtype

            def fresh():
                obj(x, output_array=pyfftw.empty_aligned(oshape, odtype))

            o.write("%s|py|%.6g\n" % (ident, median_time(fresh, budget)))
            o.write("%s|pyreuse|%.6g\n" % (ident, median_time(lambda: obj(x), budget)))
            o.write("%s|pyexec|%.6g\n" % (ident, median_time(obj.execute, budget)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
