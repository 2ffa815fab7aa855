/* Randomized bad input, with a fixed seed and a bounded number of calls.
 * Every builtin of the package and operators of every kind (bound and
 * unbound, real and complex, aligned or not) are called with values of
 * every kind Yorick has: nil, strings, numeric arrays of each type and of
 * rank 0 to 11, special numbers, ranges, pointers, structs, functions,
 * objects and streams; positional and keyword arguments (valid keywords
 * with bad values, unknown keywords) in function and subroutine form.
 *
 * Every call must either complete or raise an interpreter error.  After
 * each call the arguments are unchanged (except the variable that a
 * successful subroutine call on an operator replaces by its transform);
 * after a failed call on an operator its evaluation count has not moved,
 * an unbound operator is still unbound, and the operator still
 * transforms correctly.  Successful calls are checked against direct
 * computations.  Wisdom files go to a temporary directory only.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.1234;

bi_dir = rl_tempdir("badinput");

struct BI_S { long a; double b; }
func bi_fn(a, b) { return a; }
bi_target = [1.0, 2.0];
bi_stream = create(bi_dir + "stream.txt");

func bi_pick(n) { return 1 + long(floor(n*random())); }

func bi_dims(r)
/* a dimension list of rank R (0 to 11) with at most 64 elements; at rank
   11 only the last two lengths exceed 1 (see bi_numeric) */
{
  d = array(1, r + 1);
  d(1) = r;
  if (r == 11) {
    d(11:12) = 1 + [bi_pick(3), bi_pick(3)] - 1;
    return d;
  }
  for (k = 1; k <= min(r, 3); ++k) d(1 + bi_pick(r)) = 1 + bi_pick(3);
  return d;
}

func bi_array(value, d)
/* an array of VALUE's type with dimension list D, rank 11 included */
{
  if (d(1) <= 10) return array(value, d);
  return array(value, d(2), d(3), d(4), d(5), d(6), d(7), d(8), d(9),
               d(10), d(11), d(12));
}

func bi_numeric(t, d)
/* random numeric array of type id T with dimension list D */
{
  n = rl_ntot(d);
  v = rl_data([1, n], t);
  if (d(1) == 11) {
    /* Yorick cannot index a rank-11 array; insert nine unit dimensions
       in front of a two-dimensional one instead */
    return reform(v, [2, d(11), d(12)])(-,-,-,-,-,-,-,-,-,..);
  }
  a = bi_array(v(1), d);
  a(*) = v;
  return a;
}

/* Integer values around every limit the package checks. */
bi_ints = [0, 1, -1, 2, 3, 4, 7, -2, 2^31 - 1, 2^31, 2^32 + 1, 2^40,
           2^62, 0x7fffffffffffffff, -0x7fffffffffffffff - 1];

func bi_special_real(k)
{
  x = [[0.5, 1.0, -0.0, 1e308, 2.5, 0.0, 0.0, 3.0]](k);
  if (k == 6 || k == 7) {
    a = [0.0];
    ieee_set, a, (k == 6 ? 1 : 2);   /* Inf, NaN */
    x = a(1);
  }
  return x;
}

/* Dimension-list-like vectors, valid and not. */
bi_lists = save();
save, bi_lists, string(0), [1, 4], string(0), [2, 4, 3], string(0), [0],
  string(0), [1, 0], string(0), [2, 3], string(0), [1, -1],
  string(0), [11, 1,1,1,1,1,1,1,1,1,1,1], string(0), [1, 2^31],
  string(0), [3, 2^30, 2^30, 2^30], string(0), [2, 4, 3, 5],
  string(0), [10, 1,1,1,1,1,1,1,1,1,2], string(0), [-1];

bi_force_int = 0;   /* the sweep sets it to try every integer in turn */

bi_nkinds = 26;
bi_kind_names = ["nil", "path string", "null string", "empty string",
                 "string array", "numeric array", "list", "integer",
                 "real", "complex", "range", "pointer", "null pointer",
                 "pointer array", "struct", "struct array",
                 "struct definition", "function", "builtin", "object",
                 "operator", "this operator", "stream", "valid input",
                 "integer array", "char dims"];

