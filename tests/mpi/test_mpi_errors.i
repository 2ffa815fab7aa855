/* Errors of the distributed operator and its helpers raised on one rank
 * only, or on several with different faults: every rank must end with
 * the same message (that of the lowest faulty rank), none may hang, and
 * the operator must stay usable.  Creation refuses what morv_new refuses,
 * with its messages.
 */

tol = 1e-12;
d = [3,4,5,6];
cop = morv_mpi_new(dims=d);
rop = morv_mpi_new(dims=[2,8,6], real=1);
x = t_make(6, d, 1);
s = t_part(x, cop.slab);
rx = t_make(5, [2,8,6], 2);
rs = t_part(rx, rop.slab);
wrong = array(complex, 4, 5, 7);
sf = is_void(s) ? [] : float(s.re);
sl = is_void(s) ? [] : s(1:3, ..);
want_s = t_part(fft(x, 1), cop.slab);
want_rs = t_part(dft_first_rows(fft(rx, 1), 5), rop.slab);
good_calls = 0;

func usable(what)
/* the operators still transform after the error WHAT */
{
  extern good_calls;
  t_slab_close, cop(s), want_s, tol, what + ": complex operator still works";
  t_slab_close, rop(rs), want_rs, tol, what + ": real operator still works";
  ++good_calls;
  t_same, cop.nevals, good_calls, what + ": complex nevals counts good calls only";
}

last = mp_size - 1;
/* Faulty rank sets: the last rank (an empty slab with 4 ranks), rank 1,
   rank 0, and all ranks. */
bad_sets = [&[last], &[1], &[0], &indgen(0:last)];

/* Calls of an operator: code on the faulty ranks, code on the others,
   message, and 1 when the fault shows on an empty slab too. */
/* Every argument below evaluates without error on every rank (an error
   raised before the call would leave the other ranks waiting). */
rsz = is_void(rs) ? 1i : rs + 1i;
/* Calls of an operator: code on the faulty ranks, code on the others,
   message, and when the fault shows: "1" always, "0" not on an empty
   slab, "d" only when some rank is not faulty (a difference between
   ranks). */
op_cases = [
  ["t = cop(wrong)", "t = cop(s)", "incompatible dimension list", "1"],
  ["t = cop(\"text\")", "t = cop(s)", "invalid non-numerical data type", "1"],
  ["t = cop(s, 4)", "t = cop(s)", "bad job", "1"],
  ["t = cop(s, 1.0)", "t = cop(s, 1)", "bad job", "1"],
  ["t = cop(s, [1,2])", "t = cop(s, 1)", "bad job", "1"],
  ["t = cop(s, 1)", "t = cop(s)", "job differs between ranks", "d"],
  ["t = cop(s, 2)", "t = cop(s, 3)", "job differs between ranks", "d"],
  ["t = rop(rsz)", "t = rop(rs)", "invalid complex input for forward real-complex transform", "1"],
  ["cop, noop(s)", "t = s; cop, t", "when called as a subroutine, argument must be a simple variable, not a temporary expression", "1"],
  ["t = cop(s, 1, 2)", "t = cop(s)", "syntax: op(a) or op(a, job) with op the MORV operator", "1"],
  ["t = cop(s, job=1)", "t = cop(s, 1)", "MORV operator takes no keywords", "1"],
  ["cop, s, 1, job=1", "t = s; cop, t, 1", "MORV operator takes no keywords", "1"],
  ["t = cop([])", "t = cop(s)", "incompatible dimension list", "0"],
  ["t = cop()", "t = cop(s)", "incompatible dimension list", "0"]];
for (i = 1; i <= dimsof(op_cases)(3); ++i) {
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    c = op_cases(, i);
    /* nil is the right argument where the slab is empty. */
    all_empty = mp_handin(anyof(mp_rank == bad) && cop.slab(2) != 0) == 0;
    mp_handout, all_empty;
    msg = c(3);
    if (c(4) == "0" && all_empty) msg = "(no error)";
    if (c(4) == "d" && numberof(bad) == mp_size) msg = "(no error)";
    what = swrite(format="%s on ranks %s", c(1), pr1(bad));
    t_every, c(1), c(2), bad, msg, what;
    if (msg == "(no error)") ++good_calls;
    usable, what;
  }
}

