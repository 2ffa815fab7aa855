/* Checks shared by the Yorick test scripts.  Each check counts one pass or
 * one failure and prints what failed; t_summary ends the run.
 */

t_passed = 0;
t_failed = 0;

func t_ok(cond, what)
/* DOCUMENT t_ok, cond, what
     counts a pass when COND is true, else prints WHAT as a failure. */
{
  extern t_passed, t_failed;
  if (cond) {
    ++t_passed;
  } else {
    ++t_failed;
    write, format="FAIL: %s\n", what;
  }
}

func t_repr(x)
/* DOCUMENT t_repr(x)
     a short text describing X, for failure messages. */
{
  if (is_void(x)) return "[]";
  if (is_array(x)) {
    s = typeof(x);
    if (dimsof(x)(1)) s += pr1(dimsof(x));
    if (numberof(x) <= 12) s += " " + pr1(x);
    return s;
  }
  return typeof(x);
}

func t_same(got, want, what)
/* DOCUMENT t_same, got, want, what
     checks that GOT has the type and dimensions of WANT and equal
     values (both nil counts as the same). */
{
  if (is_void(want) || is_void(got)) {
    ok = is_void(want) && is_void(got);
  } else {
    ok = (typeof(got) == typeof(want)) &&
      numberof(dimsof(got)) == numberof(dimsof(want)) &&
      allof(dimsof(got) == dimsof(want));
    if (ok) ok = allof(got == want);
  }
  t_ok, ok, what + ": got " + t_repr(got) + ", want " + t_repr(want);
}

func t_close(got, want, tol, what)
/* DOCUMENT t_close, got, want, tol, what
     checks that GOT has the dimensions of WANT and that
     max|GOT - WANT| <= TOL * max(1, max|WANT|). */
{
  ok = is_array(got) && is_array(want) &&
    numberof(dimsof(got)) == numberof(dimsof(want)) &&
    allof(dimsof(got) == dimsof(want));
  err = -1.0;
  if (ok) {
    err = max(abs(double(got - want)));
    if (structof(got) == complex || structof(want) == complex)
      err = max(abs(got - want));
    ok = err <= tol * max(1.0, max(abs(want)));
  }
  t_ok, ok, what + swrite(format=": error %g (tol %g), got %s want %s", err, tol,
                          t_repr(got), t_repr(want));
}

func t_nthreads(n)
/* DOCUMENT t_nthreads(n)
     the op.nthreads of an operator made with nthreads=N: N (a long) when
     morv_threads() reports FFTW's thread support, else 1. */
{
  return morv_threads() ? long(n) : 1;
}

func _t_run(code)
{
  if (catch(-1)) return catch_message;
  exec, code;
  return "(no error)";
}

func t_error(code, msg, what)
/* DOCUMENT t_error, code, msg
         or t_error, code, msg, what
     runs the Yorick statements CODE (a string) and checks that they
     raise an error whose message is exactly MSG. */
{
  got = _t_run(code);
  if (is_void(what)) what = code;
  t_ok, got == msg, what + ": got error \"" + got + "\", want \"" + msg + "\"";
}

func t_noerror(code, what)
/* DOCUMENT t_noerror, code
     runs the Yorick statements CODE and checks that they raise no error. */
{
  got = _t_run(code);
  if (is_void(what)) what = code;
  t_ok, got == "(no error)", what + ": unexpected error \"" + got + "\"";
}

func t_summary
/* DOCUMENT t_summary
     prints the counts and raises an error if any check failed. */
{
  write, format="%d passed, %d failed\n", t_passed, t_failed;
  if (t_failed || !t_passed) error, "test script failed: " + t_file;
}

/* What the extension keywords' messages say they expect, by the keyword
   named in capitals in the message. */
_t_expect = save(ALONG="dimension numbers from 1 to the rank, none twice",
                 R2R="kinds among dct1-dct4, dst1-dst4, dht",
                 CENTER="0, 1, 2 or 3", TIMELIMIT="seconds from 0 to a year, or nil",
                 VERBOSE="0, 1 or 2", MODE="\"full\", \"same\" or \"valid\"",
                 CORRELATE="an integer scalar", PLANNING="0, 1, 2 or 3",
                 NTHREADS="an integer from 1 to the thread limit");

func t_keymsg(base, given, expect)
/* DOCUMENT t_keymsg(base, given)
         or t_keymsg(base, given, expect)
     the message of a bad value of an extension keyword: BASE, then
     ": expecting E, got GIVEN" with E what the keyword named in BASE
     expects (or EXPECT; "" for a BASE that says it itself, which then
     goes on with ", got GIVEN" alone).  A message over 139 characters,
     which the interpreter would cut, keeps GIVEN and drops E. */
{
  if (is_void(expect)) {
    for (i = 1; i <= _t_expect(*); ++i) {
      key = _t_expect(*, i);
      if (strmatch(base, " " + key + " ")) expect = _t_expect(noop(i));
    }
  }
  if (is_void(expect)) error, "t_keymsg: no keyword named in " + base;
  full = base + ": expecting " + expect + ", got " + given;
  if (expect == "" || strlen(full) > 139) full = base + ", got " + given;
  return full;
}
