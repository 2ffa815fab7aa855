/* Size limits of an operator's dimension list.  FFTW takes int lengths,
 * and every size derived from the element count (workspace, planning
 * scratch of 32 bytes per element) must fit in a long: LONG_MAX/32 is
 * 2^58-1 = 536870911 * 536870913.  Nothing is allocated at creation, so
 * the largest accepted lists make operators that can be queried and
 * dropped.
 */

func lm_new(real, align, d)
/* creates lm_op; returns "" or the error message */
{
  extern lm_op;
  if (catch(-1)) return catch_message;
  lm_op = morv_new(real=real, align=align, dims=d);
  return "";
}

include, t_source_dir + "tests/yorick/reliability.i", 1;

lm_int_max = 2^31 - 1;
lm_max_ntot = 2^58 - 1;
t_same, 536870911 * 536870913, lm_max_ntot, "the factorisation used below";

/* Refused lists, for complex and real operators alike. */
lm_refused = [
  ["dims=[1, 2^31]", "dimension length too large for FFTW"],
  ["dims=[2, 1, 2^31]", "dimension length too large for FFTW"],
  ["dims=[1, 2^62]", "dimension length too large for FFTW"],
  ["dims=[3, 2^30, 2^30, 2^30]", "too many elements"],
  ["dims=[2, 2^31-1, 2^31-1]", "too many elements"],
  ["dims=[2, 2^31-1, 2^27+1]", "too many elements"],
  ["dims=[2, 536870912, 536870913]", "too many elements"],
  ["dims=[10, 64,64,64,64,64,64,64,64,64,64]", "too many elements"],
  ["dims=[11, 1,1,1,1,1,1,1,1,1,1,1]", "too many dimensions"]];
for (i = 1; i <= dimsof(lm_refused)(3); ++i) {
  for (real = 0; real <= 1; ++real) {
    t_error, swrite(format="op = morv_new(real=%d, align=%d, %s);",
                    real, 1 - real, lm_refused(1, i)), lm_refused(2, i);
  }
}

/* The largest accepted lists: creation binds them without allocating;
   the members report them and the operators are freed. */
lm_accepted = [[1, lm_int_max, 0, 0],
               [2, lm_int_max, 2^27, 0],
               [2, 536870911, 536870913, 0],
               [3, 2^27, lm_int_max, 1],
               [3, 1, 1, lm_int_max]];
for (i = 1; i <= dimsof(lm_accepted)(2); ++i) {
  d = lm_accepted(1:lm_accepted(1, i)+1, i);
  for (real = 0; real <= 1; ++real) {
    for (align = 0; align <= 1; ++align) {
      what = swrite(format="real=%d align=%d dims=%s", real, align, pr1(d));
      msg = lm_new(real, align, d);
      t_ok, msg == "", what + " accepted: " + msg;
      if (msg != "") continue;
      t_same, lm_op.dims, d, what + ": dims";
      zd = d;
      if (real) zd(2) = d(2)/2 + 1;
      t_same, lm_op.zdims, zd, what + ": zdims";
      t_same, lm_op.nevals, 0, what + ": nevals";
      lm_op = [];
    }
  }
}

/* A huge bound operator refuses a small input by its dimension list, and
   raises before it allocates anything. */
lm_op = morv_new(dims=[2, 536870911, 536870913]);
t_error, "y = lm_op([1.0, 2.0]);", "incompatible dimension list";
t_error, "y = lm_op(1.0);", "incompatible dimension list";
t_same, lm_op.nevals, 0, "refused inputs are not counted";
lm_op = [];

/* Lengths read from a DIMS list of any integer type, and the evaluation
   of an unbound operator on an array whose rank is above the limit. */
lm_op = morv_new(dims=[char(1), char(255)]);
t_same, lm_op.dims, [1, 255], "char DIMS read as 0..255";
t_error, "y = morv_new()(array(0.0, 1,1,1,1,1,1,1,1,1,1,1));", "too many dimensions";
t_noerror, "y = morv_new()(array(0.0, 1,1,1,1,1,1,1,1,1,2));";

/* morv_indgen with lengths whose result cannot be allocated: each call
   must raise an interpreter error, not crash or run away.  The byte count
   of some of these results wraps around in a long, so each call runs in
   a process of its own, all at once, with a time limit. */
lm_huge = ["morv_indgen(2^60)", "morv_indgen(2^61)", "morv_indgen(2^62)",
           "morv_indgen(0x7fffffffffffffff)", "morv_indgen(2^62, 1)",
           "morv_indgen(0x7fffffffffffffff, 1)", "morv_indgen(2^63 - 2, 1)"];
lm_dir = rl_tempdir("limits");
lm_cmd = "";
for (i = 1; i <= numberof(lm_huge); ++i) {
  script = swrite(format="%shuge%d.i", lm_dir, i);
  result = swrite(format="%shuge%d.out", lm_dir, i);
  rl_write_text, script, [
    swrite(format="plug_dir, _(\"%s\", plug_dir());", t_build_dir),
    swrite(format="include, \"%smorv_fftw3.i\", 1;", t_source_dir),
    "func lm_try",
    "{",
    swrite(format="  f = create(\"%s\");", result),
    "  if (catch(-1)) { write, f, format=\"error: %s\\n\", catch_message; close, f; return; }",
    "  x = " + lm_huge(i) + ";",
    "  write, f, format=\"completed with %d elements\\n\", numberof(x);",
    "  close, f;",
    "}",
    "lm_try;",
    "quit;"];
  lm_cmd += swrite(format="(timeout 20 \"%syorick\" -batch \"%s\" > \"%s.log\" 2>&1; echo $? > \"%s.rc\") & ",
                   Y_LAUNCH, script, script, script);
}
system, lm_cmd + "wait";
for (i = 1; i <= numberof(lm_huge); ++i) {
  script = swrite(format="%shuge%d.i", lm_dir, i);
  out = rl_read_text(swrite(format="%shuge%d.out", lm_dir, i));
  rc = rl_read_text(script + ".rc");
  if (is_void(out) || out == "") out = "(nothing written)";
  t_ok, strpart(out, 1:7) == "error: " && rc == "0",
    lm_huge(i) + " raises an interpreter error: exit status " +
    (is_void(rc) ? "?" : rc) + ", " + out;
}
rl_rmtree, lm_dir;
