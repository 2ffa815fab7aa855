/* Convolvers (morv_convolver), morv_convolve, and the drop-ins morv_convol
 * and morv_convoln.  Oracles: the full convolution summed directly here
 * (one shifted copy of the data per kernel element), the other linear
 * modes cut out of it, the circular mode summed directly modulo the
 * data's lengths, and the correlation as the convolution with the
 * conjugate of the kernel reversed; Yorick's own convol and convoln for
 * the drop-ins.  The oracles work on arrays of rank 4, the data's
 * dimensions first and length 1 after them.
 */
include, t_source_dir + "tests/yorick/reliability.i", 1;
include, t_source_dir + "tests/valgrind/memstat.i", 1;

cv_tol = 1e-11;
cv_modes = ["full", "same", "valid", "circular"];

/* ---- Oracle ------------------------------------------------------------ */

func cv_klen(dx, dk, along)
/* DOCUMENT cv_klen(dx, dk, along)
     the kernel's length along each of the 4 dimensions of the data of
     dimension list DX, for a kernel of dimension list DK: its dimension
     i goes with the i-th lowest of ALONG (all dimensions when nil), and
     every other dimension has length 1. */
{
  sel = is_void(along) ? indgen(dx(1)) : along(sort(along));
  nb = array(1, 4);
  for (i = 1; i <= dk(1); ++i) nb(sel(i)) = dk(i + 1);
  return nb;
}

func cv_as4(a, n, t)
/* DOCUMENT cv_as4(a, n, t)
     the values of A, in their order, in an array of type T with the 4
     lengths N. */
{
  r = array(t, n(1), n(2), n(3), n(4));
  r(*) = a(*);
  return r;
}

func cv_rank(y, r)
/* DOCUMENT cv_rank(y, r)
     the rank-4 array Y, whose dimensions after the R-th have length 1,
     as an array of rank R. */
{
  if (!r) return y(1);
  d = dimsof(y);
  return reform(y, _(r, d(2:r+1)));
}

func cv_kernel4(x, k, along, correlate, t)
/* DOCUMENT cv_kernel4(x, k, along, correlate, t)
     the kernel K laid out on the dimensions of the data X, as an array
     of type T and rank 4; for a correlation, conj(K) reversed along
     every dimension. */
{
  k4 = cv_as4(k, cv_klen(dimsof(x), dimsof(k), along), t);
  if (!correlate) return k4;
  k4 = k4(::-1, ::-1, ::-1, ::-1);
  return t == complex ? conj(k4) : k4;
}

func cv_full(x4, k4)
/* DOCUMENT cv_full(x4, k4)
     full(i) = sum_j k4(j) x4(i - j), the direct sum over every kernel
     element, of lengths na+nb-1. */
{
  na = dimsof(x4)(2:5);
  nb = dimsof(k4)(2:5);
  n = na + nb - 1;
  y = array(structof(k4), n(1), n(2), n(3), n(4));
  for (j4 = 1; j4 <= nb(4); ++j4)
    for (j3 = 1; j3 <= nb(3); ++j3)
      for (j2 = 1; j2 <= nb(2); ++j2)
        for (j1 = 1; j1 <= nb(1); ++j1)
          y(j1:j1+na(1)-1, j2:j2+na(2)-1, j3:j3+na(3)-1, j4:j4+na(4)-1) +=
            k4(j1, j2, j3, j4)*x4;
  return y;
}

func cv_circular(x4, k4)
/* DOCUMENT cv_circular(x4, k4)
     y(i) = sum_j k4(j) x4((i + c - j) mod na), 0-based, c = (nb+1)/2-1,
     summed directly; a kernel longer than the data wraps. */
{
  na = dimsof(x4)(2:5);
  nb = dimsof(k4)(2:5);
  c = (nb + 1)/2 - 1;
  y = array(structof(k4), na(1), na(2), na(3), na(4));
  for (j4 = 0; j4 < nb(4); ++j4) {
    i4 = ((indgen(0:na(4)-1) + c(4) - j4) % na(4) + na(4)) % na(4) + 1;
    for (j3 = 0; j3 < nb(3); ++j3) {
      i3 = ((indgen(0:na(3)-1) + c(3) - j3) % na(3) + na(3)) % na(3) + 1;
      for (j2 = 0; j2 < nb(2); ++j2) {
        i2 = ((indgen(0:na(2)-1) + c(2) - j2) % na(2) + na(2)) % na(2) + 1;
        for (j1 = 0; j1 < nb(1); ++j1) {
          i1 = ((indgen(0:na(1)-1) + c(1) - j1) % na(1) + na(1)) % na(1) + 1;
          y += k4(j1+1, j2+1, j3+1, j4+1)*x4(i1, i2, i3, i4);
        }
      }
    }
  }
  return y;
}

func cv_cut(y, s, n)
/* DOCUMENT cv_cut(y, s, n)
     the section of the rank-4 array Y of lengths N starting at S
     (1-based). */
{
  e = s + n - 1;
  return y(s(1):e(1), s(2):e(2), s(3):e(3), s(4):e(4));
}

func cv_oracle(x, k, mode, correlate, along, full=)
/* DOCUMENT cv_oracle(x, k, mode, correlate, along)
         or cv_oracle(x, k, mode, correlate, along, full=f)
     what a convolver of K for X's shape with these settings returns for
     X: double for real X and K, else complex.  FULL= passes the full
     convolution already summed for X, K, CORRELATE and ALONG. */
{
  t = (structof(x) == complex || structof(k) == complex) ? complex : double;
  r = dimsof(x)(1);
  na = array(1, 4);
  if (r) na(1:r) = dimsof(x)(2:);
  x4 = cv_as4(x, na, t);
  k4 = cv_kernel4(x, k, along, correlate, t);
  nb = dimsof(k4)(2:5);
  if (mode == "circular") return cv_rank(cv_circular(x4, k4), r);
  if (is_void(full)) full = cv_full(x4, k4);
  if (mode == "full") return cv_rank(full, r);
  if (mode == "same") return cv_rank(cv_cut(full, (nb + 1)/2, na), r);
  return cv_rank(cv_cut(full, nb, na - nb + 1), r);
}

/* The oracle itself, on sums small enough to write out. */
t_same, cv_oracle([1.0, 2, 3], [1.0, 10], "full"), [1.0, 12, 23, 30],
  "oracle: full sum";
t_same, cv_oracle([1.0, 2, 3, 4], [1.0, 10, 100], "same"), [12.0, 123, 234, 340],
  "oracle: same, centred on the kernel's middle";
t_same, cv_oracle([1.0, 2, 3, 4], [1.0, 10, 100], "valid"), [123.0, 234],
  "oracle: valid";