func bi_value(kind, op)
/* a value of KIND (1 to bi_nkinds); OP is the operator under test, if
   any, for the kinds that relate to it */
{
  if (kind == 1) return [];
  if (kind == 2) return bi_dir + ["w", "x/y", "", "stream.txt"](bi_pick(4));
  if (kind == 3) return string(0);
  if (kind == 4) return "";
  if (kind == 5) return bi_array(bi_dir + "s", bi_dims(bi_pick(12) - 1));
  if (kind == 6) return bi_numeric(bi_pick(7) - 1, bi_dims(bi_pick(12) - 1));
  if (kind == 7) return bi_lists(noop(bi_pick(bi_lists(*))));
  if (kind == 8) {
    i = bi_force_int;
    if (!i) i = bi_pick(numberof(bi_ints));
    v = bi_ints(i);
    return rl_cast(v, bi_pick(4) - 1);     /* wraps for the short types */
  }
  if (kind == 9) {
    k = bi_pick(8);
    v = bi_special_real(k);
    return (k != 4 && bi_pick(3) == 1) ? float(v) : v;   /* 1e308 is no float */
  }
  if (kind == 10) return [1.0 + 2i, 0i, 3.0 - 0i](bi_pick(3));
  if (kind == 11) {
    k = bi_pick(4);
    if (k == 1) return 1:3;
    if (k == 2) return 2:8:2;
    if (k == 3) return 1:1;
    return -1:0;
  }
  if (kind == 12) return &bi_target;
  if (kind == 13) return pointer();
  if (kind == 14) return bi_array(&bi_target, bi_dims(bi_pick(4)));
  if (kind == 15) return BI_S(a=4, b=2.5);
  if (kind == 16) return bi_array(BI_S(a=1), bi_dims(bi_pick(12) - 1));
  if (kind == 17) return BI_S;
  if (kind == 18) return bi_fn;
  if (kind == 19) return sin;
  if (kind == 20) return save(a=1, dims=[1, 4]);
  if (kind == 21) return morv_new(real=bi_pick(2) - 1);
  if (kind == 22) return op;
  if (kind == 23) return bi_stream;
  if (kind == 24) {
    /* a numeric array that fits OP, or a small random one */
    t = bi_pick(7) - 1;
    if (is_void(op) || is_void(op.dims)) return bi_numeric(t, bi_dims(bi_pick(4) - 1));
    d = (op.real && bi_pick(2) == 1) ? op.zdims : op.dims;
    return bi_numeric(t, d);
  }
  if (kind == 25) return rl_cast(bi_ints(1 + (indgen(bi_pick(5)) % numberof(bi_ints))),
                                 bi_pick(4) - 1);
  return char([1, 4 + bi_pick(250)]);
}

/* The builtins, and the keyword names tried on every call: the five of
   morv_new, member names and others. */
bi_builtins = ["morv_new", "morv_version", "morv_threads", "morv_implementation",
               "morv_best_dim", "morv_indgen", "morv_export_wisdom",
               "morv_import_wisdom", "morv_forget_wisdom"];
bi_keys = ["align", "real", "nthreads", "planning", "dims",
           "nevals", "zdims", "impl", "foo", "job"];

/* Operators under test: every kind, bound and unbound. */
func bi_make(k)
/* operator kind K (1 to 16) */
{
  k -= 1;
  real = k % 2;
  align = (k / 2) % 2;
  planning = (k / 4) % 2;
  if ((k / 8) % 2) return morv_new(real=real, align=align, planning=planning);
  return morv_new(real=real, align=align, planning=planning, dims=[2, 4, 3]);
}
bi_nops = 16;
bi_ops = save();
for (k = 1; k <= bi_nops; ++k) save, bi_ops, string(0), bi_make(k);

func bi_code(name, sub, nargs, keymask, tmpmask)
/* Yorick code calling NAME (a function name or "bi_op") in subroutine
   form when SUB, else as a function storing into bi_res, with NARGS
   arguments bi_a1...: argument i is a keyword when bit i of KEYMASK is
   set (its name in bi_keyname(i)) and a temporary expression when bit i
   of TMPMASK is set. */
{
  args = "";
  for (i = 1; i <= nargs; ++i) {
    a = swrite(format="bi_a%d", i);
    if (tmpmask & (1 << i)) a = "rl_tmp(" + a + ")";
    if (keymask & (1 << i)) a = bi_keyname(i) + "=" + a;
    args += (i > 1 ? ", " : "") + a;
  }
  if (sub) return name + (nargs ? ", " + args : "") + ";";
  return "extern bi_res; bi_res = " + name + "(" + args + ");";
}

