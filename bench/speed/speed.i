/*
 * speed.i --
 *
 * The package's side of bench/speed/run.  PLAN makes every case's
 * operator at planning 1, calls it once in each of its forms and saves
 * FFTW's wisdom to WISDOM; TIME loads WISDOM first, so that its operators
 * take exactly those plans, and appends "ID|pkg|SECONDS" lines to OUT
 * (tiny cases also "ID|floor|SECONDS", the same loop of y = -x).
 *
 *   yorick -batch bench/speed/speed.i BUILD_DIR SOURCE_DIR plan|time \
 *          CASEFILE WISDOM OUT [--quick]
 *
 * Times are medians of single calls (the input refilled outside the timed
 * region), over about S_BUDGET seconds and at least 5 calls; a tiny
 * case's sample is a batch of calls lasting about 2 ms, divided by its
 * count.
 */

_s_argv = get_argv();
if (numberof(_s_argv) < 7) {
  error, "usage: speed.i BUILD_DIR SOURCE_DIR plan|time CASEFILE WISDOM OUT [--quick]";
}
plug_dir, _(_s_argv(2) + "/", plug_dir());
include, _s_argv(3) + "/morv_fftw3.i", 1;
s_mode = _s_argv(4);
s_cases = _s_argv(5);
s_wisdom = _s_argv(6);
s_out = _s_argv(7);
s_quick = anyof(_s_argv == "--quick");
s_budget = s_quick ? 0.02 : 0.3;

func s_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

/* Median seconds of one run of CODE (extern x, z, x0, op, y, job), SETUP
   run before each and not timed. */
func s_time(code, setup)
{
  include, ["func _s_call(void) { extern x, z, x0, op, y, job; " + code + "; }",
            "func _s_setup(void) { extern x, z, x0, _s_nothing; " + setup + "; }",
            "func _s_both(n) { extern x, z, x0, op, y, job; for (i = 1; i <= n; ++i) { "
            + setup + "; " + code + "; } }",
            "func _s_alone(n) { extern x, z, x0; for (i = 1; i <= n; ++i) { "
            + setup + "; } }"], 1;
  _s_setup;
  _s_call;
  _s_setup;
  t0 = s_now();
  _s_call;
  once = s_now() - t0;
  t = [];
  t_end = s_now() + s_budget;
  if (once < 2e-4) {
    /* Below the timer's resolution: batches of calls with their refills,
       less a batch of the refills alone. */
    n = 8;
    for (;;) {
      t0 = s_now();
      _s_both, n;
      if (s_now() - t0 > 2e-3) break;
      n *= 2;
    }
    for (k = 0; k < 5 || (s_now() < t_end && k < 301); ++k) {
      t0 = s_now();
      _s_both, n;
      t1 = s_now();
      _s_alone, n;
      grow, t, ((t1 - t0) - (s_now() - t1))/n;
    }
    return median(t);
  }
  for (k = 0; k < 5 || (s_now() < t_end && k < 301); ++k) {
    _s_setup;
    t0 = s_now();
    _s_call;
    grow, t, s_now() - t0;
  }
  return median(t);
}

/* Median seconds of one CODE in batches of calls (tiny cases): the loop
   is the same for every code timed this way. */
func s_time_batch(code)
{
  include, ["func _s_batch(n) { extern x, op, y, job; for (i = 1; i <= n; ++i) { "
            + code + "; } }"], 1;
  _s_batch, 10;
  n = 100;
  for (;;) {
    t0 = s_now();
    _s_batch, n;
    if (s_now() - t0 > 2e-3) break;
    n *= 2;
  }
  t = [];
  t_end = s_now() + s_budget;
  for (k = 0; k < 5 || (s_now() < t_end && k < 301); ++k) {
    t0 = s_now();
    _s_batch, n;
    grow, t, (s_now() - t0)/n;
  }
  return median(t);
}

f = open(s_cases);
lines = [];
while ((l = rdline(f))) if (strpart(l, 1:1) != "#" && strlen(l)) grow, lines, l;
close, f;

if (s_mode == "time") morv_import_wisdom, s_wisdom;
out = (s_mode == "time") ? open(s_out, "a") : [];
for (c = 1; c <= numberof(lines); ++c) {
  w = strtok(lines(c), " ", 20);
  w = w(where(w));
  id = w(1);
  kind = w(2);
  job = long(tonum(w(3)));
  form = w(4);
  align = long(tonum(w(5)));
  dims = grow(numberof(w) - 5, long(tonum(w(6:))));
  real = (kind != "c2c");
  op = morv_new(dims=dims, real=real, align=align, planning=1, verbose=0);
  random_seed, 0.5;
  x0 = random(dims) - 0.5;
  if (!real) x0 = x0 + 1i*(random(dims) - 0.5);
  if (kind == "c2r") x0 = op(x0);
  if (form == "s") {
    /* A complex operator's variable is refilled in its own storage; a
       real one's becomes the result, so each call starts from a copy. */
    code = job ? "op, z, job" : "op, z";
    setup = (kind == "c2c") ? "z(*) = x0(*)" : "z = x0";
  } else {
    /* The function form leaves x alone: nothing to refill. */
    code = (form == "t") ? "y = op(x + 0" : "y = op(x";
    code += job ? ", job)" : ")";
    setup = "_s_nothing = 0";
  }
  if (s_mode == "plan") {
    z = x = x0;
    include, ["func _s_once(void) { extern x, z, op, y, job; " + code + "; }"], 1;
    _s_once;
    z = x = x0;
    _s_once;
  } else if (strpart(id, 1:4) == "tiny") {
    x = x0;
    write, out, format="%s|pkg|%.6g\n", id, s_time_batch(code);
    write, out, format="%s|floor|%.6g\n", id, s_time_batch("y = -x");
    /* The same call on one element, which transforms nothing: what the
       interpreter and the call's decoding cost before any route. */
    op = morv_new(dims=[1, 1], real=real, planning=1, verbose=0);
    x = x0(1:1);
    write, out, format="%s|one|%.6g\n", id, s_time_batch(code);
  } else {
    z = x0;
    x = x0;
    write, out, format="%s|pkg|%.6g\n", id, s_time(code, setup);
  }
  op = x = z = y = x0 = [];
}
if (s_mode == "plan") {
  morv_export_wisdom, s_wisdom;
} else {
  close, out;
}
quit;