t_same, cv_oracle([1.0, 2, 3, 4], [1.0, 10, 100], "circular"),
  [412.0, 123, 234, 341], "oracle: circular";
t_same, cv_oracle([1.0, 2, 3], [1.0, 10], "full", 1), [10.0, 21, 32, 3],
  "oracle: correlation";
t_same, cv_oracle([1.0, 0], [1i, 2], "full", 1), [2.0+0i, -1i, 0],
  "oracle: correlation conjugates";
t_same, cv_oracle([[1.0, 2], [3, 4]], [1.0, 10](-, ), "full"),
  [[1.0, 2], [13, 24], [30, 40]], "oracle: kernel on the second dimension";

/* ---- Modes, correlation, shapes, kinds and call forms --------------------
   Cases: data dimension list, kernel dimension list, ALONG.  Odd and even
   lengths, a 1-element kernel, kernels as large as the data and larger
   (refused in "valid" mode, wrapped around in "circular" mode; those
   that wrap more than once along a later dimension come last), kernels
   of lower rank, and ALONG subsets: stacks of slices, one middle
   dimension, dimensions listed out of order. */
cv_cases = _lst(
  _lst([1,7], [1,3], []),
  _lst([1,8], [1,4], []),
  _lst([1,6], [1,1], []),
  _lst([1,5], [1,5], []),
  _lst([1,4], [1,7], []),
  _lst([1,3], [1,8], []),
  _lst([2,6,5], [2,3,2], []),
  _lst([2,5,4], [2,1,1], []),
  _lst([2,4,3], [2,4,3], []),
  _lst([2,3,4], [2,5,2], []),
  _lst([2,3,2], [2,2,3], []),
  _lst([2,6,5], [1,3], []),
  _lst([3,4,3,5], [3,2,3,2], []),
  _lst([3,3,4,2], [3,3,1,3], []),
  _lst([3,3,2,2], [3,3,2,2], []),
  _lst([3,2,3,2], [3,3,4,3], []),
  _lst([3,5,4,3], [2,3,2], [1,2]),
  _lst([3,5,4,3], [1,3], [2]),
  _lst([3,4,3,5], [2,2,3], [3,1]),
  _lst([2,5,6], [1,4], [2]),
  _lst([3,4,3,5], [1,2], [1,3]),
  _lst([3,4,5,3], [2,2,3], [2,3]),
  _lst([4,3,2,4,2], [2,2,3], [2,3]));
/* Kinds: the type ids of the data and of the kernel. */
cv_kinds = [[5,5], [2,5], [4,5], [0,5], [5,2], [6,5], [5,6], [6,6], [0,6]];

func cv_apply(cv, x, form)
/* DOCUMENT cv_apply(cv, x, form)
     CV applied to X by FORM; returns [&result, &other], OTHER being what
     a name sharing X's storage holds afterwards (nil when none does).
       "function"   cv(x)
       "alone"      cv, v on a copy v of X that no other name holds
       "pointer", "eq_nocopy", "save"   cv, v, v's storage shared so */
{
  r = array(pointer, 2);
  if (form == "function") {
    r(1) = &cv(x);
    return r;
  }
  v = x;
  if (form == "alone") {
    cv, v;
  } else if (form == "pointer") {
    r(2) = &v;
    cv, v;
  } else if (form == "eq_nocopy") {
    eq_nocopy, w, v;
    cv, v;
    r(2) = &w;
  } else {
    o = save(v=v);
    cv, v;
    r(2) = &o.v;
  }
  r(1) = &v;
  return r;
}
cv_forms = ["function", "alone", "pointer", "eq_nocopy", "save"];

for (c = 1; c <= _len(cv_cases); ++c) {
  one = _car(cv_cases, c);
  dx = _car(one, 1);
  dk = _car(one, 2);
  along = _car(one, 3);
  nb = cv_klen(dx, dk, along);
  na = array(1, 4);
  na(1:dx(1)) = dx(2:);
  larger = anyof(nb > na);
  for (kk = 1; kk <= dimsof(cv_kinds)(3); ++kk) {
    xt = cv_kinds(1, kk);
    kt = cv_kinds(2, kk);
    x = t_make(xt, dx, c + 3*kk);
    x0 = x;
    k = t_make(kt, dk, 7*c + kk);
    for (correlate = 0; correlate <= 1; ++correlate) {
      full = cv_oracle(x, k, "full", correlate, along);
      full = cv_as4(full, na + nb - 1, structof(full));
      for (m = 1; m <= 4; ++m) {
        mode = cv_modes(m);
        what = swrite(format="%s k%s along=%s %s correlate=%d, %s data, %s kernel",
                      pr1(dx), pr1(dk), pr1(along), mode, correlate,
                      t_type_names(xt + 1), t_type_names(kt + 1));
        if (mode == "valid" && larger) {
          t_error, "cv = morv_convolver(k, dx, mode=mode, along=along);",
            "kernel larger than the data in valid mode", what;
          continue;
        }
        cv = morv_convolver(k, dx, mode=mode, correlate=correlate, along=along);
        want = cv_oracle(x, k, mode, correlate, along, full=full);
        t_same, cv.odims, dimsof(want), what + ": cv.odims";
        for (f = 1; f <= numberof(cv_forms); ++f) {
          got = cv_apply(cv, x, cv_forms(f));
          t_result, *got(1), want, cv_tol, what + ", " + cv_forms(f);
          if (f > 2) t_same, *got(2), x0, what + ", " + cv_forms(f) +
                       ": the other name keeps the data";
        }
        t_same, x, x0, what + ": the data kept";
        t_same, cv.nevals, numberof(cv_forms), what + ": cv.nevals";
      }
    }
  }
}

/* ---- Long rows: the data's rows go to FFTW in blocks ----------------------
   A real convolver transforms its rows along the first dimension a
   block of rows at a time (about a quarter of a megabyte of rows), so
   that rows of 8192 padded values come 4 to a block: these cases have
   several blocks, a shorter last block, blocks of padding rows only
   (whose spectra must still come out zero: the workspace holds the last
   call's values), windows that wrap around the padded period (the
   correlations, "circular"), a batch dimension, and int data converted
   row by row; with threads (a threaded build) the blocks are as many
   times longer.  Cases: data dimension list, kernel dimension list,
   ALONG. */
cv_long = _lst(
  _lst([2,8190,11], [2,3,3], []),
  _lst([3,8190,4,2], [3,3,2,2], []),
  _lst([3,8190,5,3], [2,3,3], [1,2]),
  _lst([1,9000], [1,7], []));