func bi_set_args(kinds, op)
/* fills bi_a1... with values of KINDS, and bi_k1... with copies */
{
  extern bi_a1, bi_a2, bi_a3, bi_a4, bi_k1, bi_k2, bi_k3, bi_k4;
  bi_a1 = bi_a2 = bi_a3 = bi_a4 = [];
  n = numberof(kinds);
  if (n >= 1) { bi_a1 = bi_value(kinds(1), op); bi_k1 = bi_a1; }
  if (n >= 2) { bi_a2 = bi_value(kinds(2), op); bi_k2 = bi_a2; }
  if (n >= 3) { bi_a3 = bi_value(kinds(3), op); bi_k3 = bi_a3; }
  if (n >= 4) { bi_a4 = bi_value(kinds(4), op); bi_k4 = bi_a4; }
}

func bi_args_kept(n, skip)
/* the first N arguments are as they were, argument SKIP excepted */
{
  ok = 1;
  if (n >= 1 && skip != 1) ok &= rl_identical(bi_a1, bi_k1);
  if (n >= 2 && skip != 2) ok &= rl_identical(bi_a2, bi_k2);
  if (n >= 3 && skip != 3) ok &= rl_identical(bi_a3, bi_k3);
  if (n >= 4 && skip != 4) ok &= rl_identical(bi_a4, bi_k4);
  return ok;
}

func bi_is_number(v)
{
  s = structof(v);
  return s == char || s == short || s == int || s == long || s == float ||
    s == double;
}

func bi_good_length(n)
/* smallest r >= n whose odd part is 3^j 5^k 7^m times 1, 11 or 13 */
{
  for (r = n; ; ++r) {
    m = r;
    for (p = 2; p <= 7; ++p) while (!(m % p)) m /= p;
    if (m == 1 || m == 11 || m == 13) return r;
  }
}

bi_calls = 0;
bi_errors = 0;
bi_failures = 0;
func bi_fail(what)
/* counts a failed property; the first few are printed in full */
{
  extern bi_failures;
  ++bi_failures;
  if (bi_failures <= 20) write, format="FAIL: %s\n", what;
}

func bi_describe(code, kinds)
{
  s = code + " with";
  for (i = 1; i <= numberof(kinds); ++i) s += " " + bi_kind_names(kinds(i));
  return s;
}

func bi_check_builtin(name, sub, kinds, keymask, msg)
/* properties of a builtin call that completed (MSG "") or failed */
{
  n = numberof(kinds);
  if (!bi_args_kept(n, 0)) bi_fail, name + ": an argument changed";
  if (msg != "" || sub) return;
  if (name == "morv_best_dim" && !keymask) {
    /* one positional argument that is a scalar integer */
    nv = long(bi_a1);
    if (!(structof(bi_res) == long && !dimsof(bi_res)(1)))
      bi_fail, "morv_best_dim: result is no scalar long";
    else if (nv < 100000 && bi_res != bi_good_length(nv))
      bi_fail, swrite(format="morv_best_dim(%d) = %d", nv, bi_res);
  } else if (name == "morv_indgen" && !keymask) {
    /* morv_indgen(n) or morv_indgen(n, flag) */
    nv = long(bi_a1);
    j = indgen(0:max(nv, 1)-1);
    full = j - nv*(j > nv/2);
    half = j(1:nv/2+1);
    if (n == 1) want = full;
    else if (is_void(bi_a2)) want = full;
    else if (is_array(bi_a2) && !dimsof(bi_a2)(1) && bi_is_number(bi_a2))
      want = (bi_a2 != 0) ? half : full;
    else want = [];            /* a truth value Yorick reads its own way */
    if (nv > 10000) {
    } else if (!is_void(want)) {
      if (numberof(bi_res) != numberof(want) || anyof(bi_res != want))
        bi_fail, swrite(format="morv_indgen(%d, ...) wrong", nv);
    } else if (!((numberof(bi_res) == numberof(full) && allof(bi_res == full)) ||
                 (numberof(bi_res) == numberof(half) && allof(bi_res == half)))) {
      bi_fail, swrite(format="morv_indgen(%d, ...) is neither form", nv);
    }
  } else if (name == "morv_new") {
    if (typeof(bi_res) != "morv_fftw3" || bi_res.nevals != 0)
      bi_fail, "morv_new: result is no fresh operator";
  } else if (name == "morv_version") {
    if (bi_res != "0.0.x") bi_fail, "morv_version: " + pr1(bi_res);
  } else if (name == "morv_implementation") {
    if (bi_res != "fftw3") bi_fail, "morv_implementation: " + pr1(bi_res);
  } else if (name == "morv_threads") {
    if (!(structof(bi_res) == int && bi_res == t_threaded_build)) bi_fail, "morv_threads";
  } else if (name == "morv_export_wisdom" && !keymask &&
             (n == 0 || (n == 1 && is_void(bi_a1)))) {
    /* With no file, the function form returns the wisdom as text. */
    if (structof(bi_res) != string || dimsof(bi_res)(1) ||
        strpart(bi_res, 1:6) != "(fftw-")
      bi_fail, "morv_export_wisdom(): result is no wisdom text";
  } else if (name == "morv_export_wisdom" || name == "morv_import_wisdom") {
    if (!is_void(bi_res)) bi_fail, name + ": result is not nil";
  }
}

