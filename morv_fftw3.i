/*
 * morv_fftw3.i --
 *
 * Fast multi-dimensional discrete Fourier transforms for Yorick,
 * computed in double precision by FFTW3.
 *
 * Start with:  help, morv_new
 */

/* A copy installed for one user keeps its library in lib/ beside this
   file (~/.yorick/lib), and the source tree builds it in build/: let
   plug_in look there too. */
func _morv_fftw3_find_library
{
  here = current_include();
  if (is_void(here)) return;
  slash = strfind("/", here, back=1);
  if (slash(1) < 0) return;
  dirs = plug_dir();
  for (i = 1; i <= 2; ++i) {
    dir = strpart(here, 1:slash(2)) + ["lib/", "build/"](i);
    if (!open(dir + "morv_fftw3.so", "r", 1)) continue;
    if (noneof(dirs == dir)) plug_dir, grow(dirs, dir);
    return;
  }
}
if (!is_void(plug_in)) {
  _morv_fftw3_find_library;
  plug_in, "morv_fftw3";
}

extern morv_new;
/* DOCUMENT op = morv_new(real=, align=, planning=, dims=, along=, nthreads=)
     returns a new Fourier transform operator, computed by FFTW3 in double
     precision.  Every keyword is optional; morv_new() gives a complex
     operator with the quickest planning.  The operator is then applied
     like a function, or as a subroutine to transform a variable in place:

       z = op(a)          forward transform of A
       z = op(a, job)     transform of A selected by JOB (below)
       op, a              replaces variable A by op(a)
       op, a, job         replaces variable A by op(a, job)

     A is an array of any numeric type (char, short, int, long, float,
     double, complex) with up to 10 dimensions; char is read as 0 to 255,
     as Yorick reads it.  The result is complex, except for the backward
     transform of a real operator, which is double.  The function form
     never changes A; the subroutine form needs a simple variable, not an
     expression such as a+0.

     A complex operator given a complex variable, op, z, transforms z in
     its own storage, as fft_inplace does: every name sharing that storage
     (a function parameter, eq_nocopy, a pointer &z, save, a view made
     by reshape) sees the transform.  A complex temporary, op(z+0) or
     op(op(z), 1), is transformed in its own storage too and becomes the
     result.  Every other call makes a new array and leaves storage that
     another name may see as it was; so does op, v on a view v made by
     reshape: the viewed array keeps its values and v becomes a new
     array.

     JOB selects the direction and the scaling; N is the number of
     elements of the real-space array:
       JOB       direction   scaling
       0 or []   forward     none
       1         backward    none
       2         backward    multiplied by 1/N
       3         forward     multiplied by 1/N
     The forward transform is  sum_k a(k) exp(-2i pi j k/n)  along each
     dimension, the backward one has exp(+2i pi j k/n); FFTW does not
     normalise, so op(op(a), 2) gives A back (up to rounding).  For a
     complex operator, op(a) equals fft(a, 1) and op(a, 1) equals
     fft(a, -1).  Along a transformed dimension of length n the
     frequencies are stored as Yorick's fft stores them: 0, 1, ..., then
     the negative ones; morv_indgen(n) lists them.

     The operator binds one dimension list for its whole life: the one
     given by DIMS=, else that of its first argument.  It makes its FFTW
     plans and its workspace when it first needs them and keeps them.
     Later arguments must have the same dimensions (for the backward
     transform of a real operator, those of the complex array).

     Keywords:
       REAL=1     real-to-complex forward and complex-to-real backward
                  transforms.  For a real-space array of first length L,
                  the complex array has first length L/2+1 (the other half
                  of the spectrum follows from Hermitian symmetry).  The
                  first transform of a real operator must be forward,
                  unless DIMS is given.  Complex input to the forward
                  transform is refused.  Default 0: complex-to-complex.
       ALIGN=1    transforms that make a new array run in place in the
                  operator's aligned workspace (one copy in, one copy
                  out).  Default 0: a complex operator converts its input
                  into the new result and transforms it there in place;
                  a real one transforms from its workspace, or from an
                  array that may be overwritten, straight into the
                  result.  Both run FFTW's SIMD code on aligned arrays
                  (Yorick's arrays of 200 bytes and more always are).
       PLANNING=  planner rigour: 0 estimate (default, instant planning),
                  1 measure, 2 patient, 3 exhaustive.  Rigours 1 to 3 time
                  candidate algorithms on the first transform in each
                  direction and pay off for many transforms of one size;
                  see morv_export_wisdom to keep what they learn.
       DIMS=      dimension list of the real-space array, as dimsof
                  gives it: [rank, length1, ..., lengthN], at most 10
                  dimensions, every length at least 1.  The list given
                  is never modified.
       ALONG=     the dimensions to transform, by number (1 is the first,
                  fastest varying, dimension of the real-space array): a
                  scalar or a list, in any order, each at most once.  The
                  other dimensions are batch dimensions: each slice along
                  them is transformed on its own, in one FFTW plan, as
                  fft(a, [1,0,1]) transforms dimensions 1 and 3.  Jobs 2
                  and 3 then scale by 1/(product of the transformed
                  lengths).  A real operator halves the first transformed
                  dimension (length L/2+1 in the complex array; op.zdims
                  shows it).  Default []: every dimension.  A number above
                  the rank is refused when the rank becomes known (with
                  DIMS at creation, else at the first transform).
       NTHREADS=  number of threads for the operator's transforms, an
                  integer from 1 to 4 times the number of processors
                  online, at least 64 (default 1).  In a package built
                  with FFTW's threads (morv_threads() is 1) the plans are
                  made for that many threads, and from 16 MB on the
                  copies and conversions around a transform are split
                  over them too; without them (morv_threads() is 0) the
                  value is only checked and every operator runs on one
                  thread.  The threads are started when a call needs
                  them; one that cannot be started (no memory for its
                  stack) makes the call fail with "failed to start
                  threads for FFTW", before it changes anything.  Threads
                  idle for 2 seconds exit, and are started again by the
                  next call that needs them.  Threads pay off only for
                  large arrays: measured on 15 cores, from 2^20 elements
                  (1024x1024, 128^3) on in every run (2.2 to 3.3 times
                  faster on 4 threads for 2048x2048 and 128^3 complex);
                  from 2^18 elements (512x512, 64^3) they mostly gain, by
                  less than twice; on arrays of 2^16 elements and fewer
                  threads cost more than they give, so keep NTHREADS=1
                  there.
     A keyword whose value is [] counts as absent; integer values are
     expected (ALIGN=1.0 is refused).  If a keyword is given twice, the
     last value wins (DIMS may be given only once).

     Members (read-only):
       op.dims, op.rdims   dimension list of the real-space array ([] while
                           unbound)
       op.zdims            dimension list of the complex array: first
                           length L/2+1 for a real operator ([] while
                           unbound)
       op.real, op.align   settings, as int
       op.planning         planner rigour, as long
       op.nthreads         NTHREADS as given, as long, when morv_threads()
                           is 1; always 1 when it is 0
       op.along            the transformed dimensions, as a rising list of
                           longs, or [] for every dimension
       op.nevals           number of completed transforms, as long
       op.impl             "fftw3"
     Any other member name gives [].

     Non-finite values: Inf and NaN in A propagate into the result as in
     any FFT library; the package never raises a floating-point error
     from inside FFTW, so a transform always completes.

     Memory: FFTW ends the whole process when it runs out of memory, so
     before planning, and before transforming an array of 16 MB or more
     (1 MB with a length that has a prime factor above 64), the operator
     checks that the memory FFTW may need can be had (for
     planning about 1.5 times the workspace, 2.5 times with PLANNING=2
     or 3, plus 16 MB, plus 128 bytes per element of each length with a
     prime factor above 64), and otherwise fails with one of the
     "failed to allocate" errors below, leaving A and op.nevals alone.

     Interrupts: a long planning stops at Control-C (within a second);
     the call fails, A and op.nevals are unchanged, and the next call
     plans again.  What FFTW had allocated for the interrupted planning
     is lost: about 16 kB, at most the planning's own memory.

     Errors a user may meet, with a call that raises each:
       "morv_new must be called as a function"      morv_new, real=1
       "all arguments must be keywords"             morv_new(1)
       "unknown keyword"                            morv_new(size=8)
       "bad value for ALIGN keyword"                morv_new(align=1.0)
       "bad value for REAL keyword"                 morv_new(real="yes")
       "bad value for NTHREADS keyword"             morv_new(nthreads=0)
       "bad value for PLANNING keyword"             morv_new(planning=4)
       "bad value for DIMS keyword"                 morv_new(dims=[2,3])
       "bad value for ALONG keyword"                morv_new(along=1.0)
       "dimension number below 1 in ALONG keyword"  morv_new(along=0)
       "repeated dimension number in ALONG keyword" morv_new(along=[2,2])
       "dimension number in ALONG keyword above the rank"
                                 morv_new(along=3, dims=[2,8,8]), or an
                                 unbound op(a) with A of rank below 3
       "too many dimensions"                        more than 10 dimensions
       "dimension length too large for FFTW"        morv_new(dims=[1,2^31])
       "too many elements"                     morv_new(dims=[2,2^30,2^30])
       "incompatible dimension list"                op bound to [1,8]: op(a)
                                                    with A of length 9
       "cannot guess real-complex dimension list from backward transform"
                                  morv_new(real=1)(z, 2), unless DIMS given
       "invalid complex input for forward real-complex transform"
                                                    morv_new(real=1)(1i+a)
       "invalid non-numerical data type"            op("text"), op(&a)
       "expecting array argument" (the interpreter's message for what is
        no array at all)                            op(), op([]), op(1:3)
       "bad job"                  op(a, 4), op(a, 1.0), op(a, 2^32+1)
       "MORV operator takes no keywords"            op(a, foo=1)
       "syntax: op(a) or op(a, job) with op the MORV operator"
                                                    op; or op(a, 1, 2)
       "when called as a subroutine, argument must be a simple variable,
        not a temporary expression"                 op, a+0
       "failed to allocate FFTW workspace", "failed to allocate FFTW
        plan for forward transform" (or backward): out of memory, or
        less memory left than FFTW may need (see Memory above)
     A failed call changes neither its argument nor op.nevals.

     At the prompt, the name of an operator alone (op) is a call with no
     argument: it stops with "syntax: op(a) or op(a, job) with op the MORV
     operator" and leaves the operator as it was.  print, op (or info, op)
     shows "morv operator with fftw3 implementation"; op.dims and the other
     members show its state.

     Planning time grows steeply with PLANNING.  The first forward call on
     a complex 1000x1000 array took, on one machine, 0.07 s at PLANNING=0,
     0.5 to 0.8 s at 1, 44 to 57 s at 2 and 3.5 to 4 minutes at 3; every
     later call took 0.015 to 0.05 s whatever the rigour.  Ctrl-C stops a
     planning call, z = op(a) or op, a, within a second or two and leaves
     the operator usable: A, Z and op.nevals are unchanged and the next
     call plans again.  Once planned, a long transform is never cut off
     half-way: a call that writes into your variable finishes and the
     interrupt lands after it; a function call stops as a whole.

     Examples:
       a = random(16, 9) + 1i*random(16, 9);
       op = morv_new();
       z = op(a);              complex, dimsof(z) is [2,16,9]
       b = op(z, 2);           equals a up to rounding
       op, z, 1;               z now holds op(op(a), 1), that is 144*a
       op.dims;                [2,16,9], and op.nevals is 3
       op(random(16, 8));      error "incompatible dimension list"

       x = random(8, 3);
       rop = morv_new(real=1, planning=1);
       z = rop(x);             complex, dimsof(z) is [2,5,3]
       y = rop(z, 2);          double, equals x up to rounding
       rop.zdims;              [2,5,3], and rop.dims is [2,8,3]

       bop = morv_new(real=1, dims=[2,8,3]);   bound at creation, so
       y = bop(z, 2);          its first transform may be backward

       aop = morv_new(align=1, planning=2);    aligned, patient planner

       cube = random(64, 64, 100);             100 images of 64x64:
       iop = morv_new(real=1, along=[1,2]);    each image transformed
       s = iop(cube);                          dimsof(s) is [3,33,64,100]

   SEE ALSO: morv_fft, morv_indgen, morv_best_dim, morv_export_wisdom, fft.
 */

