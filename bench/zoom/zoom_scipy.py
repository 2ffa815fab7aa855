"""Times scipy.signal's CZT on the cases of bench/zoom/zoom.i:
    python3 bench/zoom/zoom_scipy.py SAMPLES [--quick]
Appends "case<TAB>scipy<TAB>seconds" lines to SAMPLES, and a column
"scheck": the largest difference of scipy's result to a numpy matrix
product, relative to the result's largest element.  For the cases set
beside raw FFTW it appends "ext<TAB>case<TAB>zoomfft<TAB>seconds":
scipy.signal.zoom_fft called along each axis in turn (the function, so
each call makes its chirps anew), and "zcheck", its difference to direct
sums at 8 output frequencies per axis.  The transform is
the zoom operator's: frequencies (k - m/2)*step bins, k from 0, input
origin first; a 2-D or 3-D case runs axis by axis, one CZT object per
axis, made once.
"""
import sys, time
import numpy as np
import scipy.signal

out = sys.argv[1]
quick = "--quick" in sys.argv
budget = 0.05 if quick else 0.4

def timed(f, x):
    f(x)
    t0 = time.perf_counter(); f(x); one = max(time.perf_counter() - t0, 1e-6)
    n = max(3, min(200, int(budget/one)))
    s = []
    for _ in range(n):
        t0 = time.perf_counter(); f(x); s.append(time.perf_counter() - t0)
    return float(np.median(s))

def czt_of(n, m, step):
    f0 = -(m//2)*step
    return scipy.signal.CZT(n, m, w=np.exp(-2j*np.pi*step/n), a=np.exp(2j*np.pi*f0/n))

def matrix(n, m, step):
    c = np.arange(m) - m//2
    return np.exp(-2j*np.pi*step*np.outer(c, np.arange(n))/n)

# Yorick's first dimension is numpy's last axis.
names = ["512x512 to 256x256, step 0.37", "2048 to 2048, step 0.1",
         "1024 to 64, step 0.37", "256x256 to 64x64, step 0.5",
         "64x64x64 to 32x32x32, step 0.5"]
din = [(512, 512), (2048,), (1024,), (256, 256), (64, 64, 64)]
dout = [(256, 256), (2048,), (64,), (64, 64), (32, 32, 32)]
steps = [0.37, 0.1, 0.37, 0.5, 0.5]
rng = np.random.default_rng(1)
with open(out, "a") as f:
    for i, name in enumerate(names):
        if quick and i not in (0, 2):
            continue
        shape = din[i][::-1]
        x = rng.random(shape) + 1j*rng.random(shape)
        ops = [czt_of(din[i][d], dout[i][d], steps[i]) for d in range(len(din[i]))]
        def apply(x):
            y = x
            for d, op in enumerate(ops):
                y = op(y, axis=-1 - d)
            return y
        f.write("%s\tscipy\t%.6g\n" % (name, timed(apply, x)))
        if len(din[i]) <= 2:
            y = apply(x)
            h = x
            for d in range(len(din[i])):
                h = np.moveaxis(np.tensordot(matrix(din[i][d], dout[i][d], steps[i]),
                                             np.moveaxis(h, -1 - d, 0), axes=(1, 0)), 0, -1 - d)
            f.write("%s\tscheck\t%.6g\n" % (name, np.max(np.abs(y - h))/np.max(np.abs(h))))
    enames = ["512x512 to 256x256, step 0.25", "512x512 to 256x256, step 1/7.3",
              "2048x2048 to 2048x2048, step 0.5", "2^20 to 4096, step 0.25"]
    edin = [(512, 512), (512, 512), (2048, 2048), (1048576,)]
    edout = [(256, 256), (256, 256), (2048, 2048), (4096,)]
    esteps = [0.25, 1/7.3, 0.5, 0.25]
    for i, name in enumerate(enames):
        if quick and i > 0:
            continue
        shape = edin[i][::-1]
        x = rng.random(shape) + 1j*rng.random(shape)
        def zapply(x):
            y = x
            for d in range(len(edin[i])):
                n, m, st = edin[i][d], edout[i][d], esteps[i]
                f1 = -(m//2)*st
                # fs = n: frequencies in bins; m points from f1, step st.
                y = scipy.signal.zoom_fft(y, [f1, f1 + m*st], m=m, fs=n,
                                          endpoint=False, axis=-1 - d)
            return y
        f.write("ext\t%s\tzoomfft\t%.6g\n" % (name, timed(zapply, x)))
        y = zapply(x)
        h = x
        sel = []
        for d in range(len(edin[i])):
            n, m, st = edin[i][d], edout[i][d], esteps[i]
            k = np.rint(np.linspace(0, m - 1, 8)).astype(int)
            sel.append(k)
            w = np.exp(-2j*np.pi*st*np.outer(k - m//2, np.arange(n))/n)
            h = np.moveaxis(np.tensordot(w, np.moveaxis(h, -1 - d, 0), axes=(1, 0)), 0, -1 - d)
        ys = y[np.ix_(*sel[::-1])]
        f.write("ext\t%s\tzcheck\t%.6g\n" % (name, np.max(np.abs(ys - h))/np.max(np.abs(h))))
    ms = [16, 256] if quick else [8, 16, 32, 64, 128, 192, 256, 384, 512, 1024, 2048]
    x = rng.random((64, 512)) + 1j*rng.random((64, 512))
    for m in ms:
        op = czt_of(512, m, 0.37)
        f.write("scross\t%d\t%.6g\n" % (m, timed(lambda v: op(v, axis=-1), x)/64))