func bi_job_of(v)
/* the job an operator reads from V, or -1 when V is no valid job */
{
  if (is_void(v)) return 0;
  s = structof(v);
  if (!(s == char || s == short || s == int || s == long)) return -1;
  if (dimsof(v)(1)) return -1;
  j = long(v);          /* compared as a long, never narrowed */
  return (j >= 0 && j <= 3) ? j : -1;
}

func bi_verify_op(k, what)
/* operator k transforms correctly; an unbound one becomes bound by the
   check and is replaced by a fresh one of its kind */
{
  op = bi_ops(noop(k));
  rdims = op.dims;
  if (is_void(rdims)) rdims = [2, 3, 2];
  x = rl_data(rdims, 5);
  n0 = op.nevals;
  err = rl_error(op(x), rl_oracle(op.real, 0, x, (rdims(1) ? rdims(2) : 1)));
  if (err > 1e-11) bi_fail, swrite(format="%s: operator %d transforms with error %g",
                                 what, k, err);
  if (op.nevals != n0 + 1) bi_fail, what + ": the check was not counted";
  if (k > 8) save, bi_ops, noop(k), bi_make(k);
}

func bi_try_op(k, sub, kinds, keymask, tmpmask)
/* one call of operator K, with its checks */
{
  extern bi_op, bi_res, bi_calls, bi_errors;
  bi_op = bi_ops(noop(k));
  bi_set_args, kinds, bi_op;
  n = numberof(kinds);
  bound = !is_void(bi_op.dims);
  n0 = bi_op.nevals;
  code = bi_code("bi_op", sub, n, keymask, tmpmask);
  bi_res = [];
  msg = rl_run(code);
  ++bi_calls;
  what = swrite(format="operator %d: ", k) + bi_describe(code, kinds);
  if (msg != "") {
    ++bi_errors;
    if (!bi_args_kept(n, 0)) bi_fail, what + ": an argument changed";
    if (bi_op.nevals != n0) bi_fail, what + ": nevals moved on failure";
    if (!bound && !is_void(bi_op.dims)) bi_fail, what + ": failure bound the operator";
    bi_verify_op, k, what + " (" + msg + ")";
    return;
  }
  /* Completed: one or two positional arguments, no keyword. */
  if (bi_op.nevals != n0 + 1) bi_fail, what + ": nevals not counted";
  if (keymask) bi_fail, what + ": completed with a keyword";
  in_var = sub && !(tmpmask & 2);
  if (!bi_args_kept(n, (in_var ? 1 : 0))) bi_fail, what + ": an argument changed";
  y = sub ? bi_a1 : bi_res;
  job = (n == 2) ? bi_job_of(bi_k2) : 0;
  if (job < 0) {
    bi_fail, what + ": completed with a bad job";
    return;
  }
  if (bi_op.real && (job == 1 || job == 2)) {
    /* complex-to-real of arbitrary data: the shape is what can be told */
    if (structof(y) != double) bi_fail, what + ": complex-to-real result not double";
    return;
  }
  if (!allof(rl_finite(bi_k1))) {
    /* Inf or NaN in: only their propagation can be told */
    if (allof(rl_finite(y))) bi_fail, what + ": Inf or NaN lost";
    return;
  }
  rdims = bi_op.dims;
  err = rl_error(y, rl_oracle(bi_op.real, job, bi_k1, (rdims(1) ? rdims(2) : 1)));
  if (err > 1e-10) bi_fail, swrite(format="%s: result error %g", what, err);
}

func bi_tame(x)
/* morv_indgen(n) with a huge n asks for a huge array: one the machine may
   grant, and filling it takes minutes, or one whose size in bytes does not
   fit in a long.  Those lengths are tried one by one, each in a process
   of its own, by test_limits.i; here they become 12345. */
{
  if (!is_array(x) || dimsof(x)(1)) return x;
  s = structof(x);
  if (s != char && s != short && s != int && s != long) return x;
  return (x > 2^20) ? 12345 : x;
}