for (c = 1; c <= _len(cv_long); ++c) {
  one = _car(cv_long, c);
  dx = _car(one, 1);
  dk = _car(one, 2);
  along = _car(one, 3);
  k = t_make(5, dk, c);
  for (xt = 2; xt <= 5; xt += 3) {
    x = t_make(xt, dx, 5*c + xt);
    x0 = x;
    for (correlate = 0; correlate <= 1; ++correlate) {
      for (m = 1; m <= 8; ++m) {
        mode = cv_modes((m + 1)/2);
        nthreads = (m % 2) ? 1 : 3;
        what = swrite(format="long rows %s k%s along=%s %s correlate=%d nthreads=%d, %s data",
                      pr1(dx), pr1(dk), pr1(along), mode, correlate, nthreads,
                      t_type_names(xt + 1));
        cv = morv_convolver(k, dx, mode=mode, correlate=correlate, along=along,
                            nthreads=nthreads);
        want = cv_oracle(x, k, mode, correlate, along);
        for (f = 1; f <= 3; ++f) {
          got = cv_apply(cv, x, cv_forms(f));
          t_result, *got(1), want, cv_tol, what + ", " + cv_forms(f);
        }
        t_same, x, x0, what + ": the data kept";
      }
    }
  }
}

/* A spectrum of 16 MB and more: with threads, the runs of blocks are
   transformed at once, each thread on its own part of the buffer.
   Skipped under valgrind, whose single thread would take minutes. */
if (!get_env("MORV_UNDER_VALGRIND")) {
  dx = [2,2046,1030];
  k = t_make(5, [2,3,3], 9);
  x = t_make(5, dx, 10);
  for (correlate = 0; correlate <= 1; ++correlate) {
    for (m = 1; m <= 4; ++m) {
      mode = cv_modes(m);
      want = cv_oracle(x, k, mode, correlate, []);
      for (nthreads = 1; nthreads <= 4; nthreads *= 4) {
        what = swrite(format="large %s k[2,3,3] %s correlate=%d nthreads=%d",
                      pr1(dx), mode, correlate, nthreads);
        cv = morv_convolver(k, dx, mode=mode, correlate=correlate,
                            nthreads=nthreads);
        t_result, cv(x), want, cv_tol, what;
        v = x;
        cv, v;
        t_result, v, want, cv_tol, what + ", subroutine form";
      }
    }
  }
}

/* ---- One convolver, many calls --------------------------------------------
   Calls on one convolver equal those of a fresh one made for each, and
   the oracle: data of other values in between leave nothing behind, and
   complex data given to a convolver of a real kernel (its complex side
   made at that call) leave the real side as it was, in both orders. */
cv_seq = _lst(
  _lst([1,9], [1,4], []),
  _lst([2,6,5], [2,3,3], []),
  _lst([3,5,4,3], [2,2,3], [2,3]),
  _lst([3,4,3,4], [3,3,2,2], []));
for (c = 1; c <= _len(cv_seq); ++c) {
  one = _car(cv_seq, c);
  dx = _car(one, 1);
  dk = _car(one, 2);
  along = _car(one, 3);
  k = t_make(5, dk, c);
  /* real and complex data in turn, zero arrays among them (where
     anything left over from the call before would show), int data, then
     the first again */
  xs = [&t_make(5, dx, c), &t_make(6, dx, c + 1), &array(0.0, dx),
        &t_make(6, dx, c + 2), &t_make(2, dx, c + 3), &array(0i, dx),
        &t_make(5, dx, c)];
  for (m = 1; m <= 4; ++m) {
    mode = cv_modes(m);
    cv = morv_convolver(k, dx, mode=mode, along=along);
    for (i = 1; i <= numberof(xs); ++i) {
      what = swrite(format="%s k%s along=%s %s: call %d on one convolver",
                    pr1(dx), pr1(dk), pr1(along), mode, i);
      x = *xs(i);
      fresh = morv_convolver(k, dx, mode=mode, along=along)(x);
      /* the subroutine form on every other call */
      if (i % 2) {
        got = cv(x);
      } else {
        got = x;
        cv, got;
      }
      t_close, got, fresh, 1e-14, what + ", as a fresh one";
      t_result, got, cv_oracle(x, k, mode, 0, along), cv_tol, what;
    }
    t_same, cv.nevals, numberof(xs), swrite(format="%s %s: nevals", pr1(dx), mode);
    t_same, cv.real, 1n, swrite(format="%s %s: still a real kernel", pr1(dx), mode);
  }
  /* the complex side made first, at creation, then real data */
  kz = t_make(6, dk, c);
  cv = morv_convolver(kz, dx, mode="same", along=along);
  for (i = 1; i <= numberof(xs); ++i) {
    x = *xs(i);
    t_result, cv(x), cv_oracle(x, kz, "same", 0, along), cv_tol,
      swrite(format="%s complex kernel: call %d", pr1(dx), i);
  }
}

/* ---- The drop-ins, against Yorick's convol and convoln --------------------
   Same values to rounding, same shape, a double result; complex input
   gives the real part.  Cases: data, kernel, n0, n1 (nil for the
   default), zc. */
cv_convol = _lst(
  _lst(t_make(5, [1,7], 1), t_make(5, [1,3], 2), [], []),
  _lst(t_make(5, [1,8], 3), t_make(5, [1,4], 4), 3, 9),
  _lst(t_make(5, [1,5], 5), t_make(5, [1,9], 6), [], 7),
  _lst(t_make(5, [1,6], 7), t_make(5, [1,2], 8), 4, []),
  _lst(t_make(2, [1,6], 9), t_make(5, [1,3], 1), [], []),
  _lst(t_make(0, [1,6], 2), t_make(2, [1,3], 3), 2, 5),
  _lst(t_make(6, [1,6], 4), t_make(5, [1,3], 5), [], []),
  _lst(t_make(5, [1,6], 6), t_make(6, [1,4], 7), [], []),
  _lst(t_make(6, [1,5], 8), t_make(6, [1,4], 9), 2, 7),
  _lst([3.5], [2.0], [], []));
for (c = 1; c <= _len(cv_convol); ++c) {
  one = _car(cv_convol, c);
  a = _car(one, 1);
  b = _car(one, 2);
  n0 = _car(one, 3);
  n1 = _car(one, 4);
  a0 = a;
  what = swrite(format="morv_convol(%s %s, %s %s, n0=%s, n1=%s)", typeof(a),
                pr1(dimsof(a)), typeof(b), pr1(dimsof(b)), pr1(n0), pr1(n1));
  t_result, morv_convol(a, b, n0=n0, n1=n1), convol(a, b, n0=n0, n1=n1),
    cv_tol, what;
  t_same, a, a0, what + ": a kept";
}

