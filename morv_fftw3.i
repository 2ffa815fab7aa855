/*
 * morv_fftw3.i --
 *
 * Fast multi-dimensional discrete Fourier transforms for Yorick,
 * computed in double precision by FFTW3.
 *
 * Start with:  help, morv_new
 */

/* The loader shared with morv_fftw3_mpi.i, found beside this file. */
include, strpart(current_include(), 1:strfind("/", current_include(),
                                              back=1)(2)) + "morv_fftw3_load.i", 1;
_morv_fftw3_plug_in, "morv_fftw3";

func morv_fftw3
/* DOCUMENT morv_fftw3
     Fourier transforms of Yorick arrays, computed by FFTW3 in double
     precision.  The central object is the operator made by morv_new and
     applied as op(a), op(a, job) or op, a.
       morv_new            make a transform operator
       morv_fft            fft(x, dir) computed through cached operators
       morv_fft_reset      empty the cache of morv_fft
       morv_dct, morv_dst  cosine and sine transforms, as scipy.fft's
       morv_idct, morv_idst   (real-to-real operators: help, morv_r2r)
       morv_convolver      make a convolution operator that keeps its kernel
       morv_convolve       convolution or correlation, as scipy's fftconvolve
       morv_convol, morv_convoln   Yorick's convol and convoln, by FFTW
       morv_new(size=, window=)    padded inputs and windowed outputs
       morv_resample, morv_shift   Fourier resampling and sub-sample shifts
       morv_shifter        a shift kept with its plans, for many images
       morv_zoom, morv_zoomfft     the DFT at any spacing (zoom transform)
       morv_nufft          non-uniform FFTs (points off the grid)
       morv_indgen         frequency index of each element of a dimension
       morv_freq           frequencies (or their radius) in cycles per unit
       morv_best_dim       smallest fast transform length at least N
       morv_export_wisdom  save what FFTW's planner has learnt to a file
       morv_import_wisdom  load it back
       morv_forget_wisdom  forget it
       morv_version, morv_implementation, morv_threads, morv_config
                           what this build of the package is
       morv_info           what an operator is
     Distributed transforms for mpy: morv_fftw3_mpi.i (morv_mpi_new).
     README.md and the docs/ pages of the package explain the operator
     model, conventions, memory and interrupts, threads and performance
     (start with docs/reference.md).  With the Debian package they are in
     /usr/share/doc/yorick-morv-fftw3/, with the examples; otherwise in
     the source tree.
   SEE ALSO: morv_new, morv_fft, fft.
 */
{
  /* A function, not a bare name: help on an autoloaded name includes the
     file and then asks again by value, which finds only functions. */
  help, morv_fftw3;
}

extern morv_new;
/* DOCUMENT op = morv_new(real=, align=, planning=, dims=, along=, nthreads=,
                         r2r=, center=, timelimit=, verbose=, norm=,
                         size=, window=)
     returns a new Fourier transform operator, computed by FFTW3 in double
     precision, then applied as a function or as a subroutine:
       z = op(a)          forward transform of A
       z = op(a, job)     transform of A selected by JOB
       op, a              replaces variable A by op(a)
       op, a, job         replaces variable A by op(a, job)
     A is an array of any numeric type with up to 10 dimensions.  The
     result is complex, except for the backward transform of a real
     operator (double).  The function form never changes A.  A complex
     operator given a complex variable, op, z, transforms z in its own
     storage, as fft_inplace does, and every name sharing that storage
     sees the transform; every other call makes a new array and leaves
     storage that another name may see (eq_nocopy, &z, save, a view made
     by reshape) as it was.

       JOB       direction   scaling
       0 or []   forward     none          exp(-2i pi j k/n), as fft(a, 1)
       1         backward    none          exp(+2i pi j k/n), as fft(a, -1)
       2         backward    times 1/N
       3         forward     times 1/N     N: elements transformed
     so op(op(a), 2) gives A back.  Frequencies are stored as fft stores
     them (morv_indgen lists them).

     The operator binds one dimension list for life, from DIMS= or from
     its first argument, and makes its plans and workspace on first need.
       REAL=1     real-to-complex forward, complex-to-real backward; the
                  complex array has first length L/2+1 (the first
                  transformed dimension along ALONG).  Default 0.
       ALIGN=1    transforms that make a new array run in place in an
                  aligned workspace (one copy in, one copy out).
       PLANNING=  0 estimate (default), 1 measure, 2 patient,
                  3 exhaustive: the higher, the longer the first call in
                  each direction and the faster the later ones.
       TIMELIMIT= seconds each planning may take (FFTW's time limit),
                  0 to 3.2e7 (a year); the plan found by then is used,
                  which may run several times slower than the unlimited
                  one when the limit cuts the measuring stage short
                  (docs/planning-and-wisdom.md gives the measured ratio).
       VERBOSE=   the planning line on stderr, saying what is planned
                  (kind, dimensions, rigour, threads) and then how long
                  it took: 1 once a planning has run for 2 s, 2 for every
                  planning, 0 never; default 1 in an interactive
                  session, 0 in batch mode.
       DIMS=      [rank, length1, ..., lengthN] of the real-space array.
       ALONG=     the dimensions to transform, by number, in any order;
                  the others are batch dimensions (default: every one).
       CENTER=    1 spectrum, 2 signal, 3 both sides centred, as roll
                  centres them: zero frequency or origin at element
                  n/2+1 of each transformed dimension (a real operator's
                  halved one keeps zero first); 0 neither (default).
       R2R=       "dct1".."dct4", "dst1".."dst4", "dht": a real-to-real
                  operator, one kind or one per dimension (help, morv_r2r).
       NORM=      "backward" (default): the jobs of the table above;
                  "ortho": every job also scales by 1/sqrt(N), so that
                  jobs 0 and 3 are the unitary forward transform, 1 and
                  2 its inverse, and op(op(a), 1) gives A back.  Not with
                  R2R (morv_dct(x, norm="ortho") is the orthonormal
                  cosine transform).
       SIZE=      [rank, length1, ...]: the transform's lengths, longer
                  than the input's (padded with zeros, never written: the
                  zeros are skipped) or shorter (cropped).  The input
                  sits at the start, or with CENTER=2 or 3 its middle on
                  the grid's middle.  Dimensions not along ALONG keep
                  the input's length.
       WINDOW=    [rank, length1, ...]: only this many values of the
                  forward result, around the zero frequency (element
                  w/2+1 is frequency 0 with CENTER=1 or 3, else
                  frequencies -(w/2)..(w-1)/2 in fft's order; a real
                  operator's halved dimension keeps 0..w/2), computed
                  alone.  With SIZE and WINDOW (help text only, no
                  timing):
                    job        takes                gives
                    0, 3       the input (DIMS)     the window (WINDOW)
                    1, 2       the window           the input's lengths
                  The backward jobs transform the window back with
                  zeros outside it and keep the input's place, so
                  op(op(a), 2) gives A back when WINDOW is the whole
                  transform.  psf = abs(op(pupil))^2 with
                  op = morv_new(size=[2,1024,1024], window=[2,128,128],
                                center=3)
                  (docs/padded.md).  Not with R2R.
       NTHREADS=  threads for the transforms, from 1 to 4 times the
                  processors online (at least 64 accepted); 1, the
                  default, computes on one thread.  Worth it from about
                  2^20 elements.
     A keyword whose value is [] counts as absent; the values are integer
     scalars (R2R: strings); the last of a repeated keyword wins (DIMS
     once only).

     Members: op.dims (= op.rdims), op.zdims (complex side), op.real,
     op.align, op.planning, op.nthreads, op.along, op.r2r, op.center,
     op.timelimit, op.plan_time (seconds of the last planning), op.plan
     (FFTW's text of the last plan), op.nevals (completed transforms),
     op.norm ("backward" or "ortho"), op.size and op.window (the
     transform's and the forward result's lengths), op.impl ("fftw3");
     [] for any other
     name.  morv_info, op prints them.

     Inf and NaN propagate into the result, never a floating-point
     error.  Memory is checked before FFTW could run out (a "failed to
     allocate" error).  Ctrl-C stops a long planning; a failed or
     interrupted call changes neither A nor op.nevals.

     Errors a user meets most:
       "bad value for ALIGN keyword" (REAL, PLANNING, NTHREADS, DIMS,
                                      ALONG)           morv_new(align=1.0)
       "unknown keyword"                               morv_new(sizes=8)
       "incompatible dimension list"      op bound to [1,8], op(a) with 9
       "cannot guess real-complex dimension list from backward transform"
                                  morv_new(real=1)(z, 1) without DIMS
       "invalid complex input for forward real-complex transform"
       "bad job"                                       op(a, 4)
       "when called as a subroutine, argument must be a simple variable,
        not a temporary expression"                    op, a+0
       "failed to allocate FFTW workspace", "failed to allocate FFTW plan
        for forward transform" (or backward), "failed to start threads
        for FFTW": not enough memory, nothing changed
     docs/reference.md lists every message; docs/centring.md the centred
     sides; docs/conventions.md the layouts.

     Example:
       x = random(8, 3);
       rop = morv_new(real=1);
       z = rop(x);             complex, dimsof(z) is [2,5,3]
       y = rop(z, 2);          double, equals x up to rounding
   SEE ALSO: morv_fftw3, morv_fft, morv_r2r, morv_convolver, morv_freq,
             morv_indgen, morv_best_dim, morv_export_wisdom, fft.
 */

