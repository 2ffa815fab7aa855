/*
 * compare.i --
 *
 * One round of the side-by-side comparison of two builds (bench/core/compare):
 * times each case's call on one build and appends one line per case to
 * OUT, "case seconds", the median of repeated calls on an operator that
 * has its plans.
 *
 *   yorick -batch bench/core/compare.i BUILD_DIR SOURCE_DIR OUT
 */

_c_argv = get_argv();
plug_dir, _(_c_argv(2) + "/", plug_dir());
include, _c_argv(3) + "/morv_fftw3.i", 1;
c_out = _c_argv(4);

func c_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

/* Median seconds of one call of CODE (run with extern x, z, op, y, job),
   over calls for about 0.2 s, at least 5; SETUP refills the input before
   each call and is not timed. */
func c_time(code, setup)
{
  include, ["func _c_call(void) { extern x, z, op, y, job; " + code + "; }",
            "func _c_setup(void) { extern x, z, x0, z0; " + setup + "; }"], 1;
  _c_setup;
  _c_call;   /* plans */
  t = [];
  t_end = c_now() + 0.2;
  for (k = 0; k < 5 || (c_now() < t_end && k < 401); ++k) {
    _c_setup;
    t0 = c_now();
    _c_call;
    grow, t, c_now() - t0;
  }
  return median(t);
}

/* name, shape, real, align, job, form: 0 y = op(x), 1 op, z, 2 y = op(x + 0) */
c_cases = [["c2c 64x64 y=op(x)", "[2,64,64]", "0", "0", "0", "0"],
           ["c2c 64x64 op,z", "[2,64,64]", "0", "0", "0", "1"],
           ["c2c 512x512 y=op(x)", "[2,512,512]", "0", "0", "0", "0"],
           ["c2c 512x512 op,z,3", "[2,512,512]", "0", "0", "3", "1"],
           ["c2c 2048x2048 op,z", "[2,2048,2048]", "0", "0", "0", "1"],
           ["c2c 2048x2048 y=op(x)", "[2,2048,2048]", "0", "0", "0", "0"],
           ["c2c 128^3 op,z", "[3,128,128,128]", "0", "0", "0", "1"],
           ["c2c 512x512 align y=op(x)", "[2,512,512]", "0", "1", "0", "0"],
           ["r2c 1024x1024 y=op(x)", "[2,1024,1024]", "1", "0", "0", "0"],
           ["r2c 1024x1024 y=op(x+0)", "[2,1024,1024]", "1", "0", "0", "2"],
           ["c2r 1024x1024 y=op(z,2)", "[2,1024,1024]", "1", "0", "2", "0"],
           ["r2c 1024x1024 align y=op(x)", "[2,1024,1024]", "1", "1", "0", "0"],
           ["c2c 2^20 y=op(x)", "[1,1048576]", "0", "0", "0", "0"],
           ["r2c 64x64 y=op(x)", "[2,64,64]", "1", "0", "0", "0"]];
f = open(c_out, "a");
for (c = 1; c <= dimsof(c_cases)(3); ++c) {
  dims = [];
  exec_ = "extern dims; dims = " + c_cases(2, c) + ";";
  include, [exec_], 1;
  real = long(tonum(c_cases(3, c)));
  align = long(tonum(c_cases(4, c)));
  job = long(tonum(c_cases(5, c)));
  form = tonum(c_cases(6, c));
  op = morv_new(real=real, align=align, dims=dims);
  x0 = random(dims);
  if (!real) x0 = x0 + 1i*random(dims);
  if (real && (job == 1 || job == 2)) x0 = op(x0);
  code = ["y = op(x, job)", "op, z, job", "y = op(x + 0, job)"](long(form) + 1);
  setup = (form == 1 ? "z = x0" : "x = x0");
  t = c_time(code, setup);
  write, f, format="%s|%.6g\n", c_cases(1, c), t;
  op = x = z = y = x0 = [];
}
close, f;
quit;