cv_convoln = _lst(
  _lst(t_make(5, [1,9], 1), t_make(5, [1,3], 2), [], [], 0),
  _lst(t_make(5, [1,9], 1), t_make(5, [1,4], 2), [], [], 1),
  _lst(t_make(5, [1,8], 3), t_make(5, [1,4], 4), [2], [9], 0),
  _lst(t_make(5, [2,6,5], 5), t_make(5, [2,3,2], 6), [], [], 0),
  _lst(t_make(5, [2,6,5], 5), t_make(5, [2,3,2], 6), [], [], 1),
  _lst(t_make(5, [2,6,5], 7), t_make(5, [2,4,4], 8), [1,2], [8,6], 0),
  _lst(t_make(5, [2,6,5], 7), t_make(5, [2,4,4], 8), [2,2], [], 1),
  _lst(t_make(5, [2,6,5], 9), t_make(5, [1,3], 1)(-, ), [], [], 0),
  _lst(t_make(5, [2,3,4], 2), t_make(5, [2,5,2], 3), [], [], 0),
  _lst(t_make(6, [2,5,4], 4), t_make(5, [2,3,3], 5), [], [], 0),
  _lst(t_make(5, [2,5,4], 6), t_make(6, [2,2,3], 7), [], [], 1),
  _lst(t_make(2, [2,5,4], 8), t_make(5, [2,3,3], 9), [], [], 0),
  _lst(t_make(5, [3,5,4,3], 1), t_make(5, [3,3,2,2], 2), [], [], 0),
  _lst(t_make(5, [3,5,4,3], 1), t_make(5, [3,3,2,2], 2), [], [], 1),
  _lst(t_make(6, [3,4,4,3], 3), t_make(6, [3,2,3,2], 4), [1,2,1], [5,6,4], 0),
  _lst(t_make(0, [3,4,3,3], 5), t_make(5, [3,2,2,1], 6), [], [], 1));
for (c = 1; c <= _len(cv_convoln); ++c) {
  one = _car(cv_convoln, c);
  a = _car(one, 1);
  b = _car(one, 2);
  n0 = _car(one, 3);
  n1 = _car(one, 4);
  zc = _car(one, 5);
  a0 = a;
  what = swrite(format="morv_convoln(%s %s, %s %s, n0=%s, n1=%s, zc=%d)",
                typeof(a), pr1(dimsof(a)), typeof(b), pr1(dimsof(b)), pr1(n0),
                pr1(n1), zc);
  t_result, morv_convoln(a, b, n0=n0, n1=n1, zc=zc),
    convoln(a, b, n0=n0, n1=n1, zc=zc), cv_tol, what;
  t_same, a, a0, what + ": a kept";
}
/* The errors of convoln, with its messages. */
cv_convoln_bad = ["y = %s(random(4, 4), [1.0, 2]);",
                  "y = %s(random(4), random(2, 2));",
                  "y = %s(random(4, 4), random(2, 2), n0=[1, 1, 1]);",
                  "y = %s(random(4, 4), random(2, 2), n0=[1, 1], n1=[4]);"];
for (c = 1; c <= numberof(cv_convoln_bad); ++c) {
  want = _t_run(swrite(format=cv_convoln_bad(c), "convoln"));
  t_ok, want != "(no error)", "convoln refuses " + cv_convoln_bad(c);
  t_error, swrite(format=cv_convoln_bad(c), "morv_convoln"), want;
}

/* Sections inside, at the edges of and past the full result, past the
   padded array convoln indexes (fft_good(na+nb-1) along each dimension:
   it then reads the next row), below the first element, and reversed:
   the drop-in gives what convol or convoln gives, or refuses what they
   refuse, with the same message.  Cases: data dims, kernel dims, n0,
   n1, zc. */
func cv_section(f, a, b, n0, n1, zc)
{
  if (catch(-1)) return catch_message;
  return f(a, b, n0=n0, n1=n1, zc=zc);
}
func cv_section1(f, a, b, n0, n1)
{
  if (catch(-1)) return catch_message;
  return f(a, b, n0=n0, n1=n1);
}
cv_sections = _lst(
  /* 5x5 with a 3x3 box: full 7, padded 8 */
  _lst([2,5,5], [2,3,3], [4,1], [8,5], 0),
  _lst([2,5,5], [2,3,3], [1,1], [7,7], 0),
  _lst([2,5,5], [2,3,3], [4,1], [12,5], 0),
  _lst([2,5,5], [2,3,3], [8,8], [8,8], 0),
  _lst([2,5,5], [2,3,3], [1,1], [9,1], 0),
  _lst([2,5,5], [2,3,3], [1,1], [8,8], 0),
  _lst([2,5,5], [2,3,3], [1,1], [8,9], 0),
  _lst([2,5,5], [2,3,3], [0,1], [3,5], 0),
  _lst([2,5,5], [2,3,3], [1,0], [3,5], 0),
  _lst([2,5,5], [2,3,3], [-3,1], [3,5], 0),
  _lst([2,5,5], [2,3,3], [4,1], [3,5], 0),
  _lst([2,5,5], [2,3,3], [6,2], [3,5], 0),
  _lst([2,5,5], [2,4,4], [2,2], [9,9], 1),
  /* 1-D: full 11, padded 12; 3-D: full 7x5x4, padded 8x5x4 */
  _lst([1,9], [1,3], [10], [12], 0),
  _lst([1,9], [1,3], [1], [13], 0),
  _lst([1,9], [1,3], [13], [13], 0),
  _lst([3,5,3,2], [3,3,3,3], [2,1,1], [8,5,4], 0),
  _lst([3,5,3,2], [3,3,3,3], [1,1,1], [9,5,4], 0));
for (c = 1; c <= _len(cv_sections); ++c) {
  one = _car(cv_sections, c);
  a = t_make(5, _car(one, 1), c);
  b = t_make(5, _car(one, 2), c + 1);
  n0 = _car(one, 3);
  n1 = _car(one, 4);
  zc = _car(one, 5);
  what = swrite(format="morv_convoln(%s, %s, n0=%s, n1=%s, zc=%d)",
                pr1(dimsof(a)), pr1(dimsof(b)), pr1(n0), pr1(n1), zc);
  want = cv_section(convoln, a, b, n0, n1, zc);
  got = cv_section(morv_convoln, a, b, n0, n1, zc);
  if (structof(want) == string) {
    t_same, got, want, what + ": convoln's error";
  } else {
    t_result, got, want, cv_tol, what;
  }
  if (dimsof(a)(1) == 1) {
    what = swrite(format="morv_convol(%s, %s, n0=%d, n1=%d)",
                  pr1(dimsof(a)), pr1(dimsof(b)), n0(1), n1(1));
    want = cv_section1(convol, a, b, n0(1), n1(1));
    got = cv_section1(morv_convol, a, b, n0(1), n1(1));
    if (structof(want) == string) t_same, got, want, what + ": convol's error";
    else t_result, got, want, cv_tol, what;
  }
}
/* A 5x5 box smoothed by a 3x3 one: its row 8 lies in the padding. */
t_same, morv_convoln(array(1.0, 5, 5), array(1.0, 3, 3), n0=[4,1], n1=[8,5])(5, ),
  array(0.0, 5), "a section's row in the padding is zero";