func morv_fft(x, ljdir, rjdir, setup=, norm=)
/* DOCUMENT morv_fft(x, direction)
            morv_fft(x, ljdir, rjdir)
            morv_fft(x, ..., norm=)
     returns the complex Fourier transform of array X, as Yorick's
     fft(x, direction) or fft(x, ljdir, rjdir) does, computed by FFTW
     through morv_new operators.  The arguments are those of fft:
     DIRECTION 1 transforms every dimension forward (exp(-2i pi j k/n)),
     -1 backward; a list such as [1,0,-1] gives a direction per leading
     dimension (0 leaves a dimension untransformed), and RJDIR a list
     for the trailing dimensions, its last element for the last
     dimension.  Mixed signs are done by transforming the forward and
     the backward dimensions in turn.  The result is unnormalised, as
     fft's, and X may be of any numeric type.  Directions are integers
     (morv_fft(x, 0.5) and morv_fft(x, 1i) are refused, as fft refuses
     them), at most one per dimension in each list.

     NORM= scales as numpy's and scipy's norm= do, each transformed
     dimension of length n by its direction:

       NORM          forward (1)    backward (-1)
       (nil)         1              1              as fft
       "backward"    1              1/n            numpy's default
       "ortho"       1/sqrt(n)      1/sqrt(n)      unitary
       "forward"     1/n            1

     Replacing fft: renaming fft to morv_fft is enough.  fft(x, 1)
     becomes morv_fft(x, 1), fft(x, [0,1]) becomes morv_fft(x, [0,1]),
     fft(x, [], [1]) becomes morv_fft(x, [], [1]); no fft_setup workspace
     is needed, and SETUP= is accepted and ignored.

     The operators are kept in a cache, one per shape and set of
     transformed dimensions; morv_dct and morv_dst share it, and the
     convolution helpers keep their convolvers alike.  A shape's first call runs an operator planned
     by FFTW's estimate (quick to make); its second call plans at the
     rigour MORV_PLANNING (default 1, measure; 0 keeps the estimate),
     within MORV_TIMELIMIT seconds (default 10 for that planning), and
     that operator serves every later call.  Should the second call not
     complete (Ctrl-C during its planning), the estimate operator serves
     from then on.  The cache holds at most MORV_FFT_CACHE operators
     (default 16; the oldest goes first) and morv_fft_reset empties it.
     MORV_VERBOSE (0, 1 or 2, default []) chooses their planning line
     (morv_new's VERBOSE).
     For repeated transforms of one shape, an operator of your own
     (morv_new with ALONG) avoids the cache look-up and can transform a
     variable in place.
   SEE ALSO: morv_new, morv_fft_reset, fft.
 */
{
  dims = dimsof(x);
  if (is_void(dims)) {
    error, "morv_fft: expecting a numeric array, got " + _morv_given(x);
  }
  /* The jobs of the forward and the backward operator, by NORM; "ortho"
     takes orthonormal operators. */
  if (is_void(norm)) {
    jobs = [0, 1];
  } else if (structof(norm) == string && !dimsof(norm)(1) &&
             anyof(norm == ["backward", "ortho", "forward"])) {
    jobs = (norm == "backward" ? [0, 2] : (norm == "forward" ? [3, 1] : [0, 1]));
  } else {
    error, "morv_fft: NORM must be \"backward\", \"ortho\" or \"forward\", got " + _morv_given(norm);
  }
  ortho = !is_void(norm) && norm == "ortho";
  rank = dims(1);
  if (rank < 1) return complex(x);
  dirs = _morv_fft_dirs(rank, ljdir, rjdir);
  plus = where(dirs > 0);
  minus = where(dirs < 0);
  if (numberof(plus) && numberof(minus)) {
    /* The forward result is a temporary: the backward operator
       transforms it in its own storage. */
    return _morv_fft_op(dims, minus, , ortho)(_morv_fft_op(dims, plus, , ortho)(x, jobs(1)),
                                              jobs(2));
  }
  if (numberof(plus)) return _morv_fft_op(dims, plus, , ortho)(x, jobs(1));
  if (numberof(minus)) return _morv_fft_op(dims, minus, , ortho)(x, jobs(2));
  return complex(x);
}

func morv_fft_reset
/* DOCUMENT morv_fft_reset
     frees the operators that morv_fft, morv_dct and morv_dst keep in
     their cache, and the convolvers of morv_convolve, morv_convol and
     morv_convoln.
   SEE ALSO: morv_fft, morv_dct.
 */
{
  extern _morv_fft_cache, _morv_conv_cache;
  _morv_fft_cache = save();
  _morv_conv_cache = save();
}

/* The direction of each of the RANK dimensions, as fft reads LJDIR and
   RJDIR: nothing given means forward on every dimension, a scalar LJDIR
   the same direction on every dimension, lists fill the leading and the
   trailing dimensions. */
func _morv_fft_dirs(rank, ljdir, rjdir)
{
  if (is_void(ljdir) && is_void(rjdir)) return array(1, rank);
  if ((!is_void(ljdir) && !is_integer(ljdir)) ||
      (!is_void(rjdir) && !is_integer(rjdir))) {
    bad = (is_integer(ljdir) || is_void(ljdir)) ? rjdir : ljdir;
    error, "morv_fft: directions must be integers, got " + _morv_given(bad);
  }
  if ((!is_void(rjdir) || dimsof(ljdir)(1)) &&
      (numberof(ljdir) > rank || numberof(rjdir) > rank)) {
    most = pr1(max(numberof(ljdir), numberof(rjdir)));
    error, "morv_fft: more directions (" + most + ") than dimensions (" + pr1(rank) + ")";
  }
  if (!is_void(ljdir) && !dimsof(ljdir)(1)) return array(long(ljdir), rank);
  dirs = array(0, rank);
  if (!is_void(ljdir)) {
    list = where(ljdir);
    if (numberof(list)) dirs(list) = ljdir(list);
  }
  if (!is_void(rjdir)) {
    list = where(rjdir);
    if (numberof(list)) dirs(list - numberof(rjdir) + rank) = rjdir(list);
  }
  return dirs;
}

MORV_FFT_CACHE = 16;
/* MORV_TIMELIMIT, seconds for each planning of the cached operators, and
   MORV_VERBOSE, their planning line, are left to the user: nil
   (undefined) means no limit (10 s for a planning at MORV_PLANNING) and
   the default line. */
MORV_PLANNING = 1;
_morv_fft_cache = save();

/* The cached helpers' planning.  A shape's first call runs an operator
   planned by FFTW's estimate, quick to make; its second call an
   operator planned at MORV_PLANNING, which serves the calls after it.
   Should that call not complete (Ctrl-C during its planning, or an
   error), the estimate operator serves from then on.  A cache entry E
   holds op (the operator served), fallback (the estimate one while the
   planned one has not completed a call) and state (0 first, 1 planned
   operator handed out, 2 settled).  Returns 1 when the caller should
   make the planned operator and hand it to _morv_planned. */
func _morv_replan(e)
{
  if (e.state == 1) {
    if (e.op.nevals) save, e, fallback=[], state=2;
    else save, e, op=e.fallback, fallback=[], state=2;
  }
  return e.state == 0 && MORV_PLANNING > e.op.planning;
}
func _morv_planned(e, op)
{
  save, e, fallback=e.op, op=op, state=1;
}
func _morv_budget(void)
{
  return is_void(MORV_TIMELIMIT) ? 10.0 : MORV_TIMELIMIT;
}

/* The cached operator for dimension list DIMS transforming the
   dimensions ALONG: complex, or real-to-real of kind KIND; orthonormal
   with ORTHO. */
func _morv_fft_op(dims, along, kind, ortho)
{
  extern _morv_fft_cache;
  key = pr1(dims) + pr1(along) + (is_void(kind) ? "" : kind) +
    (ortho ? "ortho" : "");
  norm = (ortho ? "ortho" : []);
  if (_morv_fft_cache(*, key)) {
    e = _morv_fft_cache(noop(key));
    if (_morv_replan(e)) {
      _morv_planned, e, morv_new(dims=dims, along=along, r2r=kind, norm=norm,
                                 planning=MORV_PLANNING, timelimit=_morv_budget(),
                                 verbose=MORV_VERBOSE);
    }
    return e.op;
  }
  op = morv_new(dims=dims, along=along, r2r=kind, timelimit=MORV_TIMELIMIT,
                verbose=MORV_VERBOSE, norm=norm);
  while (_morv_fft_cache(*) >= max(MORV_FFT_CACHE, 1)) {
    _morv_fft_cache = (_morv_fft_cache(*) > 1 ? _morv_fft_cache(2:) : save());
  }
  save, _morv_fft_cache, noop(key), save(op=op, fallback=[], state=0);
  return op;
}

/* The cached real operator (r2c forward, c2r backward) for the real
   dimension list DIMS, planned as _morv_fft_op plans its operators. */
func _morv_rfft_op(dims)
{
  extern _morv_fft_cache;
  key = pr1(dims) + "real";
  if (_morv_fft_cache(*, key)) {
    e = _morv_fft_cache(noop(key));
    if (_morv_replan(e)) {
      _morv_planned, e, morv_new(dims=dims, real=1, planning=MORV_PLANNING,
                                 timelimit=_morv_budget(), verbose=MORV_VERBOSE);
    }
    return e.op;
  }
  op = morv_new(dims=dims, real=1, timelimit=MORV_TIMELIMIT, verbose=MORV_VERBOSE);
  while (_morv_fft_cache(*) >= max(MORV_FFT_CACHE, 1)) {
    _morv_fft_cache = (_morv_fft_cache(*) > 1 ? _morv_fft_cache(2:) : save());
  }
  save, _morv_fft_cache, noop(key), save(op=op, fallback=[], state=0);
  return op;
}

/* Linear indices (from 1) of the hyperplane K of dimension D of an
   array of dimension list ZD. */
func _morv_plane(zd, d, k)
{
  a = b = 1;
  for (i = 1; i < d; ++i) a *= zd(i + 1);
  for (i = d + 1; i <= zd(1); ++i) b *= zd(i + 1);
  return (1 + (k - 1)*a + indgen(0:a - 1) + a*zd(d + 1)*indgen(0:b - 1)(-, ))(*);
}