/* Two faulty ranks with different faults: the lowest one's message. */
if (mp_size >= 3) {
  codes = ["t = cop(s)", "t = cop(s, 4)", "t = cop(wrong)"];
  code = mp_rank == 1 ? codes(2) : (mp_rank == 2 ? codes(3) : codes(1));
  t_ok, _t_run(code) == "bad job", "ranks 1 and 2 faulty: rank 1's message";
  code = mp_rank == 1 ? codes(3) : (mp_rank == 2 ? codes(2) : codes(1));
  t_ok, _t_run(code) == "incompatible dimension list",
    "ranks 1 and 2 faulty, reversed: rank 1's message";
  usable, "two faulty ranks";
}

/* Creation: keywords that morv_new refuses are refused alike, on every
   rank, with morv_new's message. */
as_new = ["dims=[2,6,5], planning=4", "dims=[2,6,5], planning=1.0",
          "dims=[2,6,5], planning=-1", "dims=[2,6,5], real=\"yes\"",
          "dims=[2,6,5], real=1.5", "dims=[2,6,5], shape=3",
          "dims=[2,0,5]", "dims=[2,6]", "dims=[2.,6,5]", "dims=\"a\"",
          "dims=[[2,6,5]]", "dims=[11,1,1,1,1,1,1,1,1,1,1,1]",
          "dims=[2,2^31,2]", "dims=[3,2^30,2^30,2^30]",
          "dims=[2,2^62,2^62]", "dims=[2,2^61,4]", "dims=[2,-2^62,4]",
          "dims=[4,2^31-1,2^31-1,2^31-1,2^31-1]", "dims=[2,4,-1]"];
for (i = 1; i <= numberof(as_new); ++i) {
  msg = _t_run("morv_new(" + as_new(i) + ")");
  t_ok, msg != "(no error)", "morv_new refuses " + as_new(i);
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    t_every, "op = morv_mpi_new(" + as_new(i) + ")",
      "op = morv_mpi_new(dims=[2,6,5])", bad, msg,
      swrite(format="morv_mpi_new(%s) on ranks %s", as_new(i), pr1(bad));
  }
}

/* Faults of the distributed creation itself. */
new_cases = [
  ["op = morv_mpi_new(dims=[2,6,4])", "keywords differ between ranks"],
  ["op = morv_mpi_new(dims=[3,6,5,1])", "keywords differ between ranks"],
  ["op = morv_mpi_new(dims=[2,6,5], real=1)", "keywords differ between ranks"],
  ["op = morv_mpi_new(dims=[2,6,5], planning=1)", "keywords differ between ranks"],
  ["op = morv_mpi_new(dims=[2,6,5], nranks=1)", "keywords differ between ranks"],
  ["op = morv_mpi_new(dims=[1,6])", "bad value for DIMS keyword"],
  ["op = morv_mpi_new(dims=[0])", "bad value for DIMS keyword"],
  ["op = morv_mpi_new(dims=[2,6,5], nranks=0)", "bad value for NRANKS keyword: expecting an integer from 1 to the number of ranks"],
  ["op = morv_mpi_new(dims=[2,6,5], nranks=mp_size+1)", "bad value for NRANKS keyword: expecting an integer from 1 to the number of ranks"],
  ["op = morv_mpi_new(dims=[2,6,5], nranks=[1])", "bad value for NRANKS keyword: expecting an integer from 1 to the number of ranks"],
  ["op = morv_mpi_new(real=1)", "missing DIMS keyword"],
  ["op = morv_mpi_new()", "missing DIMS keyword"],
  ["op = morv_mpi_new(dims=[])", "missing DIMS keyword"],
  ["op = morv_mpi_new(dims=[2,2^20,2^20], howmany=2^30)", "too many elements"],
  ["op = morv_mpi_new(dims=[3,2^20,2^20,2^10], real=1, howmany=2^20)", "too many elements"],
  ["op = morv_mpi_new(1)", "all arguments must be keywords"],
  ["morv_mpi_new, dims=[2,6,5]", "morv_mpi_new must be called as a function"]];