func bi_try_builtin(name, sub, kinds, keymask, tmpmask)
{
  extern bi_res, bi_calls, bi_errors;
  extern bi_a1, bi_a2, bi_a3, bi_a4, bi_k1, bi_k2, bi_k3, bi_k4;
  bi_set_args, kinds, [];
  if (name == "morv_indgen") {
    bi_a1 = bi_k1 = bi_tame(bi_a1);
    bi_a2 = bi_k2 = bi_tame(bi_a2);
    bi_a3 = bi_k3 = bi_tame(bi_a3);
    bi_a4 = bi_k4 = bi_tame(bi_a4);
  }
  code = bi_code(name, sub, numberof(kinds), keymask, tmpmask);
  bi_res = [];
  msg = rl_run(code);
  ++bi_calls;
  if (msg != "") ++bi_errors;
  bi_check_builtin, name, sub, kinds, keymask, msg;
}

func bi_random_call(target)
/* a random call of builtin TARGET (1 to 9) or, for 0, of an operator */
{
  extern bi_keyname;
  n = bi_pick(5) - 1;
  kinds = n ? array(0, n) : [];
  for (i = 1; i <= n; ++i) kinds(i) = bi_pick(bi_nkinds);
  keymask = 0;
  tmpmask = 0;
  bi_keyname = array(string, 4);
  for (i = 1; i <= n; ++i) {
    if (bi_pick(3) == 1) {
      keymask |= 1 << i;
      bi_keyname(i) = bi_keys(bi_pick(numberof(bi_keys)));
    }
    if (bi_pick(4) == 1) tmpmask |= 1 << i;
  }
  sub = bi_pick(2) - 1;
  if (target) bi_try_builtin, bi_builtins(target), sub, kinds, keymask, tmpmask;
  else bi_try_op, bi_pick(bi_nops), sub, kinds, keymask, tmpmask;
}

/* 1. A sweep: every builtin and every operator with one argument of each
   kind, positional and as each keyword, in both forms; integer values
   are all tried. */
bi_keyname = array(string, 4);
for (kind = 1; kind <= bi_nkinds; ++kind) {
  reps = (kind == 8) ? 2*numberof(bi_ints) : 2;
  for (rep = 1; rep <= reps; ++rep) {
    bi_force_int = (kind == 8) ? 1 + (rep - 1) % numberof(bi_ints) : 0;
    for (sub = 0; sub <= 1; ++sub) {
      for (b = 1; b <= numberof(bi_builtins); ++b) {
        bi_try_builtin, bi_builtins(b), sub, [kind], 0, 0;
        bi_keyname(1) = bi_keys(1 + (kind + rep + b) % numberof(bi_keys));
        bi_try_builtin, bi_builtins(b), sub, [kind], 2, 0;
      }
      for (k = 1; k <= bi_nops; ++k) {
        bi_try_op, k, sub, [kind], 0, 0;
        bi_try_op, k, sub, [24, kind], 0, 0;
      }
    }
  }
}
bi_force_int = 0;
bi_sweep_calls = bi_calls;

/* 2. Random calls: zero to four arguments of random kinds, random
   keywords and temporaries, random form. */
bi_rounds = 4000;
for (r = 1; r <= bi_rounds; ++r) bi_random_call, bi_pick(10) - 1;

t_ok, bi_failures == 0, swrite(format="%d failed properties in %d calls (%d in the sweep)",
                               bi_failures, bi_calls, bi_sweep_calls);
t_ok, bi_errors > bi_calls/4 && bi_errors < bi_calls,
  swrite(format="both outcomes occur: %d errors in %d calls", bi_errors, bi_calls);

/* Every operator still works at the end, and the wisdom builtins too. */
for (k = 1; k <= bi_nops; ++k) bi_verify_op, k, "at the end";
t_ok, bi_failures == 0, "operators work after the random calls";
t_noerror, "morv_export_wisdom, bi_dir + \"final\"; morv_forget_wisdom; morv_import_wisdom, bi_dir + \"final\";",
  "wisdom builtins work after the random calls";

close, bi_stream;
bi_ops = bi_op = bi_res = bi_a1 = bi_a2 = bi_a3 = bi_a4 = [];
bi_k1 = bi_k2 = bi_k3 = bi_k4 = [];
rl_rmtree, bi_dir;