/* The runs of consecutive target and source positions of the lists T
   and S, one column [t0, t1, s0, s1] each. */
func _morv_blocks(t, s)
{
  n = numberof(t);
  brk = n > 1 ? where((t(dif) != 1) | (s(dif) != 1)) : [];
  lo = numberof(brk) ? _(1, brk + 1) : [1];
  hi = numberof(brk) ? _(brk, n) : [n];
  return transpose([t(lo), t(hi), s(lo), s(hi)]);
}

func morv_resample(x, dims)
/* DOCUMENT y = morv_resample(x, dims)
     returns X resampled to the dimension list DIMS (of X's rank) by the
     Fourier method, as scipy.signal.resample does along each dimension
     whose length changes: the spectrum of X cut to, or padded with zeros
     to, the new length around the zero frequency, transformed back and
     scaled by new/old length, so that a periodic signal whose
     frequencies the shorter length holds is sampled exactly on the new
     grid (sample j of length m at j*n/m of the old spacing).  For an
     even shorter length its Nyquist term is split as scipy splits it:
     padding halves it into -m/2 and +m/2, cutting adds the two terms of
     the longer spectrum.  A real X gives a double result, a complex one
     complex; X may be of any numeric type.  The transforms are
     morv_fft's cached operators (real ones, r2c and c2r, for a real X):
     one transform of X's lengths, one of the new lengths.
       morv_resample(cos(2*pi*indgen(0:7)/8.), [1,16])
     is cos(2*pi*indgen(0:15)/16.) up to rounding.
   SEE ALSO: morv_shift, morv_shifter, morv_fft, morv_new.
 */
{
  d0 = dimsof(x);
  if (is_void(d0) || !(is_integer(x) || is_real(x) || is_complex(x))) {
    error, "morv_resample: expecting a numeric array, got " + _morv_given(x);
  }
  if (!is_integer(dims) || dimsof(dims)(1) != 1 || numberof(dims) != d0(1) + 1 ||
      dims(1) != d0(1) || anyof(dims(2:) < 1)) {
    error, "morv_resample: expecting a dimension list of the input's rank with lengths at least 1, got " + _morv_given(dims);
  }
  cplx = is_complex(x);
  rank = d0(1);
  if (rank == 0 || allof(dims == d0)) return cplx ? complex(x) : double(x);
  /* The whole spectrum (the half one of a real X), the Nyquist planes
     fixed in place, then gathered into the new spectrum: along each
     dimension the frequencies 0 to k/2 and the k-k/2-1 negative ones,
     k the shorter length. */
  /* A real X's spectrum comes scaled by 1/N (job 3), as the result needs. */
  z = cplx ? morv_fft(x, 1) : _morv_rfft_op(d0)(x, 3);
  zd = dimsof(z);
  wd = dims;
  t = s = array(pointer, rank);
  for (d = 1; d <= rank; ++d) {
    n = d0(d + 1);
    m = dims(d + 1);
    k = min(m, n);
    nyq = k/2 + 1;
    if (!cplx && d == 1) {
      /* The halved dimension: c2r takes the Hermitian part of the
         Nyquist plane, so doubling it adds its mirror term. */
      wd(2) = m/2 + 1;
      if (k % 2 == 0 && m != n) z(_morv_plane(zd, 1, nyq)) *= (m < n ? 2.0 : 0.5);
      ti = si = indgen(nyq);
    } else {
      neg = k - nyq;
      ti = si = indgen(nyq);
      if (neg > 0) {
        ti = _(ti, indgen(m - neg + 1:m));
        si = _(si, indgen(n - neg + 1:n));
      }
      if (k % 2 == 0 && m != n) {
        if (m < n) {
          z(_morv_plane(zd, d, nyq)) += z(_morv_plane(zd, d, n - k/2 + 1));
        } else {
          z(_morv_plane(zd, d, nyq)) *= 0.5;
          ti = _(ti, m - k/2 + 1);
          si = _(si, nyq);
        }
      }
    }
    t(d) = &ti;
    s(d) = &si;
  }
  w = array(complex, wd);
  if (rank <= 3) {
    /* Up to 3 blocks of consecutive frequencies along each dimension,
       copied by ranges. */
    b = array(pointer, 3);
    for (d = 1; d <= rank; ++d) b(d) = &_morv_blocks(*t(d), *s(d));
    for (d = rank + 1; d <= 3; ++d) b(d) = &[[1, 1, 1, 1]];
    b1 = *b(1); b2 = *b(2); b3 = *b(3);
    for (i3 = 1; i3 <= dimsof(b3)(3); ++i3) {
      for (i2 = 1; i2 <= dimsof(b2)(3); ++i2) {
        for (i1 = 1; i1 <= dimsof(b1)(3); ++i1) {
          if (rank == 1) {
            w(b1(1, i1):b1(2, i1)) = z(b1(3, i1):b1(4, i1));
          } else if (rank == 2) {
            w(b1(1, i1):b1(2, i1), b2(1, i2):b2(2, i2)) =
              z(b1(3, i1):b1(4, i1), b2(3, i2):b2(4, i2));
          } else {
            w(b1(1, i1):b1(2, i1), b2(1, i2):b2(2, i2), b3(1, i3):b3(2, i3)) =
              z(b1(3, i1):b1(4, i1), b2(3, i2):b2(4, i2), b3(3, i3):b3(4, i3));
          }
        }
      }
    }
  } else {
    /* Higher ranks: linear indices, built one dimension at a time. */
    tl = sl = 0;
    at = as = 1;
    for (d = 1; d <= rank; ++d) {
      shape = array(1, rank + 1);
      shape(1) = rank;
      shape(d + 1) = numberof(*t(d));
      tl = tl + at*reform(*t(d) - 1, shape);
      sl = sl + as*reform(*s(d) - 1, shape);
      at *= wd(d + 1);
      as *= zd(d + 1);
    }
    w(1 + tl) = z(1 + sl);
  }
  z = [];
  if (cplx) return morv_fft(w, -1)*(1.0/numberof(x));
  return _morv_rfft_op(dims)(w, 1);
}

/* The phase ramp of a shift by OFF (one double per dimension) on the
   spectrum of dimension list D0, the half spectrum when REAL, times
   1/N so that the backward transform needs no scaling. */
func _morv_shift_ramp(d0, off, real)
{
  rank = d0(1);
  zd = d0;
  if (real) zd(2) = d0(2)/2 + 1;
  nn = 1;
  for (d = 1; d <= rank; ++d) nn *= d0(d + 1);
  ramp = array(complex(1.0/nn), zd);
  for (d = 1; d <= rank; ++d) {
    n = d0(d + 1);
    k = double(morv_indgen(n));
    p = exp(-2i*pi*k*off(d)/n);
    if (n % 2 == 0) p(n/2 + 1) = cos(pi*off(d));
    if (real && d == 1) p = p(1:zd(2));
    shape = array(1, rank + 1);
    shape(1) = rank;
    shape(d + 1) = zd(d + 1);
    ramp *= reform(p, shape);
  }
  return ramp;
}

func _morv_shift_offsets(name, offsets, rank)
{
  if (!(is_integer(offsets) || is_real(offsets)) ||
      (dimsof(offsets)(1) != 0 && (dimsof(offsets)(1) != 1 || numberof(offsets) != rank))) {
    error, name + ": expecting one real offset per dimension or a scalar, got " + _morv_given(offsets);
  }
  return double(offsets) + array(0.0, rank);
}

func morv_shift(x, offsets)
/* DOCUMENT y = morv_shift(x, offsets)
         or sh = morv_shifter(dims, offsets, real=)   then   y = sh(x)
     returns X shifted by OFFSETS elements along its dimensions (one real
     per dimension, or a scalar for every one), by a phase ramp on its
     spectrum: y(t) = x(t - offset) for the band-limited periodic signal
     that X samples, so that an integer offset gives roll(x, offsets).
     The Nyquist term of an even length is multiplied by cos(pi*offset),
     the mean of its two ramps, so that a real X gives a real (double)
     result; a complex X gives a complex one.  The transforms are
     morv_fft's cached operators (real ones, r2c and c2r, for a real X);
     the last call's ramp is kept for the next call of the same shape
     and offsets.
       morv_shift([0.,1,0,0], 1)
     is [0.,0,1,0] up to rounding.

     morv_shifter makes the operator form, for many arrays of one
     dimension list DIMS shifted by the same OFFSETS: a closure whose
     data (sh.data) holds an operator made by morv_new with planning=1
     (sh.data.op: real, r2c and c2r, unless real=0) and the ramp
     (sh.data.ramp, scaled by 1/N), both made once.  sh(x) gives what
     morv_shift(x, offsets) gives, to rounding, for an array X of
     dimension list DIMS of any numeric type; with real=0 the operator
     is complex and takes a complex X too (a real X still gives a real
     result).
       sh = morv_shifter([2,1024,1024], [0.3,-2.7]);
       for (i = 1; i <= n; ++i) y(,,i) = sh(x(,,i));
   SEE ALSO: morv_resample, morv_fft, morv_new, roll, closure.
 */
{
  d0 = dimsof(x);
  if (is_void(d0) || !(is_integer(x) || is_real(x) || is_complex(x))) {
    error, "morv_shift: expecting a numeric array, got " + _morv_given(x);
  }
  rank = d0(1);
  off = _morv_shift_offsets("morv_shift", offsets, rank);
  if (rank == 0) return is_complex(x) ? complex(x) : double(x);
  real = !is_complex(x);
  /* The last call's ramp serves again for the same shape and offsets. */
  e = _morv_shift_last;
  if (!e(*) || e.real != real || numberof(e.d0) != numberof(d0) ||
      anyof(e.d0 != d0) || anyof(e.off != off)) {
    ramp = _morv_shift_ramp(d0, off, real);
    e = _morv_shift_last = save(d0=d0, off=off, real=real, ramp=ramp);
    ramp = [];
  }
  if (!real) return morv_fft(morv_fft(x, 1)*e.ramp, -1);
  op = _morv_rfft_op(d0);
  return op(op(x)*e.ramp, 1);
}
_morv_shift_last = save();

