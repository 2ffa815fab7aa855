"""Writes bench/speed/run's report from its rounds.

    /usr/bin/python3 bench/speed/report.py CASEFILE WORK_DIR ROUNDS

WORK_DIR/roundR holds the lines "ID|KEY|SECONDS" of round R from the
three sides.  A cell is the median over the rounds of that round's
median; a noise is max/min over the rounds.
"""

import statistics
import subprocess
import sys
import time


def read_rounds(work, rounds):
    per = {}
    for r in range(1, rounds + 1):
        with open("%s/round%d" % (work, r)) as f:
            for line in f:
                ident, key, sec = line.strip().split("|")
                per.setdefault((ident, key), []).append(float(sec))
    return per


def fmt(t):
    if t is None:
        return "-"
    if t >= 1e-3:
        return "%.3g ms" % (t * 1e3)
    return "%.3g µs" % (t * 1e6)


def raw_keys(kind, form, align):
    """The layouts of FFTW's plan on the package's path for this call."""
    if kind == "c2c" or align == 1:
        return ["in", "inu"]
    if kind == "r2c":
        # A variable of op, x or a temporary is read where it lies.
        return ["in", "inu"] if form == "f" else ["out", "outu"]
    return ["out", "outu"]


def passes(kind, form, align):
    """Passes over the data that the package's path makes besides FFTW's
    execute: (fills, copy-outs, whether the result is a new array).  A
    temporary's own pass (x + 0, made by the interpreter) counts as a fill."""
    if kind == "c2c":
        if form == "s":
            return 0, 0, False
        return (1, 1, True) if align else (1, 0, True)
    if align:
        return 1, 1, True
    if form == "s":
        return 0, 0, True
    return 1, 0, True


FORMS = {"f": "y = op(x{j})", "s": "op, z{j}", "t": "y = op(x + 0{j})"}


