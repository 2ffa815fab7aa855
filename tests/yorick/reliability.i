/* Helpers shared by the reliability scripts: an oracle built on Yorick's
 * own fft, typed test data, bit-exact comparisons that treat NaN as equal
 * to itself, and finiteness tests that never touch the FPU (Yorick traps
 * floating-point exceptions, so arithmetic on Inf or NaN must be avoided
 * in the checks themselves).
 */

require, "ieee.i";
/* The Hermitian completion and the type names come from the transform
   tests' helpers. */
include, t_source_dir + "tests/yorick/dft.i", 1;

func rl_cast(x, t)
/* DOCUMENT rl_cast(x, t)
     converts the double or complex array X to type id T (0 char ... 6
     complex). */
{
  if (t == 0) return char(x);
  if (t == 1) return short(x);
  if (t == 2) return int(x);
  if (t == 3) return long(x);
  if (t == 4) return float(x);
  if (t == 5) return double(x);
  return complex(x);
}

func rl_data(dims, t)
/* DOCUMENT rl_data(dims, t)
     random array of type id T with dimension list DIMS; integer types
     get integer values that fit the type (char 0..255). */
{
  r = random(dims);
  if (t == 0) return char(floor(256.0*r));
  if (t == 1) return short(floor(600.0*r) - 300.0);
  if (t == 2) return int(floor(2.0e5*r) - 1.0e5);
  if (t == 3) return long(floor(2.0e6*r) - 1.0e6);
  if (t == 4) return float(r - 0.5);
  if (t == 5) return r - 0.5;
  return r - 0.5 + 1i*(random(dims) - 0.5);
}

func rl_ntot(dims)
{
  n = 1;
  for (i = 2; i <= numberof(dims); ++i) n *= dims(i);
  return n;
}

func rl_c2c(x, forward)
/* DOCUMENT rl_c2c(x, forward)
     complex-to-complex DFT of X by Yorick's fft: exp(-i...) when FORWARD
     is true, exp(+i...) otherwise; unnormalised. */
{
  z = complex(x);
  if (numberof(z) == 1) return z;
  return fft(z, (forward ? 1 : -1));
}

func rl_r2c(x)
/* DOCUMENT rl_r2c(x)
     real-to-complex forward DFT of the real array X: the first L/2+1
     elements of the first dimension of the full transform. */
{
  z = complex(double(x));
  if (numberof(z) == 1) return z;
  h = dimsof(z)(2)/2 + 1;
  return fft(z, 1)(1:h, ..);
}

func rl_c2r(z, len)
/* DOCUMENT rl_c2r(z, len)
     complex-to-real backward DFT of the Hermitian half spectrum Z, the
     real result having first length LEN. */
{
  if (numberof(z) == 1) return double(z);
  return double(fft(dft_hermitian(z, len), -1));
}

func rl_even_spectrum(zdims, len, t)
/* DOCUMENT rl_even_spectrum(zdims, len, t)
     a half spectrum with dimension list ZDIMS, of type id T, holding
     small non-negative integers that form an even real spectrum, so that
     its complex-to-real transform is well defined for a real-typed
     input. */
{
  n = rl_ntot(zdims);
  idx = indgen(0:n-1);
  h = zdims(2);
  s = (3*idx%h + 1) % 4;      /* depends on k1 only; k1 <= len/2 */
  rest = idx/h;
  for (j = 3; j <= zdims(1) + 1; ++j) {
    nj = zdims(j);
    kj = rest % nj;
    rest /= nj;
    s += (min(kj, nj - kj)*5 + 2) % 3;
  }
  return rl_cast(reform(double(s), zdims), t);
}

func rl_oracle(real, job, x, len)
/* DOCUMENT rl_oracle(real, job, x, len)
     what an operator (REAL or complex; real-space first length LEN)
     returns for input X and JOB 0..3, computed with Yorick's fft. */
{
  forward = (job == 0 || job == 3);
  if (!real) {
    y = rl_c2c(x, forward);
    n = numberof(x);
  } else if (forward) {
    y = rl_r2c(x);
    n = numberof(x);
  } else {
    y = rl_c2r(x, len);
    n = numberof(y);
  }
  if (job >= 2) y *= 1.0/n;
  return y;
}

func rl_error(got, want)
/* DOCUMENT rl_error(got, want)
     relative max error of GOT against WANT, or 1e300 when shapes or
     kinds of value differ. */
{
  if (!is_array(got) || !is_array(want)) return 1e300;
  if (typeof(got) != typeof(want)) return 1e300;
  dg = dimsof(got);
  dw = dimsof(want);
  if (numberof(dg) != numberof(dw) || anyof(dg != dw)) return 1e300;
  return max(abs(got - want)) / max(1.0, max(abs(want)));
}

func rl_finite(x)
/* DOCUMENT rl_finite(x)
     1 where the real or complex array X is finite, 0 where it holds Inf
     or NaN, by looking at the bits only. */
{
  if (structof(x) == complex)
    return rl_finite(double(x)) & rl_finite(x.im);
  d = dimsof(x);
  c = ieee_test(double(x)(*));     /* flat: ieee_test adds a dimension */
  f = (c == 0) | (c == 4) | (c == 5);
  return d(1) ? reform(f, d) : f(1);
}