func morv_fft(x, ljdir, rjdir)
/* DOCUMENT morv_fft(x, direction)
            morv_fft(x, ljdir, rjdir)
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

     Replacing fft: fft(x, 1) becomes morv_fft(x, 1), fft(x, [0,1])
     becomes morv_fft(x, [0,1]), fft(x, [], [1]) becomes
     morv_fft(x, [], [1]); no fft_setup workspace is needed, and setup=
     is not accepted.  The operators are kept in a cache, one per shape
     and set of transformed dimensions, so that repeated calls of one
     shape plan once; the cache holds at most MORV_FFT_CACHE operators
     (default 16; the oldest goes first) and morv_fft_reset empties it.
     For repeated transforms of one shape, an operator of your own
     (morv_new with ALONG) avoids the cache look-up and can transform a
     variable in place.
   SEE ALSO: morv_new, morv_fft_reset, fft.
 */
{
  dims = dimsof(x);
  if (is_void(dims)) error, "morv_fft: expecting an array argument";
  rank = dims(1);
  if (rank < 1) return complex(x);
  dirs = _morv_fft_dirs(rank, ljdir, rjdir);
  plus = where(dirs > 0);
  minus = where(dirs < 0);
  if (numberof(plus) && numberof(minus)) {
    /* The forward result is a temporary: the backward operator
       transforms it in its own storage. */
    return _morv_fft_op(dims, minus)(_morv_fft_op(dims, plus)(x), 1);
  }
  if (numberof(plus)) return _morv_fft_op(dims, plus)(x);
  if (numberof(minus)) return _morv_fft_op(dims, minus)(x, 1);
  return complex(x);
}