/* convol's refusals, where morv_convol used to flatten */
t_error, "y = morv_convol(random(5, 5), random(3, 3));",
  "morv_convol: A and B must be vectors, got a double array of 25 elements and a double array of 9 elements (morv_convoln takes arrays)";
t_ok, _t_run("y = convol(random(5, 5), random(3, 3));") != "(no error)",
  "convol refuses arrays of rank 2";
t_error, "y = morv_convol([1.0], []);", "morv_convol: A and B must not be empty";
t_ok, _t_run("y = convol([1.0], []);") != "(no error)", "convol refuses an empty B";
t_error, "y = morv_convoln(random(5), random(3), n0=[1.5], n1=[3]);",
  "morv_convoln: N0 and N1 must be integers";
/* A column (5x1) is a vector to convol, as its copy into a vector takes
   it. */
a = random(5, 1);
t_result, morv_convol(a, [1.0, 2.0, 3.0]), convol(a, [1.0, 2.0, 3.0]), cv_tol,
  "morv_convol of a 5x1 array";

/* ---- morv_convolve and the cache of convolvers ----------------------------
   Against the oracle, with the keywords passed on; then the cache: one
   convolver per kernel and data shape, reused while the kernel's values
   stay the same, and a kernel changed in place after a call is the one
   the next call convolves with. */
cv_one = _lst(
  _lst([1,9], [1,4], "full", 0, [], 5, 5),
  _lst([2,6,5], [2,3,2], "same", 1, [], 6, 5),
  _lst([2,6,5], [2,3,2], "valid", 0, [], 2, 6),
  _lst([3,4,5,3], [2,3,2], "circular", 1, [1,3], 5, 6),
  _lst([3,4,5,3], [1,3], "same", 0, [2], 0, 5));
for (c = 1; c <= _len(cv_one); ++c) {
  one = _car(cv_one, c);
  dx = _car(one, 1);
  dk = _car(one, 2);
  mode = _car(one, 3);
  correlate = _car(one, 4);
  along = _car(one, 5);
  x = t_make(_car(one, 6), dx, c);
  x0 = x;
  k = t_make(_car(one, 7), dk, c + 1);
  what = swrite(format="morv_convolve(%s %s, k%s, mode=%s, correlate=%d, along=%s)",
                typeof(x), pr1(dx), pr1(dk), mode, correlate, pr1(along));
  t_result, morv_convolve(x, k, mode=mode, correlate=correlate, along=along),
    cv_oracle(x, k, mode, correlate, along), cv_tol, what;
  t_same, x, x0, what + ": x kept";
}
t_result, morv_convolve(t_make(5, [1,6], 1), t_make(5, [1,3], 2)),
  cv_oracle(t_make(5, [1,6], 1), t_make(5, [1,3], 2), "full"), cv_tol,
  "morv_convolve: full by default";

func cv_cached(void)
/* the convolvers in the cache, as [count, nevals and planning of the
   newest] */
{
  n = _morv_conv_cache(*);
  if (!n) return [0, 0, 0];
  cv = _morv_conv_cache(noop(n)).op;
  return [n, cv.nevals, cv.planning];
}
morv_fft_reset;
x = t_make(5, [2,6,5], 3);
k = t_make(5, [2,3,2], 4);
y = morv_convolve(x, k, mode="same");
y = morv_convolve(x, k, mode="same");
t_same, cv_cached(), [1, 1, MORV_PLANNING],
  "morv_convolve twice with one kernel: one entry, its second call on a planned convolver";
y = morv_convolve(x, k, mode="same");
t_same, cv_cached(), [1, 2, MORV_PLANNING], "the planned convolver is reused";
k(2, 1) = 100.5;          /* in place: same type and shape */
t_result, morv_convolve(x, k, mode="same"), cv_oracle(x, k, "same"), cv_tol,
  "morv_convolve after the kernel changed in place";
t_same, cv_cached(), [1, 1, 0], "kernel changed: a new convolver in the same entry";
t_result, morv_convolve(x, k, mode="same"), cv_oracle(x, k, "same"), cv_tol,
  "morv_convolve with the changed kernel, again";
t_same, cv_cached(), [1, 1, MORV_PLANNING], "then planned";
y = morv_convolve(x, k, mode="valid");
y = morv_convolve(x + 0i, k, mode="same");
t_same, cv_cached()(1), 2, "another mode: another convolver; complex data: the same one";
kk = k;
kk(1, 2) = -7.0;
t_result, morv_convolve(x, kk, mode="same"), cv_oracle(x, kk, "same"), cv_tol,
  "morv_convolve with another kernel of the same shape";
t_result, morv_convolve(x, k, mode="same"), cv_oracle(x, k, "same"), cv_tol,
  "morv_convolve with the first kernel after it";

/* The drop-ins share the cache and follow a kernel changed in place too. */
a = t_make(5, [2,7,4], 5);
b = t_make(5, [2,3,3], 6);
y = morv_convoln(a, b);
b(2, 2) = 33.25;
t_result, morv_convoln(a, b), convoln(a, b), cv_tol,
  "morv_convoln after the kernel changed in place";
a = t_make(5, [1,9], 7);
b = t_make(5, [1,4], 8);
y = morv_convol(a, b);
b(3) = -12.5;
t_result, morv_convol(a, b), convol(a, b), cv_tol,
  "morv_convol after the kernel changed in place";
MORV_FFT_CACHE = 3;
morv_fft_reset;
for (n = 5; n <= 9; ++n) {
  a = t_make(5, [1,n], n);
  t_result, morv_convolve(a, b), cv_oracle(a, b, "full"), cv_tol,
    swrite(format="morv_convolve on length %d, cache of 3", n);
}
t_same, _morv_conv_cache(*), 3, "the cache keeps at most MORV_FFT_CACHE convolvers";
MORV_FFT_CACHE = 16;
morv_fft_reset;
t_same, _morv_conv_cache(*), 0, "morv_fft_reset empties it";

/* ---- Errors ----------------------------------------------------------------
   Each case: code, message.  cv_k is a kernel of 3, cv5 a convolver for
   data [1,5]. */
