/* Floating-point traps.  Yorick turns overflow, invalid operations and
 * division by zero into interpreter errors; the operator holds the traps
 * while FFTW plans and transforms, so Inf and NaN propagate into the
 * result, and gives them back afterwards.  Checked on every path and form
 * (complex, real-to-complex, complex-to-real; aligned or not; function or
 * subroutine; direct or converted input; scaled or not), with a follow-up
 * transform of finite data on the same operator, planning right after,
 * and the interpreter's own traps still firing.
 *
 * The checks never do arithmetic on Inf or NaN (that would trap):
 * finiteness is read from the bits.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.4142;

fp_big = 1e308;
fp_sigfpe = "Floating point interrupt (SIGFPE)";

/* Does this interpreter trap at all?  Not under valgrind, which does not
   emulate floating-point exceptions: the checks that traps are given back
   then have nothing to compare with. */
fp_traps = (rl_run("extern fp_y; fp_y = fp_big*10.0;") == fp_sigfpe);
if (!get_env("MORV_UNDER_VALGRIND"))
  t_ok, fp_traps, "the interpreter traps overflow before any transform";
if (!fp_traps) write, "note: no floating-point traps here; trap checks skipped";

func fp_input(kind, real, job, t)
/* The input of KIND ("over", "inf", "nan") for an operator bound to [1,4]
   (real-space length 4), for JOB, as type id T. */
{
  c2r = real && (job == 1 || job == 2);
  if (kind == "over") {
    x = c2r ? [fp_big, fp_big, fp_big] : [fp_big, -fp_big, fp_big, 1.0];
  } else {
    x = c2r ? rl_r2c(random(4) - 0.5) : random(4) - 0.5;
    x = rl_special(x, (kind == "inf" ? 1 : 2), 1);
  }
  if (t == 6) return complex(x);
  if (t == 4) return float(x);
  return double(x);
}

func fp_check(kind, real, job, x, y, what)
/* Checks the result Y of JOB on the special input X. */
{
  c2r = real && (job == 1 || job == 2);
  fin = rl_finite(y);
  if (kind != "over") {
    /* x(1) enters every output with a unit coefficient. */
    t_ok, noneof(fin), what + ": Inf or NaN reaches every output";
    return;
  }
  if (job >= 2) {
    /* Scaling comes first and 1e308/4 no longer overflows. */
    base = (job == 2 ? 1 : 0);
    t_ok, allof(fin), what + ": scaled result is finite";
    if (allof(fin)) t_close, y, rl_oracle(real, base, x*0.25, 4), 1e-12,
                      what + ": scaled result";
    return;
  }
  /* Unscaled: the output whose exact value overflows is not finite;
     x0 - x2 = 0 keeps the odd frequencies of the length-4 transform
     finite and exact, up to rounding. */
  if (c2r) {
    t_ok, !fin(1), what + ": x0 = z0 + 2 z1 + z2 overflows";
    return;
  }
  t_ok, !fin(3), what + ": X2 overflows";
  w = rl_oracle(real, job, x*0.25, 4);
  odd = real ? [2] : [2, 4];
  t_ok, allof(fin(odd)), what + ": odd frequencies finite";
  if (allof(fin(odd))) t_close, y(odd), 4.0*w(odd), 1e-12,
                         what + ": odd frequencies";
}

fp_count = 0;
for (real = 0; real <= 1; ++real) {
  for (align = 0; align <= 1; ++align) {
    for (planning = 0; planning <= 1; ++planning) {
      op = morv_new(real=real, align=align, planning=planning, dims=[1,4]);
      n_op = 0;
      for (job = 0; job <= 3; ++job) {
        c2r = real && (job == 1 || job == 2);
        for (k = 1; k <= 3; ++k) {
          kind = ["over", "inf", "nan"](k);
          for (t = 4; t <= 6; ++t) {
            if (real && t == 6 && !c2r) continue;   /* refused input */
            if (kind == "over" && t == 4) continue; /* 1e308 is no float */
            for (form = 0; form <= 2; ++form) {
              what = swrite(format="real=%d align=%d planning=%d job=%d %s %s form=%d",
                            real, align, planning, job, kind, t_type_names(t+1), form);
              x = fp_input(kind, real, job, t);
              keep = x;
              fp_x = x;
              fp_op = op;
              fp_job = job;
              fp_form = form;
              msg = rl_run("extern fp_y; fp_y = rl_eval(fp_op, fp_x, fp_job, fp_form);");
              ++fp_count;
              ++n_op;
              t_ok, msg == "", what + ": completes, got \"" + msg + "\"";
              if (msg != "") continue;
              if (form != 2) t_ok, rl_identical(fp_x, keep), what + ": input kept";
              fp_check, kind, real, job, (t == 4 ? double(x) : x), fp_y, what;
              if (fp_traps) t_same, rl_run("fp_z = fp_big*10.0;"), fp_sigfpe,
                              what + ": traps given back";
              /* The same operator, on finite data right after. */
              xf = rl_input(real, job, [1,4], t);
              t_close, rl_eval(op, xf, job, form), rl_oracle(real, job, xf, 4),
                1e-12, what + ": finite transform after";
            }
          }
        }
      }
      t_same, op.nevals, 2*n_op, swrite(format="real=%d align=%d planning=%d: nevals",
                                        real, align, planning);
    }
  }
}
t_ok, fp_count > 300, swrite(format="%d special transforms", fp_count);

