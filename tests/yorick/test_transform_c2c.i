/* Complex operators: every job, every input type and every call form,
 * with and without align, at planning 0 and 1, against the naive DFT;
 * larger sizes against Yorick's fft; round trips.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

tol = 1e-11;

/* Job cases: 0 no job argument, 1 job [], 2..5 jobs 0..3. */
job_text = ["op(x)", "op(x, [])", "job 0", "job 1", "job 2", "job 3"];
/* Call forms: 1 variable in a function call (converted into the
   workspace), 2 temporary x+0 (same type for complex and float, long for
   the smaller integers), 3 complex temporary x+0i (FFTW's input type,
   transformed directly without align), 4 subroutine call on a copy. */
form_text = ["variable", "x+0", "x+0i", "subroutine"];

func c2c_eval(op, x, jc, form)
/* DOCUMENT c2c_eval(op, x, jc, form)
     applies OP to X with job case JC in call form FORM (tables above)
     and returns the result. */
{
  if (jc >= 2) job = jc - 2;
  if (form == 1) return jc ? op(x, job) : op(x);
  if (form == 2) return jc ? op(x + 0, job) : op(x + 0);
  if (form == 3) return jc ? op(x + 0i, job) : op(x + 0i);
  y = x;
  if (jc) op, y, job;
  else op, y;
  return y;
}

/* The oracle itself, against Yorick's fft. */
for (i = 1; i <= 2; ++i) {
  x = t_make(6, (i == 1 ? [2,6,5] : [3,3,4,7]), i);
  t_close, dft(x, -1), fft(x, 1), 1e-12, "naive forward DFT agrees with fft";
  t_close, dft(x, +1), fft(x, -1), 1e-12, "naive backward DFT agrees with fft";
}

/* Odd and even first lengths, lengths with large prime factors, ranks 1
   to 3. */
c2c_dims = [&[1,2], &[1,7], &[1,8], &[1,13], &[1,97], &[2,5,4], &[2,6,3],
            &[2,17,2], &[3,3,4,2], &[3,4,3,5]];
/* (align, planning) */
c2c_configs = [[0,0], [1,0], [0,1], [1,1]];

for (i = 1; i <= numberof(c2c_dims); ++i) {
  d = *c2c_dims(i);
  inputs = fwd = bwd = array(pointer, 7);
  for (tid = 0; tid <= 6; ++tid) {
    x = t_make(tid, d, i + tid);
    inputs(tid + 1) = &x;
    fwd(tid + 1) = &dft(x, -1);
    bwd(tid + 1) = &dft(x, +1);
  }
  n = numberof(x);
  for (c = 1; c <= dimsof(c2c_configs)(3); ++c) {
    align = c2c_configs(1, c);
    planning = c2c_configs(2, c);
    op = morv_new(align=align, planning=planning);
    for (tid = 0; tid <= 6; ++tid) {
      x = *inputs(tid + 1);
      f = *fwd(tid + 1);
      b = *bwd(tid + 1);
      want = [&f, &f, &f, &b, &(b/n), &(f/n)];
      for (jc = 0; jc <= 5; ++jc) {
        for (form = 1; form <= 4; ++form) {
          got = c2c_eval(op, x, jc, form);
          t_result, got, *want(jc + 1), tol,
            swrite(format="c2c %s align=%d planning=%d %s %s %s",
                   t_dims_text(d), align, planning, t_type_names(tid + 1),
                   job_text(jc + 1), form_text(form));
        }
      }
    }
  }
}

/* Larger sizes, including a prime length, against Yorick's fft. */
big_dims = [&[1,1000], &[1,997], &[2,64,48], &[2,101,30], &[3,12,10,14]];
for (i = 1; i <= numberof(big_dims); ++i) {
  d = *big_dims(i);
  xz = t_make(6, d, i);
  xi = t_make(2, d, i + 1);
  n = numberof(xz);
  fz = fft(xz, 1);
  bz = fft(xz, -1);
  fi = fft(xi, 1);
  for (align = 0; align <= 1; ++align) {
    op = morv_new(align=align);
    what = swrite(format="c2c %s align=%d", t_dims_text(d), align);
    t_result, op(xz), fz, tol, what + " complex forward";
    t_result, op(xz, 1), bz, tol, what + " complex backward";
    t_result, op(xz, 2), bz/n, tol, what + " complex job 2";
    t_result, op(xz, 3), fz/n, tol, what + " complex job 3";
    t_result, op(xz + 0), fz, tol, what + " complex temporary forward";
    t_result, op(xz + 0, 2), bz/n, tol, what + " complex temporary job 2";
    t_result, op(xi), fi, tol, what + " int forward";
    t_result, op(xi, 3), fi/n, tol, what + " int job 3";
  }
}

/* Round trips: job 2 undoes job 0 and job 1 undoes job 3. */
trip_dims = [&[1,7], &[1,16], &[2,9,4], &[2,10,3], &[3,5,2,3], &[2,97,2]];
for (i = 1; i <= numberof(trip_dims); ++i) {
  d = *trip_dims(i);
  for (align = 0; align <= 1; ++align) {
    op = morv_new(align=align);
    what = swrite(format="c2c %s align=%d", t_dims_text(d), align);
    x = t_make(6, d, i);
    t_close, op(op(x), 2), x, tol, what + " job 2 after job 0";
    t_close, op(op(x, 3), 1), x, tol, what + " job 1 after job 3";
    y = x;
    op, y;
    op, y, 2;
    t_result, y, x, tol, what + " subroutine job 0 then job 2";
    xs = t_make(1, d, i);
    t_result, op(op(xs), 2), complex(xs), tol, what + " short input, job 2 after job 0";
  }
}