cv_k = [1.0, 2, 3];
cv5 = morv_convolver(cv_k, [1,5]);
cv_bad = [
  ["morv_convolver(random(3, 3), [1,5])", "kernel of higher rank than the data"],
  ["morv_convolver(random(3, 3), [2,5,5], along=2)",
   "kernel of higher rank than the data"],
  ["morv_convolver(random(2, 2, 2), [2,5,5])", "kernel of higher rank than the data"],
  ["morv_convolver(cv_k, [0])", "kernel of higher rank than the data"],
  ["morv_convolver(random(6), [1,5], mode=\"valid\")",
   "kernel larger than the data in valid mode"],
  ["morv_convolver(random(2, 5), [2,4,4], mode=\"valid\")",
   "kernel larger than the data in valid mode"],
  ["morv_convolver(random(3, 6), [3,4,5,1], mode=\"valid\")",
   "kernel larger than the data in valid mode"],
  ["morv_convolver(cv_k, [1,5], mode=\"ful\")", t_keymsg("bad value for MODE keyword", "\"ful\"")],
  ["morv_convolver(cv_k, [1,5], mode=\"FULL\")", t_keymsg("bad value for MODE keyword", "\"FULL\"")],
  ["morv_convolver(cv_k, [1,5], mode=1)", t_keymsg("bad value for MODE keyword", "1")],
  ["morv_convolver(cv_k, [1,5], mode=[\"full\"])", t_keymsg("bad value for MODE keyword", "[\"full\"]")],
  ["morv_convolver(cv_k, [1,5], mode=string(0))", t_keymsg("bad value for MODE keyword", "a null string")],
  ["morv_convolver(cv_k, [1,5], correlate=1.0)", t_keymsg("bad value for CORRELATE keyword", "1")],
  ["morv_convolver(cv_k, [1,5], correlate=\"1\")", t_keymsg("bad value for CORRELATE keyword", "\"1\"")],
  ["morv_convolver(cv_k, [1,5], correlate=[1,1])", t_keymsg("bad value for CORRELATE keyword", "[1,1]")],
  ["morv_convolver(cv_k, [1,5], along=1.0)", t_keymsg("bad value for ALONG keyword", "1")],
  ["morv_convolver(cv_k, [1,5], along=\"1\")", t_keymsg("bad value for ALONG keyword", "\"1\"")],
  ["morv_convolver(cv_k, [1,5], along=0)", t_keymsg("dimension number below 1 in ALONG keyword", "0")],
  ["morv_convolver(cv_k, [2,5,5], along=[1,1])",
   t_keymsg("repeated dimension number in ALONG keyword", "[1,1]")],
  ["morv_convolver(cv_k, [1,5], along=2)",
   "dimension number in ALONG keyword above the rank"],
  ["morv_convolver(cv_k, [2,5,5], along=[1,3])",
   "dimension number in ALONG keyword above the rank"],
  ["morv_convolver(cv_k, [1,5], planning=4)", t_keymsg("bad value for PLANNING keyword", "4")],
  ["morv_convolver(cv_k, [1,5], planning=-1)", t_keymsg("bad value for PLANNING keyword", "-1")],
  ["morv_convolver(cv_k, [1,5], planning=1.5)", t_keymsg("bad value for PLANNING keyword", "1.5")],
  ["morv_convolver(cv_k, [1,5], nthreads=0)", t_keymsg("bad value for NTHREADS keyword", "0")],
  ["morv_convolver(cv_k, [1,5], nthreads=1000000)", t_keymsg("bad value for NTHREADS keyword", "1000000")],
  ["morv_convolver(cv_k, [1,5], nthreads=2.0)", t_keymsg("bad value for NTHREADS keyword", "2")],
  ["morv_convolver(cv_k, [1,5], foo=1)", "unknown keyword"],
  ["morv_convolver(cv_k, [2,5])", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k, [1,0])", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k, [1,-2])", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k, [1.0,5])", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k, [[1,5]])", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k, \"[1,5]\")", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k, &cv_k)", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k, [])", "bad dimension list for morv_convolver"],
  ["morv_convolver(cv_k)", "morv_convolver takes a kernel and a dimension list"],
  ["morv_convolver()", "morv_convolver takes a kernel and a dimension list"],
  ["morv_convolver(cv_k, [1,5], 3)", "morv_convolver takes a kernel and a dimension list"],
  ["morv_convolver(cv_k, mode=\"same\")",
   "morv_convolver takes a kernel and a dimension list"],
  ["morv_convolver(\"abc\", [1,5])", "invalid non-numerical data type"],
  ["morv_convolver(&cv_k, [1,5])", "invalid non-numerical data type"],
  ["cv5([\"a\",\"b\",\"c\",\"d\",\"e\"])", "invalid non-numerical data type"],
  ["cv5([&cv_k,&cv_k,&cv_k,&cv_k,&cv_k])", "invalid non-numerical data type"],
  ["cv5(random(6))", "incompatible dimension list"],
  ["cv5(random(4))", "incompatible dimension list"],
  ["cv5(random(5, 1))", "incompatible dimension list"],
  ["cv5(1.0)", "incompatible dimension list"],
  ["cv5(random(5), mode=\"same\")", "morv convolver takes no keywords"],
  ["cv5(random(5), 1)", "syntax: cv(x) or cv, x with cv a morv convolver"],
  ["cv5(random(5), random(5))", "syntax: cv(x) or cv, x with cv a morv convolver"]];
for (c = 1; c <= dimsof(cv_bad)(3); ++c) {
  t_error, "y = " + cv_bad(1, c) + ";", cv_bad(2, c);
}
cv_sub_bad = [
  ["morv_convolver, cv_k, [1,5];", "morv_convolver must be called as a function"],
  ["cv5, random(5);", "when called as a subroutine, argument must be a simple variable, not a temporary expression"],
  ["cv5, cv_k(1:3) + 0;", "when called as a subroutine, argument must be a simple variable, not a temporary expression"],
  ["v = random(6); cv5, v;", "incompatible dimension list"],
  ["v = random(5); cv5, v, mode=1;", "morv convolver takes no keywords"]];
for (c = 1; c <= dimsof(cv_sub_bad)(3); ++c) {
  t_error, cv_sub_bad(1, c), cv_sub_bad(2, c);
}
/* Nothing of a refused call is counted, kept or written. */
v = [4.0, 1, 5, 9, 2, 6];
t_error, "cv5, v;", "incompatible dimension list";
t_same, v, [4.0, 1, 5, 9, 2, 6], "a refused cv5, v leaves v";
t_same, cv5.nevals, 0, "refused calls are not counted";
x = t_make(5, [1,5], 1);
t_result, cv5(x), cv_oracle(x, cv_k, "full"), cv_tol, "cv5 after the refused calls";

