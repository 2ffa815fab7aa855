/* Call forms and their in-place rules, failed calls, evaluation counts,
 * single-element inputs, job decoding, rank 11, char data, and planning
 * that must leave the caller's data alone.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

tol = 1e-11;

/* A fresh operator with these settings (DIMS optional). */
func make_op(real, align, planning, dims=)
{
  return morv_new(real=real, align=align, planning=planning, dims=dims);
}

/* ---- b = op(a) leaves a alone ------------------------------------------
   Variables, and conversions that give back the variable's own array
   (complex(z) of a complex z, double(x) of a double x), are not
   temporaries: neither the transform nor the scaling may touch them. */
inplace_d = [2,6,5];
inplace_zd = [2,4,5];
for (real = 0; real <= 1; ++real) {
  for (align = 0; align <= 1; ++align) {
    for (planning = 0; planning <= 1; ++planning) {
      op = make_op(real, align, planning);
      what = swrite(format="real=%d align=%d planning=%d", real, align,
                    planning);
      /* Forward: complex (complex operator only), double, int. */
      ftypes = real ? [5, 2] : [6, 5, 2];
      for (k = 1; k <= numberof(ftypes); ++k) {
        tid = ftypes(k);
        a = t_make(tid, inplace_d, tid);
        a0 = a;
        want = real ? dft_r2c(a) : dft(a, -1);
        n = numberof(a);
        for (job = 0; job <= 3; job += 3) {
          b = op(a, job);
          t_same, a, a0, what + " b = op(a, " + pr1(job) + ") leaves " +
            t_type_names(tid + 1) + " a";
          t_result, b, (job ? want/n : want), tol, what + " b = op(a, " +
            pr1(job) + ") on " + t_type_names(tid + 1);
        }
        if (tid == 6) {
          b = op(complex(a), 3);
          t_same, a, a0, what + " b = op(complex(a), 3) leaves complex a";
        } else if (tid == 5) {
          b = op(double(a), 3);
          t_same, a, a0, what + " b = op(double(a), 3) leaves double a";
        }
      }
      /* Backward: complex and double inputs (Hermitian half spectra for
         the real operator). */
      for (tid = 6; tid >= 5; --tid) {
        if (!real) a = t_make(tid, inplace_d, 5);
        else if (tid == 6) a = dft_r2c(t_make(5, inplace_d, 3));
        else a = t_make(5, inplace_zd, 4, sym=1);
        a0 = a;
        want = real ? dft_c2r(a, inplace_d(2)) : dft(a, +1);
        n = numberof(array(0, inplace_d));
        for (job = 1; job <= 2; ++job) {
          b = op(a, job);
          t_same, a, a0, what + " b = op(a, " + pr1(job) + ") leaves " +
            t_type_names(tid + 1) + " a";
          t_result, b, (job == 2 ? want/n : want), tol, what +
            " b = op(a, " + pr1(job) + ") on " + t_type_names(tid + 1);
        }
        if (tid == 6) {
          b = op(complex(a), 2);
          t_same, a, a0, what + " b = op(complex(a), 2) leaves complex a";
        }
      }
    }
  }
}

/* ---- op, a replaces a by its transform ---------------------------------
   Cases: (real, input type id, job); the result's type and dimensions are
   those of the transform (complex with first length L/2+1 for a real
   forward transform, double with first length L for a real backward
   one). */
sub_d = [2,7,3];
sub_zd = [2,4,3];
sub_cases = [[0,6,0], [0,6,1], [0,6,2], [0,6,3], [0,5,0], [0,0,2], [0,3,3],
             [1,5,0], [1,5,3], [1,1,0], [1,6,1], [1,6,2], [1,5,1], [1,0,2]];
for (align = 0; align <= 1; ++align) {
  for (c = 1; c <= dimsof(sub_cases)(3); ++c) {
    real = sub_cases(1, c);
    tid = sub_cases(2, c);
    job = sub_cases(3, c);
    forward = (job == 0 || job == 3);
    op = make_op(real, align, 0, dims=sub_d);
    if (real && !forward) {
      a = (tid == 6 ? dft_r2c(t_make(5, sub_d, c)) :
           t_make(tid, sub_zd, c, sym=1));
      want = dft_c2r(a, sub_d(2));
    } else {
      a = t_make(tid, sub_d, c);
      want = real ? dft_r2c(a) : dft(a, (forward ? -1 : +1));
    }
    if (job >= 2) want /= numberof(array(0, sub_d));
    if (job) op, a, job;
    else op, a;
    t_result, a, want, tol,
      swrite(format="align=%d real=%d: op, a, %d on %s replaces a", align,
             real, job, t_type_names(tid + 1));
  }
}