/* Multi-dimensional arrays and the first evaluation of unbound operators:
   one Inf or NaN anywhere reaches every output. */
for (real = 0; real <= 1; ++real) {
  for (align = 0; align <= 1; ++align) {
    for (what = 1; what <= 2; ++what) {
      for (pos = 1; pos <= 24; pos += 7) {
        d = [3, 4, 3, 2];
        x = rl_special(random(d) - 0.5, what, pos);
        op = morv_new(real=real, align=align, planning=1);
        fp_op = op;
        fp_x = x;
        label = swrite(format="real=%d align=%d [4,3,2] %s at %d", real, align,
                       (what == 1 ? "Inf" : "NaN"), pos);
        msg = rl_run("extern fp_y; fp_y = fp_op(fp_x);");
        t_ok, msg == "", label + ": forward completes: " + msg;
        if (msg == "") t_ok, noneof(rl_finite(fp_y)), label + ": forward reaches every output";
        if (msg == "") {
          fp_z = fp_y;
          msg = rl_run("extern fp_z; fp_op, fp_z, 2;");
          t_ok, msg == "", label + ": backward in place completes: " + msg;
          if (msg == "") t_ok, noneof(rl_finite(fp_z)), label + ": backward reaches every output";
        }
        xf = random(d);
        t_close, op(op(xf), 2), xf, 1e-12, label + ": finite round trip after";
      }
    }
  }
}

/* Single elements are converted, not transformed: the bits stay. */
x = rl_special([0.0], 1, 1);
t_ok, rl_identical(double(morv_new()(x)), x), "[Inf] to complex";
x = rl_special([0.0], 2, 1);
t_ok, rl_identical(double(morv_new(align=1)(x, 3)), x), "[NaN] job 3";
z = rl_special([1.0 + 2i], 1, 1);
t_ok, rl_identical(morv_new(real=1, dims=[1,1])(z, 1), double(z)), "[Inf+2i] complex-to-real";

/* Planning right after a non-finite transform, and planning of an operator
   whose first input is non-finite, for sizes not planned before. */
for (align = 0; align <= 1; ++align) {
  op = morv_new(align=align);
  y = op(fp_input("over", 0, 0, 5));
  p1 = morv_new(planning=1, align=align);
  xf = random(30, 7) + 1i*random(30, 7);
  t_close, p1(xf), rl_c2c(xf, 1), 1e-12, swrite(format="align=%d: planning=1 after overflow", align);
  p2 = morv_new(planning=1, real=1, align=align);
  xn = rl_special(random(42, 5), 2, 17);
  fp_op = p2;
  fp_x = xn;
  t_same, rl_run("extern fp_y; fp_y = fp_op(fp_x);"), "", swrite(format="align=%d: measuring planner on NaN input", align);
  t_ok, noneof(rl_finite(fp_y)), swrite(format="align=%d: NaN reaches every output", align);
  xf = random(42, 5);
  t_close, p2(xf), rl_r2c(xf), 1e-12, swrite(format="align=%d: that plan on finite data", align);
  t_close, p2(p2(xf), 2), xf, 1e-12, swrite(format="align=%d: backward plan made after NaN", align);
}

/* The interpreter still traps, its own fft included. */
if (fp_traps) {
  t_same, rl_run("extern fp_y; fp_y = fp_big*10.0;"), fp_sigfpe, "overflow still traps";
  t_same, rl_run("extern fp_y; fp_y = fft([1e308, -1e308, 1e308, 1.0], 1);"), fp_sigfpe,
    "Yorick's fft still traps";
  t_same, rl_run("extern fp_y; fp_y = 1.0/(fp_big - fp_big);"), fp_sigfpe, "division by zero still traps";
}