func rl_special(x, what, pos)
/* DOCUMENT rl_special(x, what, pos)
     X (double or complex) with element POS set to Inf (WHAT 1) or NaN
     (WHAT 2); the real part for a complex X.  No arithmetic touches the
     special value. */
{
  mask = array(0, dimsof(x));
  mask(pos) = what;
  if (structof(x) == complex) {
    re = double(x);
    ieee_set, re, mask;
    im = x.im;
    z = array(complex, dimsof(x));
    z.re = re;     /* no arithmetic on Inf or NaN */
    z.im = im;
    return z;
  }
  y = double(x);
  ieee_set, y, mask;
  return y;
}

func rl_isnan(x)
/* DOCUMENT rl_isnan(x)
     1 where the float or double array X holds a NaN.  The comparison is
     a quiet one (no trap), and works at rank 11 too. */
{
  return x != x;
}

func rl_identical(a, b)
/* DOCUMENT rl_identical(a, b)
     true when A and B have the same type, dimensions and values, NaN
     being equal to NaN; non-arrays compare by type only. */
{
  if (is_void(a) || is_void(b)) return is_void(a) && is_void(b);
  if (typeof(a) != typeof(b)) return 0;
  if (!is_array(a)) return 1;
  da = dimsof(a);
  db = dimsof(b);
  if (numberof(da) != numberof(db) || anyof(da != db)) return 0;
  s = structof(a);
  if (s == float || s == double) return allof((a == b) | ((a != a) & (b != b)));
  if (s == complex) return rl_identical(double(a), double(b)) &&
                      rl_identical(a.im, b.im);
  if (s == pointer) return allof(a == b);
  if (s == char || s == short || s == int || s == long || s == string)
    return allof(a == b);
  return 1;
}

func rl_run(code)
/* DOCUMENT rl_run(code)
     runs the Yorick statements CODE; returns "" when they complete, else
     the error message. */
{
  msg = _t_run(code);
  if (msg == "(no error)") return "";
  return msg == "" ? "(empty message)" : msg;
}

func rl_tmp(x)
/* DOCUMENT rl_tmp(x)
     a fresh copy of X, for passing a temporary expression. */
{
  y = x;
  return y;
}

func rl_read_text(path)
/* DOCUMENT rl_read_text(path)
     the lines of the text file PATH joined with newlines, or nil when it
     cannot be opened. */
{
  f = open(path, "r", 1);
  if (!f) return [];
  lines = rdline(f, 100000);
  close, f;
  lines = lines(where(lines));
  if (!numberof(lines)) return "";
  s = lines(1);
  for (i = 2; i <= numberof(lines); ++i) s += "\n" + lines(i);
  return s;
}

func rl_write_text(path, text)
{
  f = create(path);
  write, f, format="%s\n", text;
  close, f;
}

func rl_isdir(path)
/* DOCUMENT rl_isdir(path)
     true when PATH names a directory (lsdir gives 0 for anything else). */
{
  r = lsdir(path);
  return is_void(r) || structof(r) == string;
}

func rl_tempdir(tag)
/* DOCUMENT rl_tempdir(tag)
     makes and returns a new empty directory (with a trailing slash)
     under TMPDIR or /tmp, named after TAG. */
{
  base = get_env("TMPDIR");
  if (!base) base = "/tmp";
  if (strpart(base, 0:0) != "/") base += "/";
  stamp = timestamp();
  stamp = streplace(stamp, strfind(" ", stamp, n=10), "_");
  stamp = streplace(stamp, strfind(":", stamp, n=10), "-");
  for (i = 0; i < 1000; ++i) {
    dir = swrite(format="%smorv_%s_%s_%d/", base, tag, stamp,
                 long(1e9*random()) + i);
    if (!rl_isdir(dir)) {
      mkdir, dir;
      if (rl_isdir(dir)) return dir;
    }
  }
  error, "cannot make a temporary directory under " + base;
}

func rl_rmtree(dir)
/* DOCUMENT rl_rmtree(dir)
     removes the directory DIR made by rl_tempdir and what it holds. */
{
  local subdirs;
  files = lsdir(dir, subdirs);
  for (i = 1; i <= numberof(files); ++i) remove, dir + files(i);
  for (i = 1; i <= numberof(subdirs); ++i) rl_rmtree, dir + subdirs(i) + "/";
  rmdir, dir;
}

func rl_eval(op, x, job, form)
/* DOCUMENT rl_eval(op, x, job, form)
     applies OP to X and returns the result.  JOB 0..3 is passed as the
     second argument, -1 means no second argument and -2 a nil one.
     FORM 0: function call on a variable (the input must survive);
     1: function call on a temporary (the input may be overwritten);
     2: subroutine call on a copy of X, whose new value is returned. */
{
  if (form == 2) {
    v = x;
    if (job == -1) op, v;
    else if (job == -2) op, v, [];
    else op, v, job;
    return v;
  }
  if (form == 1) {
    if (job == -1) return op(rl_tmp(x));
    if (job == -2) return op(rl_tmp(x), []);
    return op(rl_tmp(x), job);
  }
  if (job == -1) return op(x);
  if (job == -2) return op(x, []);
  return op(x, job);
}

func rl_input(real, job, rdims, t)
/* DOCUMENT rl_input(real, job, rdims, t)
     a valid input of type id T for an operator (REAL or complex) whose
     real-space dimension list is RDIMS, for JOB 0..3. */
{
  if (!real || job == 0 || job == 3 || !rdims(1)) return rl_data(rdims, t);
  zd = rdims;
  if (zd(1)) zd(2) = zd(2)/2 + 1;
  if (t == 6) return rl_r2c(rl_data(rdims, 5));
  return rl_even_spectrum(zd, rdims(2), t);
}