for (i = 1; i <= dimsof(new_cases)(3); ++i) {
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    msg = new_cases(2, i);
    if (msg == "keywords differ between ranks" && numberof(bad) == mp_size)
      msg = "(no error)";
    t_every, new_cases(1, i), "op = morv_mpi_new(dims=[2,6,5])", bad, msg,
      swrite(format="%s on ranks %s", new_cases(1, i), pr1(bad));
  }
}
usable, "failed creations";

/* Scatter and gather.  Rank 0's array decides a scatter; the other
   ranks' second argument is not read. */
helper_cases = [
  ["w = morv_mpi_scatter(cop, wrong)", "w = morv_mpi_scatter(cop, x)", "incompatible dimension list", "0"],
  ["w = morv_mpi_scatter(cop, \"t\")", "w = morv_mpi_scatter(cop, x)", "invalid non-numerical data type", "0"],
  ["w = morv_mpi_scatter(cop, [])", "w = morv_mpi_scatter(cop, x)", "invalid non-numerical data type", "0"],
  ["w = morv_mpi_scatter(cop)", "w = morv_mpi_scatter(cop, x)", "syntax: slab = morv_mpi_scatter(op, x)", "1"],
  ["w = morv_mpi_scatter(1, x)", "w = morv_mpi_scatter(cop, x)", "first argument must be a distributed morv operator", "1"],
  ["w = morv_mpi_scatter(morv_new(), x)", "w = morv_mpi_scatter(cop, x)", "first argument must be a distributed morv operator", "1"],
  ["w = morv_mpi_gather(cop, wrong)", "w = morv_mpi_gather(cop, s)", "incompatible dimension list", "1"],
  ["w = morv_mpi_gather(cop, \"t\")", "w = morv_mpi_gather(cop, s)", "invalid non-numerical data type", "1"],
  ["w = morv_mpi_gather(cop, sf)", "w = morv_mpi_gather(cop, s)", "slabs differ between ranks", "2"],
  ["w = morv_mpi_gather(cop, sl)", "w = morv_mpi_gather(cop, s)", "slabs differ between ranks", "2"],
  ["w = morv_mpi_gather(cop, s, s)", "w = morv_mpi_gather(cop, s)", "syntax: x = morv_mpi_gather(op, slab)", "1"],
  ["w = morv_mpi_gather(rop, s)", "w = morv_mpi_gather(cop, s)", "incompatible dimension list", "3"]];
for (i = 1; i <= dimsof(helper_cases)(3); ++i) {
  c = helper_cases(, i);
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    msg = c(3);
    /* "0": only rank 0's array counts; "2": a type or shape that
       differs from the other ranks' (none when all ranks are faulty or
       the faulty ones are empty); "3": an array on an empty slab, or
       a slab of the other split, or another operator than the other
       ranks'. */
    on0 = anyof(bad == 0);
    any_full = mp_handin(anyof(mp_rank == bad) && cop.slab(2) != 0);
    n_full = mp_handin(cop.slab(2) != 0);
    mp_handout, any_full, n_full;
    if (c(4) == "0" && !on0) msg = "(no error)";
    if (c(4) == "2" && (!any_full || numberof(bad) == mp_size)) msg = "(no error)";
    if (c(4) == "3") {
      /* The slab's own fault first; then, when only some ranks gather
         with the other operator, the operators differ. */
      rcount = rop.slab(2);
      mismatch = mp_handin(anyof(mp_rank == bad) && rcount != cop.slab(2));
      mp_handout, mismatch;
      if (!mismatch) {
        msg = "operators differ between ranks";
        if (numberof(bad) == mp_size) msg = "(no error)";
      }
    }
    t_every, c(1), c(2), bad, msg,
      swrite(format="%s on ranks %s", c(1), pr1(bad));
  }
}
w = morv_mpi_gather(cop, s);
if (!mp_rank) t_same, w, x, "gather still works";
usable, "failed helpers";