func morv_fft_reset
/* DOCUMENT morv_fft_reset
     frees the operators that morv_fft keeps in its cache.
   SEE ALSO: morv_fft.
 */
{
  extern _morv_fft_cache;
  _morv_fft_cache = save();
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
    error, "morv_fft: directions must be integers";
  }
  if ((!is_void(rjdir) || dimsof(ljdir)(1)) &&
      (numberof(ljdir) > rank || numberof(rjdir) > rank)) {
    error, "morv_fft: more directions than dimensions";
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

/* The cached complex operator for dimension list DIMS transforming the
   dimensions ALONG. */
MORV_FFT_CACHE = 16;
_morv_fft_cache = save();
func _morv_fft_op(dims, along)
{
  extern _morv_fft_cache;
  key = pr1(dims) + pr1(along);
  if (_morv_fft_cache(*, key)) return _morv_fft_cache(noop(key));
  op = morv_new(dims=dims, along=along);
  while (_morv_fft_cache(*) >= max(MORV_FFT_CACHE, 1)) {
    _morv_fft_cache = (_morv_fft_cache(*) > 1 ? _morv_fft_cache(2:) : save());
  }
  save, _morv_fft_cache, noop(key), op;
  return op;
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
     returns 1 (an int) when the package is built with FFTW's thread
     support (the CMake option MORV_THREADS), so that an operator made by
     morv_new(nthreads=N) computes on N threads; else 0, and every
     operator computes on one thread (op.nthreads is 1).
     Example: morv_threads() is 0 in the default build.
   SEE ALSO: morv_new, morv_version.
 */

extern morv_best_dim;
/* DOCUMENT len = morv_best_dim(n)
     returns the smallest length not below N whose only prime factors
     are 2, 3, 5 and 7, with at most one more factor 11 or 13.  FFTW
     transforms such lengths fastest: pad an array to morv_best_dim of
     its length before transforming it (with zeros, for a convolution).
     N is a scalar integer, at least 1; the result is a long.
     Errors:
       "invalid dimension length"                   morv_best_dim(0)
       "morv_best_dim takes exactly one argument"   morv_best_dim(8, 9)
       "no efficient dimension length fits in a long"
                             when the result would exceed the largest long
     Examples: morv_best_dim(1025) is 1029 (3 * 7^3);
               morv_best_dim(1000) is 1000; morv_best_dim(97) is 98;
               morv_best_dim(143) is 144.
   SEE ALSO: morv_new, morv_indgen.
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
       "morv_indgen length too large"  a result too large to allocate
                                       (2^59 elements or more)
     Examples: morv_indgen(8) is [0,1,2,3,4,-3,-2,-1];
               morv_indgen(7) is [0,1,2,3,-3,-2,-1];
               morv_indgen(8, 1) is [0,1,2,3,4];
               morv_indgen(0, 1) is [0].
   SEE ALSO: morv_new, morv_best_dim.
 */

extern morv_export_wisdom;
/* DOCUMENT morv_export_wisdom, filename
     saves FFTW's wisdom, what the planner has learnt in this process
     (with PLANNING=1 to 3 above all), to the file FILENAME, in FFTW's own
     text format.  A later session loads it with morv_import_wisdom and
     then makes plans of the same sizes and rigour at once.  As a
     function it returns [].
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
     loads FFTW wisdom from FILENAME and adds it to what the planner
     knows; plans made afterwards use it.  As a function it returns [].
     FILENAME must be a regular file of at most 16 MB, which is read
     whole and checked before FFTW parses it: a damaged file, whatever
     the damage, is refused with an error.  Accepted is wisdom saved by
     morv_export_wisdom, or by another double-precision program built on
     the same FFTW version and configuration without FFTW's threads or
     OpenMP (for instance Debian's fftw-wisdom run without -T): the first
     line of a wisdom file names FFTW's version and a checksum of its
     configuration, and both must match.  Wisdom of another version, of
     single or long-double precision, or made with threads is refused.
     A refused file leaves the wisdom as it was.
     Errors:
       "morv_import_wisdom takes a single scalar string argument"
                                                   morv_import_wisdom, 1
       "bad filename"                              morv_import_wisdom, ""
       "failed to import wisdom from file"   missing, unreadable or invalid
       "failed to import wisdom: not a regular file"
                                          a directory, /dev/zero, a FIFO
       "failed to import wisdom: file too large"    more than 16 MB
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
