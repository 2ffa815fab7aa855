/* Real operators: real-to-complex forward and complex-to-real backward
 * transforms for every job, input type and call form, with and without
 * align, at planning 0 and 1, bound by a first forward call or by DIMS,
 * against the naive DFT; larger sizes against Yorick's fft; round trips.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

tol = 1e-11;

/* Job cases: 0 no job argument, 1 job [], 2..5 jobs 0..3. */
job_text = ["op(x)", "op(x, [])", "job 0", "job 1", "job 2", "job 3"];
/* Call forms: 1 variable in a function call (converted into the
   workspace), 2 temporary x+0, 3 temporary of FFTW's input type (double
   x+0.0 forward, complex x+0i backward: transformed directly without
   align), 4 subroutine call on a copy. */
form_text = ["variable", "x+0", "x+0.0 / x+0i", "subroutine"];

func real_eval(op, x, jc, form)
/* DOCUMENT real_eval(op, x, jc, form)
     applies the real operator OP to X with job case JC in call form FORM
     (tables above) and returns the result. */
{
  if (jc >= 2) job = jc - 2;
  if (form == 1) return jc ? op(x, job) : op(x);
  if (form == 2) return jc ? op(x + 0, job) : op(x + 0);
  if (form == 3) {
    if (jc == 3 || jc == 4) return op(x + 0i, job);
    return jc ? op(x + 0.0, job) : op(x + 0.0);
  }
  y = x;
  if (jc) op, y, job;
  else op, y;
  return y;
}

/* The oracle itself: the half spectrum agrees with fft, and the
   complex-to-real reference inverts it up to the factor N, for odd and
   even first lengths. */
for (i = 1; i <= 3; ++i) {
  d = [&[2,6,5], &[3,7,4,3], &[1,9]](i);
  x = t_make(5, *d, i);
  z = dft_r2c(x);
  t_close, z, dft_first_rows(fft(x, 1), (*d)(2)/2 + 1), 1e-12,
    "half spectrum agrees with fft";
  t_close, dft_c2r(z, (*d)(2)), numberof(x)*x, 1e-12,
    "complex-to-real reference inverts the half spectrum";
}

/* Odd and even first lengths, lengths with large prime factors, ranks 1
   to 3. */
r2c_dims = [&[1,2], &[1,3], &[1,7], &[1,8], &[1,13], &[1,97], &[2,5,4],
            &[2,6,3], &[2,17,2], &[3,3,4,2], &[3,4,3,5], &[3,7,2,3]];
/* (align, planning, bound by DIMS): an operator bound by DIMS makes its
   backward plan first. */
r2c_configs = [[0,0,0], [1,0,1], [0,1,1], [1,1,0]];

for (i = 1; i <= numberof(r2c_dims); ++i) {
  d = *r2c_dims(i);
  l = d(2);
  zd = d;
  zd(2) = l/2 + 1;
  /* Forward inputs: every real type.  Backward inputs: real types with
     data even in the other dimensions, and the half spectrum of a double
     array, all of them Hermitian half spectra. */
  finputs = fwant = binputs = bwant = array(pointer, 7);
  for (tid = 0; tid <= 6; ++tid) {
    if (tid < 6) {
      x = t_make(tid, d, i + tid);
      finputs(tid + 1) = &x;
      fwant(tid + 1) = &dft_r2c(x);
      z = t_make(tid, zd, i + tid, sym=1);
    } else {
      z = dft_r2c(t_make(5, d, i + 7));
    }
    binputs(tid + 1) = &z;
    bwant(tid + 1) = &dft_c2r(z, l);
  }
  n = numberof(*finputs(1));
  for (c = 1; c <= dimsof(r2c_configs)(3); ++c) {
    align = r2c_configs(1, c);
    planning = r2c_configs(2, c);
    by_dims = r2c_configs(3, c);
    op = (by_dims ? morv_new(real=1, align=align, planning=planning, dims=d)
          : morv_new(real=1, align=align, planning=planning));
    for (pass = 1; pass <= 2; ++pass) {
      backward = (pass == 1) == by_dims;
      for (tid = 0; tid <= 6; ++tid) {
        if (backward) {
          x = *binputs(tid + 1);
          w = *bwant(tid + 1);
          want = [&[], &[], &[], &w, &(w/n), &[]];
          jcs = [3, 4];
        } else {
          if (tid == 6) continue;
          x = *finputs(tid + 1);
          w = *fwant(tid + 1);
          want = [&w, &w, &w, &[], &[], &(w/n)];
          jcs = [0, 1, 2, 5];
        }
        for (k = 1; k <= numberof(jcs); ++k) {
          jc = jcs(k);
          for (form = 1; form <= 4; ++form) {
            got = real_eval(op, x, jc, form);
            t_result, got, *want(jc + 1), tol,
              swrite(format="real %s align=%d planning=%d dims=%d %s %s %s",
                     t_dims_text(d), align, planning, by_dims,
                     t_type_names(tid + 1), job_text(jc + 1),
                     form_text(form));
          }
        }
      }
    }
  }
}

/* Larger sizes against Yorick's fft: the half spectrum of the forward
   transform, and the complex-to-real transform of that half spectrum. */
big_dims = [&[1,1000], &[1,999], &[2,64,48], &[2,63,20], &[3,11,10,12]];
for (i = 1; i <= numberof(big_dims); ++i) {
  d = *big_dims(i);
  l = d(2);
  x = t_make(5, d, i);
  xi = t_make(2, d, i + 1);
  n = numberof(x);
  z = dft_first_rows(fft(x, 1), l/2 + 1);
  zi = dft_first_rows(fft(xi, 1), l/2 + 1);
  zback = fft(dft_hermitian(z, l), -1).re;
  for (align = 0; align <= 1; ++align) {
    op = morv_new(real=1, align=align);
    what = swrite(format="real %s align=%d", t_dims_text(d), align);
    t_result, op(x), z, tol, what + " double forward";
    t_result, op(x, 3), z/n, tol, what + " double job 3";
    t_result, op(x + 0.0), z, tol, what + " double temporary forward";
    t_result, op(xi), zi, tol, what + " int forward";
    t_result, op(z, 1), zback, tol, what + " backward";
    t_result, op(z, 2), zback/n, tol, what + " job 2";
    t_result, op(z + 0i, 2), x, tol, what + " complex temporary job 2";
  }
}

/* Round trips, odd and even first lengths: job 2 undoes job 0 and job 1
   undoes job 3; the results are double arrays of the real-space
   dimensions. */
trip_dims = [&[1,7], &[1,16], &[2,9,4], &[2,10,3], &[3,5,2,3], &[2,97,2]];
for (i = 1; i <= numberof(trip_dims); ++i) {
  d = *trip_dims(i);
  for (align = 0; align <= 1; ++align) {
    op = morv_new(real=1, align=align);
    what = swrite(format="real %s align=%d", t_dims_text(d), align);
    x = t_make(5, d, i);
    t_result, op(op(x), 2), x, tol, what + " job 2 after job 0";
    t_result, op(op(x, 3), 1), x, tol, what + " job 1 after job 3";
    y = x;
    op, y;
    op, y, 2;
    t_result, y, x, tol, what + " subroutine job 0 then job 2";
    xs = t_make(1, d, i);
    t_result, op(op(xs), 2), double(xs), tol,
      what + " short input, job 2 after job 0";
  }
}
