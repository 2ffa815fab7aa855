/* Storage shared by several names.  Yorick does not copy an array passed
 * to a function parameter, nor with eq_nocopy, p = &x or save(v=x), and
 * reshape makes a view of another array's storage: the subroutine form
 * op, x must then leave the other holder with exactly the input, or,
 * where a complex operator transforms a complex variable in its own
 * storage, with exactly the transform that x holds.  Never with a scaled
 * or half-destroyed array.  A view's storage belongs to the viewed array,
 * which keeps its values: op, v on a view gives v a new array.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

tol = 1e-11;
sh_d = [2,6,5];         /* real-space dimensions */
sh_zd = [2,4,5];        /* complex side of a real operator */
sh_n = 30;

/* The four ways to share the storage of x, each followed by op, x, job
   on one of the names.  Returns [&transformed, &other]: the value of the
   name that op ran on, and that of the other holder.  The parameter form
   is func f(a) { op, a, job; return a; } called as f(x). */
func sh_param(a, op, job)
{
  op, a, job;
  return a;
}
func sh_run(form, op, x, job)
{
  if (form == "parameter") {
    r = sh_param(x, op, job);
    return [&r, &x];
  }
  if (form == "eq_nocopy") {
    eq_nocopy, held, x;
    op, x, job;
    return [&x, &held];
  }
  if (form == "pointer") {
    p = &x;
    op, x, job;
    return [&x, p];
  }
  if (form == "save") {
    o = save(v=x);
    op, x, job;
    v = o.v;
    return [&x, &v];
  }
  if (form == "view") {
    /* op runs on a reshape view of another array, y */
    y = x;
    reshape, v, &y, structof(y), dimsof(y);
    op, v, job;
    return [&v, &y];
  }
  if (form == "viewed") {
    /* op runs on the array that a reshape view shows */
    reshape, v, &x, structof(x), dimsof(x);
    op, x, job;
    return [&x, &v];
  }
  error, "unknown form " + form;
}

sh_forms = ["parameter", "eq_nocopy", "pointer", "save", "view", "viewed"];

/* Cases: real, input type id, job.  Backward cases of the real operator
   take a half spectrum (complex) or an even real array (double). */
sh_cases = [[0,6,0], [0,6,1], [0,6,2], [0,6,3], [0,5,0], [0,5,2], [0,2,3],
            [1,5,0], [1,5,3], [1,2,0], [1,6,1], [1,6,2], [1,5,2]];

for (align = 0; align <= 1; ++align) {
  for (c = 1; c <= dimsof(sh_cases)(3); ++c) {
    real = sh_cases(1, c);
    tid = sh_cases(2, c);
    job = sh_cases(3, c);
    forward = (job == 0 || job == 3);
    if (real && !forward) {
      x0 = (tid == 6 ? dft_r2c(t_make(5, sh_d, c)) :
            t_make(tid, sh_zd, c, sym=1));
      want = dft_c2r(x0, sh_d(2));
    } else {
      x0 = t_make(tid, sh_d, c);
      want = real ? dft_r2c(x0) : dft(x0, (forward ? -1 : +1));
    }
    if (job >= 2) want /= sh_n;
    in_place = (!real && tid == 6);
    for (f = 1; f <= numberof(sh_forms); ++f) {
      op = morv_new(real=real, align=align, dims=sh_d);
      what = swrite(format="align=%d real=%d %s op, x, %d on %s", align,
                    real, sh_forms(f), job, t_type_names(tid + 1));
      x = x0;
      got = sh_run(sh_forms(f), op, x, job);
      t_result, *got(1), want, tol, what + ": op's name holds the transform";
      if (in_place && sh_forms(f) != "view") t_same, *got(2), *got(1), what + ": the other name sees it";
      else t_same, *got(2), x0, what + ": the other name keeps the input";
      t_same, op.nevals, 1, what + ": one evaluation";
    }
    op = morv_new(real=real, align=align, dims=sh_d);
    /* The function form on a dereferenced pointer is no temporary. */
    x = x0;
    p = &x;
    r = op(*p, job);
    t_result, r, want, tol,
      swrite(format="align=%d real=%d op(*p, %d)", align, real, job);
    t_same, x, x0, swrite(format="align=%d real=%d op(*p, %d) leaves x",
                          align, real, job);
  }
}