func morv_shifter(dims, offsets, real=)
/* DOCUMENT sh = morv_shifter(dims, offsets, real=)
     the operator form of morv_shift: y = sh(x) shifts an array X of
     dimension list DIMS by OFFSETS, with a planned operator and a ramp
     kept in the closure SH.
   SEE ALSO: morv_shift.
 */
{
  if (!is_integer(dims) || dimsof(dims)(1) != 1 || numberof(dims) < 2 ||
      dims(1) != numberof(dims) - 1 || anyof(dims(2:) < 1)) {
    error, "morv_shifter: expecting a dimension list of rank at least 1 with lengths at least 1, got " + _morv_given(dims);
  }
  off = _morv_shift_offsets("morv_shifter", offsets, dims(1));
  real = is_void(real) ? 1 : (real ? 1 : 0);
  op = morv_new(dims=dims, real=real, planning=1);
  return closure(_morv_shift_apply, save(op=op, ramp=_morv_shift_ramp(dims, off, real),
                                         dims=dims, offsets=off, real=real));
}

func _morv_shift_apply(s, x)
{
  if (!(is_integer(x) || is_real(x) || is_complex(x)) || numberof(dimsof(x)) != numberof(s.dims) ||
      anyof(dimsof(x) != s.dims)) {
    error, "morv_shifter: expecting a numeric array of dimension list " + pr1(s.dims) +
      ", got " + (is_numerical(x) ? "dimension list " + pr1(dimsof(x)) : _morv_given(x));
  }
  if (s.real && is_complex(x)) {
    error, "morv_shifter: expecting a real array for a real shifter (real=0 for a complex one), got a complex array";
  }
  op = s.op;
  y = op(op(x)*s.ramp, 1);
  return (s.real || is_complex(x)) ? y : double(y);
}

func morv_r2r
/* DOCUMENT op = morv_new(r2r=kind, ...)
     real-to-real operators: discrete cosine, sine and Hartley
     transforms, computed by FFTW's r2r plans.  KIND is one name for
     every transformed dimension, or a list with one name per
     transformed dimension: in the order of ALONG as given, else of the
     dimensions.  Input and result are double arrays of one shape; any
     integer or real input is converted, complex input is refused.

       KIND    job 0 (forward)        job 1 (inverse)  N, length n
       "dct1"  DCT-I   (REDFT00)      dct1             2(n-1), n >= 2
       "dct2"  DCT-II  (REDFT10)      dct3             2n
       "dct3"  DCT-III (REDFT01)      dct2             2n
       "dct4"  DCT-IV  (REDFT11)      dct4             2n
       "dst1"  DST-I   (RODFT00)      dst1             2(n+1)
       "dst2"  DST-II  (RODFT10)      dst3             2n
       "dst3"  DST-III (RODFT01)      dst2             2n
       "dst4"  DST-IV  (RODFT11)      dst4             2n
       "dht"   Hartley                dht              n
     The transforms are unnormalised, as FFTW's and scipy's: dct2 is
     y(k) = 2 sum_j x(j) cos(pi k (2j+1)/(2n)).  Jobs 2 and 3 scale the
     inverse and the forward kind by 1/N, the product of N over the
     transformed dimensions, so op(op(x), 2) gives x back.  "dht" on
     several dimensions is the product of 1-D Hartley transforms.
     op, x transforms a double variable x in its own storage when no
     other name shares it, and otherwise gives x a new array.
     Members: op.r2r lists the kinds by rising dimension number (as
     op.along), op.real is 0, op.zdims equals op.dims.
     Errors: "bad value for R2R keyword", "unknown kind in R2R keyword",
       "REAL and R2R keywords exclude each other", "number of R2R kinds
       differs from the number of transformed dimensions", "dct1 needs a
       length of at least 2", "invalid complex input for real-to-real
       transform".
   SEE ALSO: morv_new, morv_dct, morv_dst, morv_best_dim.
 */
{
  /* A function so that help finds it when autoloaded (see morv_fftw3). */
  help, morv_r2r;
}

func morv_dct(x, type, along, norm=)
/* DOCUMENT morv_dct(x, type, along, norm=)
            morv_idct(x, type, along, norm=)
            morv_dst(x, type, along, norm=)
            morv_idst(x, type, along, norm=)
     return the discrete cosine (dct) or sine (dst) transform of X, or
     its inverse (idct, idst), as scipy.fft's functions of those names
     do, computed by FFTW through cached morv_new(r2r=) operators.
     TYPE is 1 to 4 (default 2); ALONG lists the dimensions to
     transform (default: every one).  X is an integer or real array;
     the result is a double array of its shape.
       NORM=        forward          inverse
       "backward"   unscaled         scaled by 1/N   (default)
       "ortho"      orthonormal      orthonormal
       "forward"    scaled by 1/N    unscaled
     N is the product over the transformed dimensions of the logical
     length of each (help, morv_r2r).  With "ortho" the transform of
     every type is an orthogonal matrix (types 1 to 3 weight their first
     or last elements by sqrt(2) or 1/sqrt(2): the dct on the first, the
     dst of types 2 and 3 on the last), and the inverse of type 2 is
     type 3.  Debian's scipy 1.10 weights the first element of its
     orthonormal dst of types 2 and 3, which is then not orthogonal:
     those two differ from it on their first and last elements
     (docs/real-to-real.md).  The operators share morv_fft's cache.
     Errors (each ends with the value given, "got ..."):
       "morv_dct: TYPE must be 1, 2, 3 or 4, got 5"    morv_dct([1.0, 2.0], 5)
       "morv_dct: NORM must be \"backward\", \"ortho\" or \"forward\", got ..."
       "morv_dct: ALONG must be dimension numbers from 1 to 1, got 2"
                                                 morv_dct([1.0, 2.0], 2, 2)
       "morv_dct: expecting an integer or real array, got ..."
                                                 morv_dct([1i, 2i])
   SEE ALSO: morv_r2r, morv_new, morv_fft, morv_fft_reset.
 */
{
  return _morv_r2r(x, "dct", type, along, norm, 0);
}

func morv_idct(x, type, along, norm=)
/* DOCUMENT morv_idct(x, type, along, norm=)
     the inverse of morv_dct(x, type, along, norm=).
   SEE ALSO: morv_dct.
 */
{
  return _morv_r2r(x, "dct", type, along, norm, 1);
}

func morv_dst(x, type, along, norm=)
/* DOCUMENT morv_dst(x, type, along, norm=)
     the discrete sine transform of X, as morv_dct gives the cosine one.
   SEE ALSO: morv_dct.
 */
{
  return _morv_r2r(x, "dst", type, along, norm, 0);
}

func morv_idst(x, type, along, norm=)
/* DOCUMENT morv_idst(x, type, along, norm=)
     the inverse of morv_dst(x, type, along, norm=).
   SEE ALSO: morv_dct.
 */
{
  return _morv_r2r(x, "dst", type, along, norm, 1);
}

/* FAMILY "dct" or "dst" of TYPE along ALONG, forward or INVERSE, with
   scipy's NORM.  With "ortho" the inverse is the forward transform of
   the inverse type, both orthonormal. */
func _morv_r2r(x, family, type, along, norm, inverse)
{
  name = "morv_" + (inverse ? "i" : "") + family;
  dims = dimsof(x);
  if (is_void(dims) || structof(x) == complex || structof(x) == string ||
      structof(x) == pointer) {
    error, name + ": expecting an integer or real array, got " + _morv_given(x);
  }
  if (is_void(type)) type = 2;
  if (!is_integer(type) || dimsof(type)(1) || type < 1 || type > 4) {
    error, name + ": TYPE must be 1, 2, 3 or 4, got " + _morv_given(type);
  }
  if (is_void(norm)) norm = "backward";
  if (structof(norm) != string || dimsof(norm)(1) ||
      noneof(norm == ["backward", "ortho", "forward"])) {
    error, name + ": NORM must be \"backward\", \"ortho\" or \"forward\", got " + _morv_given(norm);
  }
  rank = dims(1);
  if (rank < 1) return double(x);
  if (is_void(along)) along = indgen(rank);
  if (!is_integer(along) || dimsof(along)(1) > 1 || anyof(along < 1) ||
      anyof(along > rank)) {
    error, name + ": ALONG must be dimension numbers from 1 to " + pr1(rank) + ", got " + _morv_given(along);
  }
  if (norm == "ortho") {
    if (inverse) type = [1, 3, 2, 4](type);
    inverse = 0;
  }
  op = _morv_fft_op(dims, along, family + swrite(format="%d", type));
  if (norm != "ortho") {
    /* backward: forward unscaled, inverse by 1/N; forward: the other way. */
    job = (norm == "backward") ? [0, 2](inverse + 1) : [3, 1](inverse + 1);
    return op(x, job);
  }
  /* Orthonormal: weights on the first or last elements before and after
     the unscaled transform, and 1/sqrt(N) overall. */
  pre = post = 1.0;
  if (family == "dct") {
    if (type == 1) pre = post = [1, 1];
    else if (type == 2) post = [1, 0];
    else if (type == 3) pre = [1, 0];
  } else {
    if (type == 2) post = [0, 1];
    else if (type == 3) pre = [0, 1];
  }
  y = double(x);
  s = 1.0;
  for (i = 1; i <= numberof(along); ++i) {
    d = along(i);
    n = dims(d + 1);
    s *= (family == "dct" && type == 1) ? 2*(n - 1) : 2*(family == "dst" &&
                                                          type == 1 ? n + 1 : n);
    if (numberof(pre) == 2) y *= _morv_r2r_edges(dims, d, pre, sqrt(2.0));
  }
  y = op(y);
  for (i = 1; i <= numberof(along) && numberof(post) == 2; ++i) {
    y *= _morv_r2r_edges(dims, along(i), post, sqrt(0.5));
  }
  return y * (1.0/sqrt(s));
}