/* With align, a complex variable given to the subroutine form of a
   complex operator receives the transform in its own storage: a pointer
   to the old array sees the result.  Any other type gets a new array and
   the old one stays as it was. */
op = make_op(0, 1, 0);
z = t_make(6, [2,5,4], 1);
want = dft(z, -1);
p = &z;
op, z;
t_close, z, want, tol, "align=1 op, z: z holds the transform";
t_close, *p, want, tol, "align=1 op, z: the transform is in z's own storage";
op, z, 2;
t_close, *p, z, 0.0, "align=1 op, z, 2: still z's own storage";
t_close, z, t_make(6, [2,5,4], 1), tol, "align=1 op, z, 2: gives z back";
x = t_make(5, [2,5,4], 2);
x0 = x;
p = &x;
op, x;
t_same, *p, x0, "align=1 op, x on a double x leaves the old array";
t_result, x, dft(x0, -1), tol, "align=1 op, x on a double x";

/* ---- Failed calls --------------------------------------------------
   Each case gives an operator, the code, the message and the global
   variables that must keep their values; the operator's evaluation count
   must not move either.  The operators are bound to [1,8]. */
fa = t_make(6, [1,8], 1);          /* complex input */
fx = t_make(5, [1,8], 2);          /* real forward input */
fz = dft_r2c(t_make(5, [1,8], 3)); /* real backward input */
fw = t_make(6, [1,7], 4);          /* wrong length */
fwx = t_make(5, [1,7], 4);         /* wrong length, real */
fzw = t_make(6, [1,4], 5);         /* wrong half length */
fs = ["a", "b"];
fp = [&fa, &fx];
f11 = array(1.0+0i, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
f11x = f11.re;
fjob = 4;
struct fail_struct { double a; }
/* Jobs are compared as longs: 2^32+1 and -2^32+3 narrow to the int 1
   and 3, and must not pass for them. */
bad_job_codes = ["4", "-1", "1.0", "float(1)", "[1]", "[0, 1]", "\"1\"",
                 "1i", "fjob", "2^31", "&fa", "2^32+1", "-2^32+3", "2^32",
                 "-2^63", "0x7fffffffffffffff", "char(4)", "short(-1)"];
keymsg = "MORV operator takes no keywords";
syntax = "syntax: op(a) or op(a, job) with op the MORV operator";
submsg = "when called as a subroutine, argument must be a simple variable," +
  " not a temporary expression";

func fail_case(code, msg, names, what)
/* DOCUMENT fail_case, code, msg, names, what
     checks that CODE raises MSG, that the globals NAMES keep their
     values and types and that fop.nevals does not change. */
{
  n = numberof(names);
  saved = array(pointer, n);
  for (i = 1; i <= n; ++i) {
    v = symbol_def(names(i));
    saved(i) = &v;
  }
  nevals = fop.nevals;
  t_error, code, msg, what + ": " + code;
  for (i = 1; i <= n; ++i) {
    t_same, symbol_def(names(i)), *saved(i),
      what + ": " + code + " leaves " + names(i);
  }
  t_same, fop.nevals, nevals, what + ": " + code + " leaves nevals";
}

for (align = 0; align <= 1; ++align) {
  for (real = 0; real <= 1; ++real) {
    fop = make_op(real, align, 0);
    what = swrite(format="real=%d align=%d", real, align);
    input = real ? "fx" : "fa";
    /* Bind the operator and make its plans with good calls first. */
    b = fop(symbol_def(input));
    if (real) b = fop(fz, 1);
    else b = fop(fa, 1);
    for (k = 1; k <= numberof(bad_job_codes); ++k) {
      fail_case, "fop, " + input + ", " + bad_job_codes(k), "bad job",
        [input, "fjob"], what;
      fail_case, "b = fop(" + input + ", " + bad_job_codes(k) + ")",
        "bad job", [input], what;
    }
    /* The job is checked before the call form. */
    fail_case, "fop, " + input + " + 0, 4", "bad job", [input], what;
    fail_case, "fop, " + input + ", 1, 2", syntax, [input], what;
    fail_case, "b = fop(" + input + ", 1, 2)", syntax, [input], what;
    fail_case, "fop;", syntax, [input], what;
    /* An operator takes no keywords, whatever their value or place. */
    fail_case, "b = fop(foo=1)", keymsg, [input], what;
    fail_case, "b = fop(foo=" + input + ")", keymsg, [input], what;
    fail_case, "b = fop(" + input + ", foo=1)", keymsg, [input], what;
    fail_case, "b = fop(" + input + ", 1, job=2)", keymsg, [input], what;
    fail_case, "fop, " + input + ", real=1", keymsg, [input], what;
    fail_case, "fop, dims=[1,8], " + input, keymsg, [input], what;
    fail_case, "b = fop(" + input + ", 4, foo=[])", keymsg, [input], what;
    fail_case, "fop, " + input + " + 0", submsg, [input], what;
    fail_case, "fop, " + input + " + 0, 1", submsg, [input], what;
    fail_case, "fop, -" + input, submsg, [input], what;
    fail_case, "fop, fs", "invalid non-numerical data type", ["fs"], what;
    fail_case, "b = fop(fs, 1)", "invalid non-numerical data type", ["fs"],
      what;
    fail_case, "fop, fp", "invalid non-numerical data type", ["fp"], what;
    /* What is no array at all gets the interpreter's own message; an
       array of strings, pointers or structures gets the package's. */
    fs_obj = save(a=1);
    fs_struct = fail_struct(a=1.0);
    no_arrays = ["b = fop()", "b = fop([])", "b = fop(1:3)", "b = fop(sin)",
                 "b = fop(fs_obj)", "fop, fs_obj", "b = fop(fop)"];
    for (k = 1; k <= numberof(no_arrays); ++k) {
      fail_case, no_arrays(k), "expecting array argument", [input], what;
    }
    fail_case, "b = fop(fs_struct)", "invalid non-numerical data type",
      ["fs_struct"], what;
    wrong = real ? "fwx" : "fw";
    fail_case, "fop, " + wrong, "incompatible dimension list", [wrong], what;
    fail_case, "b = fop(" + wrong + ", 3)", "incompatible dimension list",
      [wrong], what;
    fail_case, "fop, fw, 2", "incompatible dimension list", ["fw"], what;
    fail_case, "fop, f11x", "incompatible dimension list", ["f11x"], what;
    fail_case, "fop, f11, 1", "incompatible dimension list", ["f11"], what;
    if (real) {
      /* The type is checked before the dimensions. */
      fail_case, "fop, fa", "invalid complex input for forward " +
        "real-complex transform", ["fa"], what;
      fail_case, "fop, fw, 3", "invalid complex input for forward " +
        "real-complex transform", ["fw"], what;
      fail_case, "fop, fzw, 1", "incompatible dimension list", ["fzw"],
        what;
      fail_case, "fop, fx, 1", "incompatible dimension list", ["fx"], what;
    }
    /* The operator still works after all that. */
    t_result, fop(symbol_def(input)), (real ? dft_r2c(fx) : dft(fa, -1)),
      tol, what + ": transform after the failures";
  }
}

/* A failure before binding leaves the operator unbound. */
uop = morv_new(real=1);
uz = t_make(6, [1,8], 1);
t_error, "b = uop(uz)", "invalid complex input for forward real-complex " +
  "transform";
t_same, uop.dims, [], "real operator stays unbound after complex input";
t_error, "b = uop(uz, 1)", "cannot guess real-complex dimension list from " +
  "backward transform";
t_same, uop.dims, [], "real operator stays unbound after a backward call";
t_same, uop.nevals, 0, "no evaluation counted";

/* ---- Evaluation count -------------------------------------------------- */
cop = morv_new();
sop = morv_new(real=1);
cv = [1.0, 2, 3, 4];
sv = 7;
steps = ["b = cop(cv)", "b = cop(cv, 2)", "cop, cv", "b = cop(cv, 5)",
         "b = sop(sv)", "sop, sv", "b = sop(3, 1)", "b = sop(1i)",
         "b = sop(2, 2)", "cop, cv + 0"];
counts = [[1,0], [2,0], [3,0], [3,0], [3,1], [3,2], [3,3], [3,3], [3,4],
          [3,4]];
t_same, cop.nevals, 0, "fresh operator: nevals 0";
for (k = 1; k <= numberof(steps); ++k) {
  code = steps(k);
  _t_run, code;
  t_same, [cop.nevals, sop.nevals], counts(, k),
    "nevals after " + code + " (counting single elements, not failures)";
}

/* ---- Single-element inputs ---------------------------------------------
   The transform of one element is the element itself, converted: complex
   for the complex and the forward real modes, double for the real
   backward mode, dimensions kept, no scaling. */
single_cases = [
  &["morv_new()", "op(5)", "5.0+0i"],
  &["morv_new()", "op(5, 2)", "5.0+0i"],
  &["morv_new(align=1)", "op(5, 3)", "5.0+0i"],
  &["morv_new()", "op([5])", "[5.0+0i]"],
  &["morv_new(align=1)", "op([[5]], 1)", "[[5.0+0i]]"],
  &["morv_new()", "op(char(255))", "255.0+0i"],
  &["morv_new(align=1)", "op([char(255)])", "[255.0+0i]"],
  &["morv_new()", "op(short(-3))", "-3.0+0i"],
  &["morv_new()", "op(int(-70000), 2)", "-70000.0+0i"],
  &["morv_new()", "op(2.5f)", "2.5+0i"],
  &["morv_new()", "op(1-2i, 1)", "1.0-2i"],
  &["morv_new(real=1)", "op(5)", "5.0+0i"],
  &["morv_new(real=1)", "op(char(255))", "255.0+0i"],
  &["morv_new(real=1, align=1)", "op(-4, 3)", "-4.0+0i"],
  &["morv_new(real=1)", "op([5])", "[5.0+0i]"],
  &["morv_new(real=1, dims=[0])", "op(3+5i, 1)", "3.0"],
  &["morv_new(real=1, dims=[0])", "op(char(255), 2)", "255.0"],
  &["morv_new(real=1, dims=[0], align=1)", "op(short(-9), 1)", "-9.0"],
  &["morv_new(real=1, dims=[1,1])", "op([2+7i], 2)", "[2.0]"],
  &["morv_new(real=1, dims=[2,1,1], align=1)", "op([[2+7i]], 1)", "[[2.0]]"]];
for (k = 1; k <= numberof(single_cases); ++k) {
  c = *single_cases(k);
  what = c(1) + ", " + c(2);
  op = exec(c(1));
  t_same, exec(c(2)), exec(c(3)), what;
  t_same, op.nevals, 1, what + " counts one evaluation";
}
/* The subroutine form on a one-element variable. */
op = morv_new();
v = 5;
op, v;
t_same, v, 5.0+0i, "op, v on the scalar 5";
op = morv_new(real=1, dims=[1,1]);
v = [4+1i];
op, v, 1;
t_same, v, [4.0], "real backward op, v on [4+1i]";

/* ---- Job decoding -------------------------------------------------------
   Integer scalars of every integer type are accepted, compared as longs
   (2^32+1 is refused with the bad jobs above, not taken as 1).  Nil acts
   as no job. */
op = morv_new();
jx = t_make(6, [2,6,4], 1);
jf = dft(jx, -1);
jb = dft(jx, +1);
jn = numberof(jx);
jwant = [&jf, &jb, &(jb/jn), &(jf/jn)];
jnil = [];
good_jobs = [&char(1), &short(1), &int(1), &char(2), &short(3), &int(0),
             &long(0), &long(2), &long(3), &long(1)];
good_means = [1, 1, 1, 2, 3, 0, 0, 2, 3, 1];
func job_eval(op, x, j)
/* DOCUMENT job_eval(op, x, j)
     returns op(x, j), or the error message if that call fails. */
{
  if (catch(-1)) return catch_message;
  return op(x, j);
}
for (k = 1; k <= numberof(good_jobs); ++k) {
  j = *good_jobs(k);
  t_result, job_eval(op, jx, j), *jwant(good_means(k) + 1), tol,
    swrite(format="job %s of type %s", pr1(j), typeof(j));
}
t_result, op(jx, jnil), jf, tol, "a nil variable as job";
/* Bad jobs were covered by the failed calls above: non-integer types,
   arrays, 4, -1 and longs outside 0..3, whether or not their low 32 bits
   make a valid job. */

/* ---- Rank 11 ------------------------------------------------------------
   Yorick can make rank-11 arrays; an unbound operator refuses them as too
   many dimensions and stays unbound, a bound one as incompatible. */
r11 = array(1.0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
s11 = array(1.0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
for (real = 0; real <= 1; ++real) {
  for (k = 1; k <= 2; ++k) {
    arg = (k == 1 ? "r11" : "s11");
    op = morv_new(real=real);
    t_error, "b = op(" + arg + ")", "too many dimensions",
      swrite(format="real=%d unbound, rank 11 ", real) + arg;
    t_same, op.dims, [], "unbound after a rank-11 input";
    if (real) {
      t_error, "b = op(" + arg + ", 1)", "cannot guess real-complex " +
        "dimension list from backward transform",
        "unbound real backward rank 11: the direction is checked first";
    }
    x10 = t_make(5, dimsof(array(0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 3)), k);
    t_result, op(x10), (real ? dft_r2c(x10) : dft(x10, -1)), tol,
      "a rank-10 input binds after a refused rank-11 one";
    t_same, op.dims, dimsof(x10), "bound to the rank-10 list";
    t_error, "b = op(" + arg + ")", "incompatible dimension list",
      swrite(format="real=%d bound, rank 11 ", real) + arg;
  }
}

/* ---- Char data ----------------------------------------------------------
   char reads as 0..255: a char array transforms like its double values,
   in every conversion path. */
cc = char([255, 128, 0, 255, 1, 200, 127, 255]);
ccd = double(cc);
c2 = array(char, 5, 3);
c2(*) = char([255, 254, 128, 129, 0, 255, 7, 255, 200, 100, 255, 2, 3, 128,
              255]);
c2e = array(char, 6, 3);
c2e(*) = char(indgen(0:17)*71 % 256);
c2e(1) = 255;
ch = array(char, 4, 3);   /* half spectrum of lengths (6, 3), even in dim 2 */
ch(*) = char([255, 128, 3, 200, 9, 255, 129, 7, 9, 255, 129, 7]);
for (align = 0; align <= 1; ++align) {
  what = swrite(format="char align=%d", align);
  op = morv_new(align=align);
  t_result, op(cc), fft(ccd, 1), tol, what + " complex forward";
  t_result, op(cc, 2), fft(ccd, -1)/8, tol, what + " complex job 2";
  y = cc;
  op, y, 1;
  t_result, y, fft(ccd, -1), tol, what + " complex op, y, 1";
  op = morv_new(align=align);
  t_result, op(c2, 3), fft(double(c2), 1)/15, tol, what + " complex 2-D job 3";
  op = morv_new(real=1, align=align);
  t_result, op(cc), dft_first_rows(fft(ccd, 1), 5), tol,
    what + " real forward";
  t_result, op(cc(1:5), 1), fft(dft_hermitian(complex(double(cc(1:5))), 8),
                                  -1).re, tol, what + " real backward";
  op = morv_new(real=1, align=align);
  t_result, op(c2), dft_first_rows(fft(double(c2), 1), 3), tol,
    what + " real forward, odd first length";
  op = morv_new(real=1, align=align);
  t_result, op(c2e, 3), dft_first_rows(fft(double(c2e), 1), 4)/18, tol,
    what + " real job 3, even first length";
  t_result, op(ch, 1), fft(dft_hermitian(complex(double(ch)), 6), -1).re,
    tol, what + " real 2-D backward";
}

/* ---- Measuring planners leave the caller's data alone -------------------
   The first evaluation of an operator with planning 1 to 3 plans with
   FFTW's measuring planners; the input of that evaluation keeps its
   values, and the result is right also when the input itself is handed
   to FFTW (a temporary, or the subroutine form). */
pd = [2,8,6];
pzd = [2,5,6];
px = t_make(5, pd, 1);
pz = t_make(6, pd, 2);
ph = dft_r2c(t_make(5, pd, 3));
pn = numberof(px);
/* (real, job, input): input 1 px, 2 pz, 3 ph */
plan_cases = [[0,0,2], [0,2,2], [0,0,1], [1,0,1], [1,3,1], [1,1,3], [1,2,3]];
plan_inputs = [&px, &pz, &ph];
for (planning = 1; planning <= 3; ++planning) {
  for (align = 0; align <= 1; ++align) {
    for (c = 1; c <= dimsof(plan_cases)(3); ++c) {
      real = plan_cases(1, c);
      job = plan_cases(2, c);
      a = *plan_inputs(plan_cases(3, c));
      a0 = a;
      forward = (job == 0 || job == 3);
      if (real) want = forward ? dft_r2c(a) : dft_c2r(a, pd(2));
      else want = dft(a, (forward ? -1 : +1));
      if (job >= 2) want /= pn;
      what = swrite(format="planning=%d align=%d real=%d job %d on %s",
                    planning, align, real, job, typeof(a));
      /* variable in a function call */
      op = make_op(real, align, planning, dims=pd);
      t_result, op(a, job), want, tol, what + ", first call";
      t_same, a, a0, what + ", first call leaves its input";
      /* temporary of FFTW's input type */
      op = make_op(real, align, planning, dims=pd);
      t_result, (structof(a) == complex ? op(a + 0i, job) : op(a + 0.0, job)),
        want, tol, what + ", first call on a temporary";
      /* subroutine form */
      op = make_op(real, align, planning, dims=pd);
      y = a;
      op, y, job;
      t_result, y, want, tol, what + ", first call as a subroutine";
    }
  }
}