/* Ranks that call different builtins, or apply different operators:
   every rank raises the same error, none waits for the others, and no
   rank is handed an array of the other operator's shape.  cop2 has cop's
   dimensions but is another operator, not yet planned. */
cop2 = morv_mpi_new(dims=d);
mismatch_cases = [
  ["t = rop(rs)", "t = cop(s)", "operators differ between ranks"],
  ["t = cop2(s)", "t = cop(s)", "operators differ between ranks"],
  ["t = cop2(s, 1)", "t = cop(s, 1)", "operators differ between ranks"],
  ["w = morv_mpi_scatter(rop, rx)", "w = morv_mpi_scatter(cop, x)", "operators differ between ranks"],
  ["w = morv_mpi_gather(cop2, s)", "w = morv_mpi_gather(cop, s)", "operators differ between ranks"],
  ["w = morv_mpi_gather(cop, s)", "t = cop(s)", "ranks called different distributed builtins"],
  ["w = morv_mpi_scatter(cop, x)", "w = morv_mpi_gather(cop, s)", "ranks called different distributed builtins"],
  ["op = morv_mpi_new(dims=d)", "t = cop(s)", "ranks called different distributed builtins"],
  ["morv_mpi_export_wisdom, \"mm.wisdom\"", "t = cop(s)", "ranks called different distributed builtins"],
  ["morv_mpi_import_wisdom, \"mm.wisdom\"", "morv_mpi_export_wisdom, \"mm.wisdom\"", "ranks called different distributed builtins"],
  ["t = cop(s, 4)", "w = morv_mpi_gather(cop, s)", "ranks called different distributed builtins"]];
for (i = 1; i <= dimsof(mismatch_cases)(3); ++i) {
  c = mismatch_cases(, i);
  for (b = 1; b < numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    t_every, c(1), c(2), bad, c(3),
      swrite(format="%s against %s on ranks %s", c(1), c(2), pr1(bad));
  }
}
t_same, cop2.nevals, 0, "cop2 was never applied";
t_slab_close, cop2(s), want_s, tol, "cop2 works after the mismatches";
usable, "mismatched calls";

/* Wisdom file names: every rank checks its argument; rank 0's file is
   the one read or written. */
/* The file stays in the test directory: mpy refuses remove inside a
   parallel task. */
wfile = swrite(format="mpi_errors_%d.wisdom", mp_size);
t_noerror, "morv_mpi_export_wisdom, wfile", "export wisdom";
wisdom_cases = [
  ["morv_mpi_export_wisdom, 1", "morv_mpi_export_wisdom, wfile", "morv_mpi_export_wisdom takes a single scalar string argument", "1"],
  ["morv_mpi_export_wisdom, [wfile, wfile]", "morv_mpi_export_wisdom, wfile", "morv_mpi_export_wisdom takes a single scalar string argument", "1"],
  ["morv_mpi_export_wisdom, \"\"", "morv_mpi_export_wisdom, wfile", "bad filename", "1"],
  ["morv_mpi_export_wisdom, \"/nonexistent/dir/w\"", "morv_mpi_export_wisdom, wfile", "failed to export wisdom to file", "0"],
  ["morv_mpi_import_wisdom", "morv_mpi_import_wisdom, wfile", "morv_mpi_import_wisdom takes a single scalar string argument", "1"],
  ["morv_mpi_import_wisdom, \"\"", "morv_mpi_import_wisdom, wfile", "bad filename", "1"],
  ["morv_mpi_import_wisdom, \"/nonexistent/w\"", "morv_mpi_import_wisdom, wfile", "failed to import wisdom from file", "0"]];
for (i = 1; i <= dimsof(wisdom_cases)(3); ++i) {
  c = wisdom_cases(, i);
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    msg = c(3);
    if (c(4) == "0" && noneof(bad == 0)) msg = "(no error)";
    t_every, c(1), c(2), bad, msg, swrite(format="%s on ranks %s", c(1), pr1(bad));
  }
}
usable, "failed wisdom calls";