/* Weights along dimension D of an array of dimension list DIMS: F on the
   first element if EDGES(1), on the last if EDGES(2), 1 elsewhere;
   shaped to broadcast against the array. */
func _morv_r2r_edges(dims, d, edges, f)
{
  n = dims(d + 1);
  w = array(1.0, n);
  if (edges(1)) w(1) *= f;
  if (edges(2)) w(n) *= f;
  shape = array(1, d + 1);
  shape(1) = d;
  shape(d + 1) = n;
  b = array(0.0, shape);
  b(*) = w;
  return b;
}

extern morv_convolver;
/* DOCUMENT cv = morv_convolver(k, dims, mode=, correlate=, along=,
                                planning=, nthreads=, timelimit=, verbose=)
     returns a convolution operator for data of dimension list DIMS
     (as dimsof gives it) and the kernel K, applied as
       y = cv(x)     the convolution of X with K
       cv, x         replaces variable X by cv(x)
     The convolver keeps the kernel's spectrum and the plans of a padded
     transform, so each call costs one forward and one backward
     transform and a product.  Real X with a real K runs through
     real-complex transforms and gives a double result; complex X or K
     through complex ones and gives a complex result.  X and K may be of
     any numeric type.

       MODE=        result length per dimension (na data, nb kernel)
       "full"       na+nb-1, every overlap (default; as convol)
       "same"       na, centred as convoln centres it: element i is
                    full element i+(nb+1)/2-1
       "valid"      na-nb+1, where K lies wholly inside X (nb <= na)
       "circular"   na, periodic: no padding, X wraps around, centred
                    as "same"
     CORRELATE=1 computes the correlation instead: the convolution with
     the conjugate of K reversed, as scipy.signal.correlate.
     ALONG= lists the dimensions of X to convolve; the kernel's first
     dimension goes with the lowest of them, and so on; the others are
     batch dimensions (a stack of images, one kernel for every slice).
     Without ALONG the kernel's dimensions go with the first ones of X,
     and missing ones count as length 1.  PLANNING=, NTHREADS=,
     TIMELIMIT= and VERBOSE= as for morv_new.
     cv, x writes into the storage of x when no other name shares it
     and the result has its type and shape ("same", "circular"); else x
     receives a new array and a shared one is left as it was.

     Members: cv.mode, cv.correlate, cv.dims (data), cv.kdims (kernel as
     given), cv.pdims (padded lengths), cv.odims (result), cv.along,
     cv.real (1 for a real kernel), cv.planning, cv.nthreads, cv.nevals.
     Inf and NaN propagate into the result, never a floating-point
     error.
     Errors: "kernel of higher rank than the data", "kernel larger than
       the data in valid mode", "bad value for MODE keyword" (CORRELATE,
       ALONG, PLANNING, NTHREADS), "bad dimension list for
       morv_convolver", "morv_convolver takes a kernel and a dimension
       list", "incompatible dimension list" (cv(x) with another shape),
       "invalid non-numerical data type".
     Example:
       psf = exp(-0.5*((indgen(9) - 5)^2 + (indgen(9)(-,) - 5)^2)/4.0);
       cv = morv_convolver(psf/sum(psf), [2, 512, 512], mode="same");
       blurred = cv(image);
   SEE ALSO: morv_convolve, morv_convol, morv_convoln, morv_new.
 */

func morv_convolve(x, k, mode=, correlate=, along=)
/* DOCUMENT morv_convolve(x, k, mode=, correlate=, along=)
     returns the convolution (or, with CORRELATE=1, the correlation) of
     X with the kernel K, as scipy.signal.fftconvolve(x, k, mode) does,
     through a morv_convolver kept in a cache: repeated calls with one
     kernel and one data shape plan once.  MODE= is "full" (default),
     "same", "valid" or "circular"; ALONG= the dimensions of X to
     convolve (help, morv_convolver).
   SEE ALSO: morv_convolver, morv_convoln, morv_fft_reset.
 */
{
  return _morv_conv_op(k, dimsof(x), mode, correlate, along)(x);
}

func morv_convol(a, b, n0=, n1=)
/* DOCUMENT morv_convol(a, b, n0=, n1=)
     Yorick's convol(a, b, n0=, n1=), computed by FFTW through a cached
     morv_convolver: the convolution of vector A with vector B, a double
     vector of length na+nb-1, or its elements N0 to N1.  Same results,
     to rounding, and same result shapes; a complex A or B gives the real
     part, as convol does.  Elements past na+nb-1, up to convol's padded
     length fft_good(na+nb-1), are 0 as convol gives them; what convol
     refuses (a section past that length, an array of rank 2 or more) is
     refused.
     Errors: "morv_convol: A and B must be vectors, got ... and ...
             (morv_convoln takes arrays)",
             "morv_convol: A and B must not be empty".
   SEE ALSO: convol, morv_convoln, morv_convolver.
 */
{
  /* convol copies A and B into vectors: an array whose dimensions after
     the first are all 1 goes in, any other is not conformable. */
  if (numberof(a) != _morv_vector_length(a) ||
      numberof(b) != _morv_vector_length(b)) {
    error, "morv_convol: A and B must be vectors, got " + _morv_given(a) + " and " + _morv_given(b) + " (morv_convoln takes arrays)";
  }
  na = numberof(a);
  nb = numberof(b);
  if (!na || !nb) error, "morv_convol: A and B must not be empty";
  nc = na + nb - 1;
  c = double(_morv_conv_op(b(*), [1, na], "full")(a(*)));
  if (is_void(n0) && is_void(n1)) return c;
  if (is_void(n0)) n0 = 1;
  if (is_void(n1)) n1 = nc;
  if (dimsof(n0)(1) || dimsof(n1)(1))
    error, "morv_convol: N0 and N1 must be scalar integers";
  _morv_section, "morv_convol", n0, n1, nc;
  if (n0 >= 1 && n0 <= n1 && n1 <= nc) return c(n0:n1);
  /* Past the full result, convol reads its zero padding. */
  p = array(0.0, fft_good(nc));
  p(1:nc) = c;
  return p(n0:n1);
}

/* What X is, in a few words for a message, as the compiled builtins
   write it: the value of a scalar number or string, a short list, else
   its type and element count. */
func _morv_given(x)
{
  t = typeof(x);
  if (is_void(x)) return "nil";
  if (!is_array(x)) return (t == "oxy_object" ? "an object" : "a " + t);
  if (t == "struct_instance" || t == "pointer") return "a " + t;
  d = dimsof(x);
  n = numberof(x);
  num = is_integer(x) || is_real(x);
  if (!d(1)) {
    if (t == "string") return "\"" + x + "\"";
    if (is_complex(x)) return swrite(format="%g%+gi", x.re, x.im);
    return is_integer(x) ? swrite(format="%d", long(x)) : swrite(format="%g", x);
  }
  if (d(1) == 1 && n <= 8 && (num || t == "string")) {
    if (t == "string") w = "\"" + x + "\"";
    else if (is_integer(x)) w = swrite(format="%d", long(x));
    else w = swrite(format="%g", x);
    s = "[" + w(1);
    for (i = 2; i <= n; ++i) s += "," + w(i);
    return s + "]";
  }
  return swrite(format="%s %s array of %d element%s",
                (t == "int" ? "an" : "a"), t, n, (n == 1 ? "" : "s"));
}

func _morv_vector_length(x)
{
  if (is_void(x)) return 0;
  d = dimsof(x);
  return d(1) ? d(2) : numberof(x);
}

func morv_convoln(a, b, n0=, n1=, zc=)
/* DOCUMENT morv_convoln(a, b, n0=, n1=, zc=)
     Yorick's convoln(a, b, n0=, n1=, zc=), computed by FFTW through a
     cached morv_convolver: the convolution of array A with array B
     along each dimension, of the size of A and centred as the kernel's
     centre (1+nb)/2 falls, or the section N0 to N1 of the full
     convolution (vectors with one element per dimension); ZC=1 gives
     the zone-centred result of length na-1 for an even nb.  Same
     results, to rounding, and result shapes as convoln; the result is
     double (the real part for complex input, as convoln).  A section
     that reaches past the full result reads convoln's zero padding (to
     fft_good(na+nb-1) along each dimension) and, past that, the next
     row, exactly as convoln indexes it; what convoln refuses is
     refused.
     Errors: "a and b must have same numberof of dimensions",
             "n0=, n1= keywords must have length = number of dimensions",
             "morv_convoln: N0 and N1 must be integers",
             "morv_convoln: section too large (N0 = [...], N1 = [...])"
   SEE ALSO: convoln, morv_convol, morv_convolver.
 */
{
  da = dimsof(a);
  db = dimsof(b);
  nd = db(1);
  if (da(1) != nd) error, "a and b must have same numberof of dimensions";
  if (is_void(n0) && is_void(n1) && !zc) {
    return double(_morv_conv_op(b, da, "same")(a));
  }
  na = da(2:);
  nb = db(2:);
  if (is_void(n0)) n0 = (1 + nb)/2;
  if (is_void(n1)) n1 = na + n0 - 1;
  if (numberof(n0) != nd || numberof(n1) != nd)
    error, "n0=, n1= keywords must have length = number of dimensions";
  if (zc) n0 += (1 + nb)%2;
  nc = na + nb - 1;
  c = _morv_conv_op(b, da, "full")(a);
  /* Inside the full result, its own strides; past it, the padded array
     convoln indexes, of fft_good(nc) along each dimension. */
  inside = allof(n0 >= 1) && allof(n0 <= n1) && allof(n1 <= nc);
  nt = nc;
  if (!inside) for (i = 1; i <= nd; ++i) nt(i) = fft_good(nc(i));
  _morv_section, "morv_convoln", n0, n1, nt;
  if (!inside) {
    p = array(structof(c), _(nd, nt));
    ip = indgen(0:nc(nd)-1);
    for (i = nd - 1; i >= 1; --i) ip = nt(i)*ip(-, ..) + indgen(0:nc(i)-1);
    p(ip + 1) = c;
    eq_nocopy, c, p;
    p = ip = [];
  }
  /* The section by a list of indices, as convoln takes it. */
  ia = indgen(n0(nd)-1:n1(nd)-1);
  for (i = nd - 1; i >= 1; --i) ia = nt(i)*ia(-, ..) + indgen(n0(i)-1:n1(i)-1);
  return double(c(ia + 1));
}