/* ---- Members ---------------------------------------------------------------
   Cases: kernel, data dimension list, mode, correlate, along, planning,
   nthreads; then cv.kdims, cv.odims, cv.pdims: the padded lengths, na
   in circular mode and fast lengths of at least na+nb-1 else, na where
   the kernel has length 1 in "same" and "valid" modes. */
func cv_fast(n)
/* the padded length a linear mode uses for na+nb-1 = N */
{
  return morv_best_dim(n);
}
cv_members = _lst(
  _lst(random(3), [1,9], "full", 0, [], 0, 1),
  _lst(random(3), [1,9], "same", 1, [], 1, 2),
  _lst(random(3) + 1i, [1,9], "valid", 0, [], 2, 1),
  _lst(random(3, 2), [2,4,3], "circular", 1, [], 3, 1),
  _lst(random(4, 3), [3,12,5,7], "same", 0, [3,1], 0, 1),
  _lst(char(indgen(4)), [2,17,5], "full", 0, [2], 0, 1),
  _lst(random(1, 1), [2,6,5], "same", 0, [], 0, 1),
  _lst(42, [2,6,5], "circular", 0, [], 0, 1));
for (c = 1; c <= _len(cv_members); ++c) {
  one = _car(cv_members, c);
  k = _car(one, 1);
  dx = _car(one, 2);
  mode = _car(one, 3);
  correlate = _car(one, 4);
  along = _car(one, 5);
  planning = _car(one, 6);
  nthreads = _car(one, 7);
  cv = morv_convolver(k, dx, mode=mode, correlate=correlate, along=along,
                      planning=planning, nthreads=nthreads);
  what = swrite(format="members of morv_convolver(%s %s, %s, mode=%s, along=%s)",
                typeof(k), pr1(dimsof(k)), pr1(dx), mode, pr1(along));
  nb = cv_klen(dx, dimsof(k), along)(1:dx(1));
  na = dx(2:);
  sel = is_void(along) ? indgen(dx(1)) : along;
  if (mode == "full") on = na + nb - 1;
  else if (mode == "valid") on = na - nb + 1;
  else on = na;
  pd = na;
  for (i = 1; i <= numberof(sel); ++i) {
    d = sel(i);
    if (mode != "circular" && (nb(d) > 1 || mode == "full"))
      pd(d) = cv_fast(na(d) + nb(d) - 1);
  }
  t_same, cv.mode, mode, what + ": mode";
  t_same, cv.correlate, int(correlate), what + ": correlate";
  t_same, cv.dims, dx, what + ": dims";
  t_same, cv.kdims, dimsof(k), what + ": kdims";
  t_same, cv.odims, _(dx(1), on), what + ": odims";
  t_same, cv.pdims, _(dx(1), pd), what + ": pdims";
  t_same, cv.along, (is_void(along) ? [] : along(sort(along))), what + ": along";
  t_same, cv.real, int(structof(k) != complex), what + ": real";
  t_same, cv.planning, planning, what + ": planning";
  t_same, cv.nthreads, t_nthreads(nthreads), what + ": nthreads";
  t_same, cv.nevals, 0, what + ": nevals";
  t_same, cv.impl, "fftw3", what + ": impl";
  t_same, cv.nosuch, [], what + ": an unknown member is nil";
  y = cv(array(1.0, dx));
  v = array(1.0, dx);
  cv, v;
  t_same, cv.nevals, 2, what + ": nevals after two calls";
  t_same, dimsof(y), cv.odims, what + ": the result has cv.odims";
}
/* Scalars: a kernel of rank 0, and data of rank 0. */
x = t_make(2, [2,6,5], 1);
t_result, morv_convolver(2.5, [2,6,5], mode="full")(x), cv_oracle(x, 2.5, "full"),
  cv_tol, "a scalar kernel";
t_result, morv_convolver(2.5, [0], mode="same")(4), cv_oracle(4, 2.5, "same"),
  cv_tol, "scalar data with a scalar kernel";
t_same, morv_convolver(cv_k, [1,5], correlate=7).correlate, 1n,
  "correlate=7 counts as 1";
t_same, morv_convolver(cv_k, [1,5], mode="same", mode=[]).mode, "full",
  "mode=[] is the default";

/* ---- The result in the data's own storage -----------------------------------
   cv, x on a variable that alone holds an array of the result's type
   and shape makes no array: the allocator counts one block less for
   the call than when another name shares x's array.  The blocks of
   reading the count itself are taken off. */
cv_own = _lst(
  _lst(random(40, 30), [2,40,30], "same", 0),
  _lst(random(40, 30) + 1i, [2,40,30], "circular", 0),
  _lst(random(40, 30) + 1i, [2,40,30], "valid", 1),
  _lst(random(40, 30), [2,40,30], "full", 1),
  _lst(float(random(40, 30)), [2,40,30], "same", 1),
  _lst(random(40, 30), [2,40,30], "circular", 1));
for (c = 1; c <= _len(cv_own); ++c) {
  one = _car(cv_own, c);
  x = _car(one, 1);
  mode = _car(one, 3);
  newarray = _car(one, 4);
  cv = morv_convolver(random(3, 3) + (c == 6 ? 1i : 0), _car(one, 2), mode=mode);
  want = cv(x);
  what = swrite(format="cv, x on %s x, mode %s%s", typeof(x), mode,
                (c == 6 ? ", complex kernel" : ""));
  blocks = array(0, 2);
  for (share = 0; share <= 1; ++share) {
    v = x;
    if (share) p = &v;
    c0 = morv_memstat();
    c1 = morv_memstat();
    c2 = morv_memstat();
    cv, v;
    c3 = morv_memstat();
    blocks(share + 1) = (c3(1) - c2(1)) - (c1(1) - c0(1));
    p = [];
    t_close, v, want, 1e-14, what + (share ? ", shared" : ", alone") + ": the result";
  }
  t_same, blocks(2) - blocks(1), (newarray ? 0 : 1),
    what + (newarray ? ": a new array in any case" : ": no new array when held alone");
}

/* ---- Inf and NaN ------------------------------------------------------------
   An Inf or NaN in the data reaches every element of the result (the
   transforms spread it over the whole padded array), with no
   floating-point error; nor does an overflow inside the transforms.
   The function form leaves its input as it was, the same convolver
   then convolves finite data exactly, and the interpreter still traps
   afterwards (not under valgrind, which does not emulate the traps).
   The checks read finiteness from the bits, never by arithmetic on Inf
   or NaN. */