def main(argv):
    cases, work, rounds = argv[0], argv[1], int(argv[2])
    per = read_rounds(work, rounds)
    med = {k: statistics.median(v) for k, v in per.items()}
    noise = {k: max(v) / min(v) for k, v in per.items()}
    lines = []
    with open(cases) as f:
        for line in f:
            w = line.split()
            if w and not w[0].startswith("#"):
                lines.append(w)
    try:
        fftw = subprocess.run(["pkg-config", "--modversion", "fftw3"],
                              capture_output=True, text=True).stdout.strip()
    except OSError:
        fftw = "?"
    print("# morv_fftw3 beside FFTW alone and pyFFTW")
    print()
    print("- Date: %s" % time.strftime("%a %b %d %H:%M:%S %Y"))
    print("- FFTW: %s; rounds: %d" % (fftw, rounds))
    print()
    print("Planning 1 (FFTW_MEASURE), one thread.  Every side runs the package's")
    print("plans where it can: the package plans once and saves its wisdom; FFTW")
    print("alone (raw) makes the plan of the package's path wisdom-only, and")
    print("pyFFTW imports the wisdom before it plans its own out-of-place problem.")
    print("Each cell is the median over the rounds of a round's median time; the")
    print("noise is max/min of the round medians.  raw: FFTW's execute of the")
    print("package's plan (layout in brackets; the faster of the aligned and the")
    print("unaligned one where the wisdom holds both) on reused arrays; fill: one")
    print("pass writing the input where FFTW reads it; fresh pages: a new result")
    print("of the call's size made, touched page by page and freed, as the package")
    print("makes it (huge pages asked for from 4 MiB).  pyFFTW obj(x): the")
    print("builders' object with a fresh output array each call; reuse: its own")
    print("output array; execute: obj.execute() alone, pyFFTW's own plan.")
    print()
    print("| case | call | package | noise | raw (layout) | noise | package/raw | fill | fresh pages | package/(raw + passes) | pyFFTW obj(x) | noise | package/pyFFTW | pyFFTW reuse | pyFFTW execute |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    goals_real, goals_py = [], []
    for w in lines:
        ident, kind, job, form, align = w[0], w[1], int(w[2]), w[3], int(w[4])
        if ident.startswith("tiny"):
            continue
        dims = "x".join(w[5:])
        pkg = med.get((ident, "pkg"))
        keys = [k for k in raw_keys(kind, form, align) if (ident, k) in med]
        rk = min(keys, key=lambda k: med[(ident, k)]) if keys else None
        raw = med[(ident, rk)] if rk else None
        py = med.get((ident, "py"))
        fill, fresh = med.get((ident, "fill"), 0.0), med.get((ident, "fresh"), 0.0)
        nfill, ncopy, new = passes(kind, form, align)
        expect = raw + (nfill + ncopy)*fill + (fresh if new else 0.0) if raw else None
        call = FORMS[form].format(j=(", %d" % job) if job else "")
        name = "%s %s%s" % (kind, dims, " align 1" if align else "")
        npkg, npy = noise.get((ident, "pkg"), 0), noise.get((ident, "py"), 0)
        print("| %s | `%s` | %s | %.2f | %s (%s) | %.2f | %s | %s | %s | %s | %s | %.2f | %s | %s | %s |" % (
            name, call, fmt(pkg), npkg,
            fmt(raw), rk or "-", noise.get((ident, rk), 0) if rk else 0,
            "%.2f" % (pkg / raw) if pkg and raw else "-",
            fmt(fill) + " ×%d" % (nfill + ncopy) if nfill + ncopy else "-",
            fmt(fresh) if new else "-",
            "%.2f" % (pkg / expect) if pkg and expect else "-",
            fmt(py), npy,
            "%.2f" % (pkg / py) if pkg and py else "-",
            fmt(med.get((ident, "pyreuse"))), fmt(med.get((ident, "pyexec")))))
        label = "%s `%s`" % (name, call)
        if kind != "c2c" and dims in ("2048x2048", "128x128x128") and pkg and raw:
            goals_real.append((pkg / raw, label))
        if pkg and py:
            goals_py.append((pkg / py, max(npkg, npy), label))
    print()
    print("## Tiny calls")
    print()
    print("A batch of calls in one interpreted loop, beside the same loop of")
    print("`y = -x` (a builtin returning a new array of x's size: the interpreter's")
    print("floor for such a call), in the same process.")
    print()
    print("| case | call | package | noise | `y = -x` | noise | package/floor | one element | raw execute (layout) | pyFFTW obj(x) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    goals_tiny = []
    for w in lines:
        ident, kind, form = w[0], w[1], w[3]
        if not ident.startswith("tiny"):
            continue
        pkg, floor = med.get((ident, "pkg")), med.get((ident, "floor"))
        keys = [k for k in ("in", "inu", "out", "outu") if (ident, k) in med]
        rk = max(keys, key=lambda k: med[(ident, k)]) if keys else None
        name = "%s %s" % (kind, "x".join(w[5:]))
        print("| %s | `y = op(x)` | %s | %.2f | %s | %.2f | %s | %s | %s (%s) | %s |" % (
            name, fmt(pkg), noise.get((ident, "pkg"), 0),
            fmt(floor), noise.get((ident, "floor"), 0),
            "%.2f" % (pkg / floor) if pkg and floor else "-",
            fmt(med.get((ident, "one"))),
            fmt(med.get((ident, rk)) if rk else None), rk or "-",
            fmt(med.get((ident, "py")))))
        if kind == "c2c" and pkg and floor:
            goals_tiny.append((pkg / floor, 1.5 if len(w) == 6 else 1.3, name))
    print()
    print("## Goals")
    print()
    print("| goal | worst | where | met |")
    print("|---|---|---|---|")
    if goals_real:
        worst = max(goals_real)
        met = sum(1 for r, _ in goals_real if r <= 1.20)
        print("| real operators, 2048x2048 and 128^3: package ≤ 1.20 × raw, same plan | %.2f | %s | %s (%d of %d) |" % (
            worst[0], worst[1], "yes" if met == len(goals_real) else "no", met, len(goals_real)))
    if goals_py:
        behind = [(r, n, l) for r, n, l in goals_py if r > 1.0 and r > n]
        worst = max(goals_py)
        print("| every case: package ahead of pyFFTW's obj(x), or within the noise (the larger of the two columns') | %.2f | %s | %s (%d behind beyond the noise of %d) |" % (
            worst[0], worst[2], "yes" if not behind else "no", len(behind), len(goals_py)))
        for r, n, l in behind:
            print("|  behind: %s | %.2f | noise %.2f | no |" % (l, r, n))
    for r, lim, name in goals_tiny:
        print("| tiny %s: package ≤ %.1f × `y = -x` | %.2f | %s `y = op(x)` | %s |" % (
            name, lim, r, name, "yes" if r <= lim else "no"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