/* The cached convolver of kernel K for data of dimension list DIMS: one
   entry per kernel type and shape, data shape, mode, correlation and
   ALONG, kept while the kernel's values stay the same. */
_morv_conv_cache = save();
func _morv_conv_op(k, dims, mode, correlate, along)
{
  extern _morv_conv_cache;
  if (is_void(mode)) mode = "full";
  key = typeof(k) + pr1(dimsof(k)) + pr1(dims) + pr1(mode) + pr1(correlate) +
    pr1(along);
  if (_morv_conv_cache(*, key)) {
    e = _morv_conv_cache(noop(key));
    if (allof(e.k == k)) {
      if (_morv_replan(e)) {
        _morv_planned, e, morv_convolver(k, dims, mode=mode, correlate=correlate,
                                         along=along, planning=MORV_PLANNING,
                                         timelimit=_morv_budget(),
                                         verbose=MORV_VERBOSE);
      }
      return e.op;
    }
  }
  cv = morv_convolver(k, dims, mode=mode, correlate=correlate, along=along,
                      timelimit=MORV_TIMELIMIT, verbose=MORV_VERBOSE);
  /* A copy of the kernel: a name the caller keeps could change it. */
  kc = k;
  if (!_morv_conv_cache(*, key)) {
    while (_morv_conv_cache(*) >= max(MORV_FFT_CACHE, 1)) {
      _morv_conv_cache = (_morv_conv_cache(*) > 1 ? _morv_conv_cache(2:) : save());
    }
  }
  save, _morv_conv_cache, noop(key), save(k=kc, op=cv, fallback=[], state=0);
  return cv;
}

extern morv_nufft;
/* DOCUMENT nop = morv_nufft(type, dims, x=, y=, z=, s=, t=, u=, tol=, sign=,
                             modeord=, upsample=, nthreads=, planning=)
     returns a non-uniform FFT operator of TYPE 1, 2 or 3 in 1, 2 or 3
     dimensions, applied as
       r = nop(c)       the transform
       r = nop(c, 1)    its adjoint (type 1 <-> type 2, opposite sign)
     With points x(j) (and y(j), z(j)), mode numbers k (and l, m), SIGN
     -1 (default) or +1, and k.x = k*x(j) + l*y(j) + m*z(j):
       type 1  points to modes   f(k) = sum_j c(j) exp(sign i k.x(j))
       type 2  modes to points   c(j) = sum_k f(k) exp(sign i k.x(j))
       type 3  points to points  f(k) = sum_j c(j) exp(sign i s(k).x(j))
     Types 1 and 2: DIMS = [d, n1, ..., nd] the mode counts; modes from
     -n/2 to (n-1)/2 per dimension, zero mode at element n/2+1 (as
     morv_new's center=1), or in fft's order with MODEORD=1.  Points in
     radians, on [-pi, pi); others fold periodically (x + 2 pi is x).
     Type 3: DIMS = d; points X, Y, Z and target frequencies S, T, U
     (keywords S=, T=, U=) of any finite real values.
     Points are given as keywords, one real vector per dimension, or
     later (or replaced, keeping the plans of types 1 and 2) by
       morv_nufft_points, nop, x, y, z     (type 3: then s, t, u)
     C may be real or complex, of dimensions [npoints] (modes: n1 x ..
     x nd), followed by any trailing dimensions: each trailing slice is
     one more vector, through the same plan.  The result is complex.
     TOL= the relative l2 error asked for, 1e-15 to below 1 (default
     1e-6): the kernel exp(beta*(sqrt(1 - z^2) - 1)) has a width of
     w = ceil(log10(2/tol)) + 1 grid points (the digits of tol/2, plus
     one; at most 16) and beta = 2.30*w, on a fine grid UPSAMPLE= times
     the modes (1.25 to 3, default 2; other values widen w by
     sqrt(0.5/(1 - 1/upsample))).  NTHREADS= and PLANNING=
     as for morv_new (planning of the fine grid's FFT).
     Members: nop.type, nop.dims, nop.npoints, nop.ntargets (type 3),
     nop.tol, nop.width (w), nop.beta, nop.upsample, nop.sign,
     nop.modeord, nop.nthreads, nop.planning, nop.nf (fine grid
     [d, nf1, ...]), nop.nevals, nop.times (seconds of the last call:
     spreading and interpolation, FFT, the rest).
     Errors: "bad value for TOL keyword: expecting a number from 1e-15
       to below 1, got 1e-16" (SIGN, UPSAMPLE, MODEORD), "morv_nufft: bad
       type: ...", "morv_nufft: bad dims: ...", "morv nufft operator:
       expecting strengths of leading dimensions [1,100], got [1,99]".
     docs/nufft.md gives the method, its accuracy and its speed.
     Example:
       x = 2*pi*(random(200) - 0.5);  c = random(200);
       nop = morv_nufft(1, [1, 32], x=x, tol=1e-9);
       f = nop(c);        f(17) is sum(c), the zero mode
   SEE ALSO: morv_nufft_points, morv_new.
 */

extern morv_nufft_points;
/* DOCUMENT morv_nufft_points, nop, x
            morv_nufft_points, nop, x, y, z
            morv_nufft_points, nop, x, y, s, t     (type 3)
     sets or replaces the points of the morv_nufft operator NOP: one
     real vector per dimension (type 3: the points, then the target
     frequencies).  A type 1 or 2 keeps its fine grid and FFT plans; a
     type 3 makes its grids anew, since their sizes follow from the
     spread of the points and targets.
   SEE ALSO: morv_nufft.
 */

extern morv_zoom;
/* DOCUMENT zop = morv_zoom(dims_in, dims_out, step=, offset=, center=,
                            along=, method=, nthreads=, planning=)
     returns a zoom operator: the discrete Fourier transform of an array
     of dimension list DIMS_IN at the DIMS_OUT frequencies of each
     transformed dimension, spaced by STEP bins of the plain DFT (any
     positive real: 1 is the DFT's spacing, 0.25 four times finer, 2.5
     coarser), around the zero frequency or OFFSET bins.  Applied as
       y = zop(x)         forward, exp(-2i pi f t/n)
       y = zop(x, job)    JOB 0 forward, 1 backward exp(+2i pi f t/n),
                          2 backward and 3 forward times 1/N
       zop, x             replaces X by zop(x) (DIMS_OUT == DIMS_IN)
     Along a transformed dimension of input length n and output length
     m, output element k+1 (k from 0) holds frequency f = c*STEP + OFFSET
     (in bins: cycles per n samples) and input element j+1 time t = j - j0:

       CENTER=   output element k+1 (c)           input (j0)
       1         k - m/2: m/2+1 is f=OFFSET       0 (default)
       3         k - m/2                          n/2: origin at n/2+1
       0         FFT order: 1 is f=OFFSET         0
       2         FFT order                        n/2
     (FFT order rolls the centred list back: c = (k+m/2)%m - m/2, so an
     even m puts -m/2 at element m/2+1.)  With STEP=1, OFFSET=0 and
     DIMS_OUT == DIMS_IN, zop(x, job) is morv_new(center=CENTER)(x, job)
     and, with CENTER=0, fft(x, 1) for job 0.  N is the product of the
     transformed input lengths.
     DIMS_IN and DIMS_OUT are [rank, len1, ...] of the same rank, 1 to
     10; ALONG= the dimensions transformed (default every one), whose
     output lengths may differ from the input ones; the others must
     agree.  STEP= (default 1) and OFFSET= (default 0) are one real or
     one per transformed dimension, by rising dimension number.  X may
     be of any numeric type, real or complex; the result is complex.
     METHOD= "auto" (default), "mft" or "czt": each dimension by the
     matrix Fourier transform (a matrix product with an m x n matrix
     the operator keeps, OpenBLAS's zgemm when it can be loaded) or by
     Bluestein's chirp-z on FFTW (a convolution of length
     morv_best_dim(n+m-1)); "auto" takes per dimension the cheaper by a
     cost model timed on this package.  The result agrees with the
     direct sum within 1e-15 to 1e-14 of its largest element, whatever
     the step: every phase is reduced modulo one turn in integer
     arithmetic before its sine and cosine.  NTHREADS= (products split
     over the package's threads, FFTW's transforms on them) and
     PLANNING= (of the chirp-z's FFTW plans) as for morv_new.
     Members: zop.dims, zop.dims_out, zop.step, zop.offset, zop.along
     (the transformed dimensions), zop.method ("mft" or "czt" for each),
     zop.czt_len (the chirp-z's FFT lengths, 0 for "mft"), zop.center,
     zop.planning, zop.nthreads, zop.blas ("openblas" or "loops"),
     zop.plan_time, zop.nevals.
     Errors:
       "bad value for STEP keyword: expecting positive finite reals, ...,
        got 0"                            morv_zoom([1,8], [1,8], step=0)
       "morv_zoom: bad output dimension list: expecting [rank, len1, ...],
        rank 1 to 10, lengths >= 1, got [1,0]"
       "bad value for METHOD keyword: expecting \"auto\", \"mft\" or
        \"czt\", got \"fft\""
       "zoom operator: expecting input dimensions [1,8], got [1,9]"
       "morv_zoom: dimension 2 is not transformed: expecting output
        length 5, got 6"
     Example (a PSF sampled at 0.37 of the DFT's spacing):
       zop = morv_zoom([2,512,512], [2,256,256], step=0.37);
       psf = abs(zop(pupil))^2;
   SEE ALSO: morv_zoomfft, morv_new, morv_freq, fft.
 */