cv_big = 1e308;
cv_sigfpe = "Floating point interrupt (SIGFPE)";
cv_traps = (rl_run("extern cv_y; cv_y = cv_big*10.0;") == cv_sigfpe);
if (!get_env("MORV_UNDER_VALGRIND"))
  t_ok, cv_traps, "the interpreter traps overflow before the convolutions";

cv_special = _lst(
  _lst([1,8], [1,3], "full", 0, []),
  _lst([1,8], [1,3], "same", 1, []),
  _lst([2,6,5], [2,3,2], "valid", 0, []),
  _lst([2,6,5], [2,3,2], "circular", 1, []),
  _lst([2,6,5], [2,6,5], "full", 0, []));
for (c = 1; c <= _len(cv_special); ++c) {
  one = _car(cv_special, c);
  dx = _car(one, 1);
  dk = _car(one, 2);
  mode = _car(one, 3);
  correlate = _car(one, 4);
  along = _car(one, 5);
  for (kind = 1; kind <= 3; ++kind) {
    for (cx = 0; cx <= 2; ++cx) {
      /* cx 0: real data and kernel; 1: complex data; 2: complex kernel */
      k = t_make((cx == 2 ? 6 : 5), dk, c);
      xf = t_make((cx == 1 ? 6 : 5), dx, c + 1);
      if (kind == 3) {
        x = xf;
        x(*)(1:numberof(x):2) = cv_big;      /* overflows in the transforms */
        x(*)(2:numberof(x):2) = -cv_big*0.5;
      } else {
        x = rl_special(xf, kind, 1 + numberof(xf)/2);
      }
      keep = x;
      what = swrite(format="%s k%s %s correlate=%d, %s data, %s kernel with %s",
                    pr1(dx), pr1(dk), mode, correlate, typeof(x), typeof(k),
                    ["Inf", "NaN", "overflow"](kind));
      cv_op = morv_convolver(k, dx, mode=mode, correlate=correlate, along=along);
      cv_x = x;
      msg = rl_run("extern cv_y; cv_y = cv_op(cv_x);");
      t_same, msg, "", what + ": cv(x) completes";
      if (msg == "") {
        t_ok, rl_identical(cv_x, keep), what + ": cv(x) leaves x";
        if (kind < 3) t_ok, noneof(rl_finite(cv_y)), what + ": every output not finite";
      }
      cv_v = x;
      msg = rl_run("extern cv_v; cv_op, cv_v;");
      t_same, msg, "", what + ": cv, v completes";
      if (msg == "" && kind < 3)
        t_ok, noneof(rl_finite(cv_v)), what + ": cv, v: every output not finite";
      t_result, cv_op(xf), cv_oracle(xf, k, mode, correlate, along), cv_tol,
        what + ": finite data after";
      if (cv_traps) t_same, rl_run("extern cv_z; cv_z = cv_big*10.0;"), cv_sigfpe,
                      what + ": the interpreter traps after";
    }
  }
}
/* In the kernel: its spectrum is made when the convolver is, on each
   side; morv_convolve's cache compares a NaN kernel with its copy
   quietly. */
for (kind = 1; kind <= 2; ++kind) {
  for (cx = 0; cx <= 1; ++cx) {
    what = swrite(format="%s kernel with %s", (cx ? "complex" : "double"),
                  ["Inf", "NaN"](kind));
    cv_k = rl_special(t_make((cx ? 6 : 5), [2,3,2], kind), kind, 4);
    msg = rl_run("extern cv_op; cv_op = morv_convolver(cv_k, [2,6,5], mode=\"same\");");
    t_same, msg, "", what + ": morv_convolver completes";
    if (msg != "") continue;
    cv_x = t_make(5, [2,6,5], 3);
    msg = rl_run("extern cv_y; cv_y = cv_op(cv_x);");
    t_same, msg, "", what + ": real data completes";
    if (msg == "") t_ok, noneof(rl_finite(cv_y)), what + ": real data, every output not finite";
    cv_x = t_make(6, [2,6,5], 3);
    msg = rl_run("extern cv_y; cv_y = cv_op(cv_x);");
    t_same, msg, "", what + ": complex data completes";
    if (msg == "") t_ok, noneof(rl_finite(cv_y)), what + ": complex data, every output not finite";
    for (i = 1; i <= 2; ++i) {
      msg = rl_run("extern cv_y; cv_y = morv_convolve(cv_x, cv_k);");
      t_same, msg, "", what + swrite(format=": morv_convolve, call %d", i);
      if (msg == "") t_ok, noneof(rl_finite(cv_y)),
                       what + swrite(format=": morv_convolve, call %d, every output not finite", i);
    }
    if (cv_traps) t_same, rl_run("extern cv_z; cv_z = cv_big*10.0;"), cv_sigfpe,
                    what + ": the interpreter traps after";
  }
}
if (cv_traps) {
  t_same, rl_run("extern cv_y; cv_y = convoln([cv_big, -cv_big, cv_big, 1.0], [1.0, 1.0]);"),
    cv_sigfpe, "Yorick's convoln still traps";
  t_same, rl_run("extern cv_y; cv_y = 1.0/(cv_big - cv_big);"), cv_sigfpe,
    "division by zero still traps";
}
cv_k = cv_op = cv_x = cv_y = cv_v = cv_z = [];
morv_fft_reset;

/* ---- Circular kernels that wrap more than once -------------------------------
   Kept for last: a kernel at least twice as long as the data along a
   dimension adds several of its rows into one row of the period, on
   every dimension, the first included.  Real and complex kernels (each
   side fills the kernel in its own array). */
cv_wrap = _lst(
  _lst([1,3], [1,8]),
  _lst([2,1,2], [2,1,5]),
  _lst([2,3,2], [2,2,5]),
  _lst([2,2,3], [2,5,7]),
  _lst([3,2,3,2], [3,3,4,5]));
for (c = 1; c <= _len(cv_wrap); ++c) {
  one = _car(cv_wrap, c);
  dx = _car(one, 1);
  dk = _car(one, 2);
  for (kt = 5; kt <= 6; ++kt) {
    k = t_make(kt, dk, c);
    x = t_make(5, dx, c + 1);
    for (correlate = 0; correlate <= 1; ++correlate) {
      cv = morv_convolver(k, dx, mode="circular", correlate=correlate);
      t_result, cv(x), cv_oracle(x, k, "circular", correlate), cv_tol,
        swrite(format="%s k%s circular correlate=%d, %s kernel", pr1(dx),
               pr1(dk), correlate, typeof(k));
    }
  }
}

/* The harness frees the transform operators left in globals at exit, not
   convolvers: these are freed here, so that a memory check of the run
   sees only what was really lost. */
cv = cv5 = cv_op = [];
morv_fft_reset;