func morv_zoomfft(x, dims_out, step=, offset=, center=, along=, method=)
/* DOCUMENT y = morv_zoomfft(x, dims_out, step=, offset=, center=,
                             along=, method=)
     returns the zoomed transform of X, morv_zoom(dimsof(x), dims_out,
     ...)(x), through operators kept in a cache (MORV_FFT_CACHE entries,
     the oldest dropped first), so that repeated calls of one shape and
     one set of keywords make their matrices and plans once.  DIMS_OUT
     is a dimension list, or one length for every transformed
     dimension.  morv_zoom_reset empties the cache.
     Example: y = morv_zoomfft(random(64), 200, step=0.1);
   SEE ALSO: morv_zoom, morv_zoom_reset, morv_fft.
 */
{
  dims = dimsof(x);
  if (is_integer(dims_out) && !dimsof(dims_out)(1) && dims(1)) {
    n = dims_out;
    dims_out = dims;
    if (is_void(along)) dims_out(2:) = n;
    else dims_out(along + 1) = n;
  }
  return _morv_zoom_op(dims, dims_out, step, offset, center, along, method)(x);
}

func morv_zoom_reset
/* DOCUMENT morv_zoom_reset
     frees the zoom operators that morv_zoomfft keeps in its cache.
   SEE ALSO: morv_zoomfft.
 */
{
  extern _morv_zoom_cache;
  _morv_zoom_cache = save();
}

_morv_zoom_cache = save();
func _morv_zoom_key(v)
{
  if (!is_real(v) && !is_integer(v)) return pr1(v);
  k = "";
  for (i = 1; i <= numberof(v); ++i) k += swrite(format="%.17g,", double(v(i)));
  return k;
}
func _morv_zoom_op(dims, dims_out, step, offset, center, along, method)
{
  extern _morv_zoom_cache;
  /* Steps and offsets in full: pr1 keeps six digits. */
  key = pr1(dims) + pr1(dims_out) + _morv_zoom_key(step) + "/" +
    _morv_zoom_key(offset) + pr1(center) + pr1(along) + pr1(method);
  if (_morv_zoom_cache(*, key)) return _morv_zoom_cache(noop(key));
  zop = morv_zoom(dims, dims_out, step=step, offset=offset, center=center,
                  along=along, method=method);
  while (_morv_zoom_cache(*) >= max(MORV_FFT_CACHE, 1)) {
    _morv_zoom_cache = (_morv_zoom_cache(*) > 1 ? _morv_zoom_cache(2:) : save());
  }
  save, _morv_zoom_cache, noop(key), zop;
  return zop;
}

func morv_config(void)
/* DOCUMENT c = morv_config()
         or morv_config
     returns what tells this build of the package from another, as an
     object: c.release (the release, such as "0.0.1", of the series that
     morv_version() names), c.commit (the git commit the library was
     built from, "unknown" outside a checkout), c.library (the file the
     library was loaded from, which tells an installed copy from a
     build directory's), c.fftw
     (FFTW's version string, which names its SIMD), c.simd (the SIMD
     extensions named there, such as "sse2 avx avx2"), c.threads
     (morv_threads(), always 1) and c.mpi (1 when the distributed library was
     built with this one).
     Called as a subroutine, it prints these fields, one per line.
     Example: c = morv_config(); write, c.fftw;
   SEE ALSO: morv_version, morv_threads, morv_implementation, morv_info.
 */
{
  b = _morv_config();
  /* "fftw-3.3.10-sse2-avx-...": the words after the version. */
  rest = b(3);
  simd = "";
  for (k = 1; rest != ""; ++k) {
    w = strtok(rest, "-");
    if (k > 2 && w(1) != "") simd += (simd == "" ? "" : " ") + w(1);
    rest = w(2);
    if (is_void(rest) || rest == string(0)) rest = "";
  }
  c = save(release=b(1), commit=b(2), fftw=b(3), simd=simd,
           threads=morv_threads(), mpi=(b(4) == "1"), library=b(5));
  if (!am_subroutine()) return c;
  for (i = 1; i <= c(*); ++i) {
    v = c(noop(i));
    if (structof(v) != string) v = pr1(v);
    write, format="%-8s %s\n", c(*,i), v;
  }
}

func morv_info(op)
/* DOCUMENT morv_info, op
         or s = morv_info(op)
     prints, in two lines, what the operator OP is: for a transform
     operator of morv_new, its kind (complex, real-to-complex, or the
     real-to-real kinds), its dimension lists (once bound), ALONG,
     CENTER and ALIGN, then PLANNING, NTHREADS, TIMELIMIT, the seconds
     its last planning took and its count of calls; the same for a
     convolver of morv_convolver (mode, kernel, padded and output
     lists), for a distributed operator of morv_mpi_new (this rank's
     slab, NRANKS, TRANSPOSED, HOWMANY), a zoom operator of morv_zoom
     (sizes, steps, offsets, methods) and a non-uniform FFT operator of
     morv_nufft (type, modes, points, tolerance, kernel width); a padded
     operator names its SIZE and WINDOW.  Called as a function, it
     returns the two lines as an array of strings.  print, op keeps its
     one fixed line.
   SEE ALSO: morv_new, morv_convolver, morv_zoom, morv_nufft, morv_config.
 */
{
  t = typeof(op);
  if (noneof(t == ["morv_fftw3", "morv_convolver", "morv_fftw3_mpi", "morv_zoom", "morv_nufft"])) {
    error, "morv_info: expecting an operator of morv_new, morv_convolver, morv_mpi_new, morv_zoom or morv_nufft, got " + t;
  }
  rig = ["estimate", "measure", "patient", "exhaustive"];
  pl = swrite(format="planning %d (%s), nthreads %d", op.planning,
              rig(op.planning + 1), op.nthreads);
  al = is_void(op.along) ? "every dimension" : pr1(op.along);
  if (t == "morv_fftw3") {
    if (!is_void(op.r2r)) kind = "real-to-real " + _morv_join(op.r2r);
    else kind = ["complex", "real-to-complex"](op.real + 1);
    if (is_void(op.dims)) sizes = "dims not bound yet";
    else if (op.real) sizes = "rdims " + pr1(op.rdims) + ", zdims " + pr1(op.zdims);
    else sizes = "dims " + pr1(op.dims);
    tl = is_void(op.timelimit) ? "none" : swrite(format="%g s", op.timelimit);
    if (op.norm == "ortho") kind += " (orthonormal)";
    if (!is_void(op.size)) sizes += ", size " + pr1(op.size);
    if (!is_void(op.window)) sizes += ", window " + pr1(op.window);
    s = [swrite(format="morv operator: %s, %s, along %s, center %d, align %d",
                kind, sizes, al, op.center, op.align),
         swrite(format="  %s, timelimit %s, plan_time %.3g s, nevals %d",
                pl, tl, op.plan_time, op.nevals)];
  } else if (t == "morv_convolver") {
    s = [swrite(format="morv convolver: %s, mode \"%s\", %s kernel, dims %s, kdims %s, padded %s, odims %s, along %s",
                ["convolution", "correlation"](op.correlate + 1), op.mode,
                ["complex", "real"](op.real + 1), pr1(op.dims), pr1(op.kdims),
                pr1(op.pdims), pr1(op.odims), al),
         swrite(format="  %s, nevals %d", pl, op.nevals)];
  } else if (t == "morv_zoom") {
    s = [swrite(format="morv zoom operator: dims %s to %s, step %s, offset %s, along %s, center %d, method %s",
                pr1(op.dims), pr1(op.dims_out), pr1(op.step), pr1(op.offset), al,
                op.center, _morv_join(op.method)),
         swrite(format="  %s, plan_time %.3g s, nevals %d", pl, op.plan_time, op.nevals)];
  } else if (t == "morv_nufft") {
    s = [swrite(format="morv nufft operator: type %d, dims %s, %d points, tol %g, width %d, upsample %g, sign %d, modeord %d",
                op.type, pr1(op.dims), op.npoints, op.tol, op.width, op.upsample,
                op.sign, op.modeord),
         swrite(format="  %s, nevals %d", pl, op.nevals)];
  } else {
    s = [swrite(format="morv distributed operator: %s, dims %s, slab %s on this rank, nranks %d, transposed %d, howmany %d",
                ["complex", "real-to-complex"](op.real + 1), pr1(op.dims),
                pr1(op.slabdims), op.nranks, op.transposed, op.howmany),
         swrite(format="  %s, nevals %d", pl, op.nevals)];
  }
  if (am_subroutine()) write, format="%s\n", s;
  else return s;
}

func _morv_join(words)
{
  s = words(1);
  for (i = 2; i <= numberof(words); ++i) s += " " + words(i);
  return s;
}

extern morv_version;
/* DOCUMENT morv_version()
     returns the version of the morv_fftw3 package as a string.
     Example: morv_version() is "0.0.x".
   SEE ALSO: morv_implementation, morv_threads.
 */

extern morv_implementation;
/* DOCUMENT morv_implementation()
     returns the name of the library that computes the transforms,
     "fftw3" (also given by the member op.impl of every operator).
     Example: morv_implementation() is "fftw3".
   SEE ALSO: morv_version, morv_threads.
 */

extern morv_threads;
/* DOCUMENT morv_threads()
     returns 1 (an int): the package is always built with FFTW's thread
     support, so that an operator made by morv_new(nthreads=N) computes
     on N threads (op.nthreads is N); without NTHREADS it computes on
     one thread.
     Example: morv_threads() is 1.
   SEE ALSO: morv_new, morv_version.
 */

extern morv_best_dim;
/* DOCUMENT len = morv_best_dim(n)
         or len = morv_best_dim(n, r2r=kind)
     returns the smallest length not below N whose only prime factors
     are 2, 3, 5 and 7, with at most one more factor 11 or 13.  FFTW
     transforms such lengths fastest: pad an array to morv_best_dim of
     its length before transforming it (with zeros, for a convolution).
     N is a scalar integer, at least 1; the result is a long.
     With R2R= a real-to-real kind (help, morv_r2r), the length is the
     smallest not below N that this kind transforms fast: FFTW computes
     "dct1" of n points through a transform of 2(n-1) points and "dst1"
     through one of 2(n+1), so the length L returned makes L-1 (dct1)
     or L+1 (dst1) such a length, and L is at least 2 for dct1; the
     other kinds take the same lengths as without R2R.
     Errors:
       "invalid dimension length"                   morv_best_dim(0)
       "morv_best_dim takes exactly one argument"   morv_best_dim(8, 9)
       "unknown kind in R2R keyword", "bad value for R2R keyword",
       "morv_best_dim takes no keyword but R2R"
       "no efficient dimension length fits in a long"
                             when the result would exceed the largest long
     Examples: morv_best_dim(1025) is 1029 (3 * 7^3);
               morv_best_dim(1000) is 1000; morv_best_dim(97) is 98;
               morv_best_dim(143) is 144;
               morv_best_dim(4096, r2r="dst1") is 4115 (4116 = 2^2*3*7^3).
   SEE ALSO: morv_new, morv_indgen, morv_r2r.
 */

extern morv_freq;
/* DOCUMENT f = morv_freq(n)
         or f = morv_freq(n, d, center=1)
         or r = morv_freq(dims, d, center=1)
     returns the frequencies, in cycles per unit of the spacing D
     (default 1), of the elements of a transform of length N, as
     numpy's fftfreq(n, d): k/(n*d) for k = 0, 1, ..., then the negative
     ones, -(n/2) first for an even N.  With CENTER=1 they are in the
     order of a centred spectrum (morv_new with CENTER=1): element i
     (from 1) holds (i - 1 - n/2)/(n*d), zero at element n/2+1.
     With a dimension list DIMS ([rank, n1, n2, ...]) the result is the
     array of that shape holding the radius sqrt(f1^2 + f2^2 + ...) of
     each element's frequency vector, for radial averages and pupils;
     D is then one spacing for every dimension or one per dimension.
     The result is double.  CENTER is 0 or 1.
     Errors:
       "morv_freq: bad length"     N or an element of DIMS below 1, or
                                   not an integer scalar or dimension list
       "morv_freq: bad spacing"    D not a finite number above 0, or a
                                   vector without one element per dimension
       "morv_freq: length too large (N)",
       "morv_freq: dimension list too large (N1 x N2 ...)"
                                   more elements than an array can hold
       "morv_freq: CENTER must be 0 or 1"
       "morv_freq takes one or two arguments"
     Examples: morv_freq(4) is [0,0.25,-0.5,-0.25];
               morv_freq(5, 0.5, center=1) is [-0.8,-0.4,0,0.4,0.8].
   SEE ALSO: morv_indgen, morv_new, roll.
 */

extern morv_indgen;
/* DOCUMENT k = morv_indgen(n)
         or k = morv_indgen(n, real)
     returns the signed frequency index of each element of a transformed
     dimension of length N, in the order in which the transform stores
     them: 0, 1, ..., N/2, then -(N-N/2-1), ..., -1 (for even N the
     element N/2 holds +N/2).  With REAL true, returns the indices of the
     first dimension of the complex array of a real operator,
     0, 1, ..., N/2 (N/2+1 elements).  The result is a vector of longs.
     The frequency of element j is morv_indgen(n)(j)/(n*dx) for a
     sampling step dx; sort(morv_indgen(n)) puts a spectrum in rising
     frequency order.
     Errors:
       "invalid dimension"       N < 1, or N < 0 with REAL true
       "morv_indgen takes one or two argument"      morv_indgen(8, 1, 2)
       "morv_indgen length too large (N)"  a result too large to
                                       allocate (2^58 elements or more)
     Examples: morv_indgen(8) is [0,1,2,3,4,-3,-2,-1];
               morv_indgen(7) is [0,1,2,3,-3,-2,-1];
               morv_indgen(8, 1) is [0,1,2,3,4];
               morv_indgen(0, 1) is [0].
   SEE ALSO: morv_new, morv_best_dim.
 */

extern morv_export_wisdom;
/* DOCUMENT morv_export_wisdom, filename
         or text = morv_export_wisdom()
     saves FFTW's wisdom, what the planner has learnt in this process
     (with PLANNING=1 to 3 above all), to the file FILENAME, in FFTW's own
     text format.  A later session loads it with morv_import_wisdom and
     then makes plans of the same sizes and rigour at once.  As a
     function with a file it returns []; with no argument it returns the
     wisdom as a string, to keep inside a data file or send to other
     ranks (morv_import_wisdom, text=).
     The text goes to a new file in the directory of FILENAME, which then
     replaces FILENAME: a failed export leaves an existing file whole.
     So the directory must be writable; an existing file keeps its
     permissions.  A symbolic link is followed, through a chain of links
     if need be, to the file it names (a relative link read from the
     link's own directory), and that file is replaced in its own
     directory while the link stays; a dangling link makes the file it
     names.  A hard link is one name of a file among others: FILENAME
     then names the new file, while the other names keep the old
     content.  A character device (/dev/null, a terminal) is written
     directly.
     Errors:
       "morv_export_wisdom takes a single scalar string argument"
                                                   morv_export_wisdom, 1
       "bad filename"                              morv_export_wisdom, ""
       "failed to export wisdom to file"   the file cannot be written in
                            full (a missing or read-only directory, a full
                            disk, /dev/full), or FILENAME is a directory,
                            a FIFO or another file that is not regular
       "failed to export wisdom to file: too many levels of symbolic links"
                            the links from FILENAME form a loop
     Example:
       op = morv_new(planning=2);
       z = op(random(512, 512));       slow: the patient planner measures
       morv_export_wisdom, "~/fft.wisdom";
   SEE ALSO: morv_import_wisdom, morv_forget_wisdom, morv_new.
 */

extern morv_import_wisdom;
/* DOCUMENT morv_import_wisdom, filename
         or morv_import_wisdom, text=wisdom_string
         or morv_import_wisdom, system=1
     loads FFTW wisdom from FILENAME, or from the string TEXT (as
     morv_export_wisdom() gives it), or with SYSTEM=1 from the system's
     wisdom file (/etc/fftw/wisdom, as FFTW's fftw-wisdom tool writes it),
     and adds it to what the planner knows; plans made afterwards use
     it.  As a function it returns [].
     FILENAME, and the system's file, must be a regular file of at most
     16 MB, which is read whole and checked before FFTW parses it: a
     damaged file, whatever the damage, is refused with an error, and so
     are entries that would collide in FFTW's hash table (FFTW's time
     would grow with the square of their number), as soon as FFTW would
     take more than 128 steps per entry through it.  Control-C during the
     check gives the import up, the wisdom as it was; FFTW's own reading
     is not interrupted, and takes a fraction of a second.
     Accepted is wisdom saved by morv_export_wisdom, or by another
     double-precision program built on the same FFTW version and
     configuration that sets up FFTW's threads, as the package does (for
     instance Debian's fftw-wisdom run with -T): the first line of a
     wisdom file names FFTW's version and a checksum of its
     configuration, and both must match.  Wisdom of another version, of
     single or long-double precision, or made without FFTW's threads
     (fftw-wisdom without -T, builds of the package from before its
     threads were always built in) is refused, nthreads=1
     included (FFTW's checksum covers its thread algorithms).
     A refused file or text leaves the wisdom as it was.
     Errors:
       "morv_import_wisdom takes a single scalar string argument"
                                                   morv_import_wisdom, 1
       for TEXT, the reason: "failed to import wisdom: not a wisdom
         text" (also ": wisdom of another precision", ": wisdom of
         another FFTW version", ": wisdom of another build of FFTW (with
         or without threads)", ": damaged wisdom text", ": entries
         colliding in FFTW's hash table (over 128 steps an entry)"), and
         "morv_import_wisdom text must be a single scalar string";
       "failed to import the system wisdom"   none there, or refused
         (also ": not a regular file", ": file too large", ": entries
         colliding in FFTW's hash table (over 128 steps an entry)")
       "bad filename"                              morv_import_wisdom, ""
       "failed to import wisdom from file"   missing, unreadable or invalid
       "failed to import wisdom: not a regular file"
                                          a directory, /dev/zero, a FIFO
       "failed to import wisdom: file too large"    more than 16 MB
       "failed to import wisdom: entries colliding in FFTW's hash table
         (over 128 steps an entry)"
     Example, in a new session after the one of morv_export_wisdom:
       morv_import_wisdom, "~/fft.wisdom";
       op = morv_new(planning=2);
       z = op(random(512, 512));       quick: the plan comes from wisdom
   SEE ALSO: morv_export_wisdom, morv_forget_wisdom.
 */

extern morv_forget_wisdom;
/* DOCUMENT morv_forget_wisdom
     empties FFTW's wisdom, so that later plans are measured anew.
     Operators keep the plans they already hold and go on transforming.
     Subroutine only, with no argument (or []); otherwise:
       "morv_forget_wisdom must be called as a subroutine with no arguments"
                                       x = morv_forget_wisdom(), or with 0
     Example: morv_forget_wisdom;
   SEE ALSO: morv_export_wisdom, morv_import_wisdom.
 */
