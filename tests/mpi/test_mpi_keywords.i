/* How the distributed builtins read their arguments, on every rank
 * alike: morv_mpi_new's nil leaves every keyword as it stands, a nil DIMS
 * counts as given, an unknown keyword whose value is nil is passed over;
 * scatter and gather refuse a third positional argument before reading
 * the keywords after it.
 */

func mk_value(code)
{
  extern mk_got;
  mk_got = [];
  exec, "extern mk_got; mk_got = " + code + ";";
  return mk_got;
}

/* [code, what its value must print as] */
mk_values = [
  ["morv_mpi_new(dims=[2,6,5]).nranks", pr1(mp_size)],
  ["morv_mpi_new(dims=[2,6,5], nranks=1, nranks=[]).nranks", "1"],
  ["morv_mpi_new(dims=[2,6,5], real=1, real=[]).real", "1"],
  ["morv_mpi_new(dims=[2,6,5], howmany=2, howmany=[]).howmany", "2"],
  ["morv_mpi_new(dims=[2,6,5], planning=1, planning=2).planning", "2"],
  ["morv_mpi_new(nthreads=[], dims=[2,6,5]).nthreads", "1"],
  ["morv_mpi_new(dims=[2,6,5], foo=[]).dims", "[2,6,5]"]];
for (i = 1; i <= dimsof(mk_values)(3); ++i) {
  got = mk_value(mk_values(1, i));
  t_ok, pr1(got) == mk_values(2, i),
    mk_values(1, i) + ": got " + pr1(got) + ", want " + mk_values(2, i);
}

op = morv_mpi_new(dims=[2,6,5]);
x = array(complex, 6, 5);
s = morv_mpi_scatter(op, x);
/* [code, the error it must raise] */
mk_errors = [
  ["t = morv_mpi_new(dims=[], dims=[2,6,5])", "unknown keyword"],
  ["t = morv_mpi_new(dims=[2,6,5], dims=[])", "unknown keyword"],
  ["t = morv_mpi_new(dims=[2,6,5], foo=1)", "unknown keyword"],
  ["t = morv_mpi_new(real=2.5, 2)", "all arguments must be keywords"],
  ["t = morv_mpi_new([])", "missing DIMS keyword"],
  ["t = morv_mpi_new(real=2.5, dims=[1,6])", "bad value for REAL keyword"],
  ["t = morv_mpi_new(dims=[2,6,5], nthreads=4097)", "bad value for NTHREADS keyword"],
  ["t = morv_mpi_scatter(op, x, x, transposed=2.5)", "syntax: slab = morv_mpi_scatter(op, x)"],
  ["t = morv_mpi_scatter(op, x, transposed=2.5)", "bad value for TRANSPOSED keyword: expecting an integer scalar, not 0 only for an operator made with transposed=1"],
  ["t = morv_mpi_scatter(op, transposed=2.5, x)", "bad value for TRANSPOSED keyword: expecting an integer scalar, not 0 only for an operator made with transposed=1"],
  ["t = morv_mpi_scatter(op, x, transposed=[])", "(no error)"],
  ["t = morv_mpi_scatter(op, x, foo=[])", "syntax: slab = morv_mpi_scatter(op, x)"],
  ["t = morv_mpi_gather(op, s, s, transposed=2.5)", "syntax: x = morv_mpi_gather(op, slab)"],
  ["t = morv_mpi_gather(op, s, transposed=2.5)", "bad value for TRANSPOSED keyword: expecting an integer scalar, not 0 only for an operator made with transposed=1"]];
for (i = 1; i <= dimsof(mk_errors)(3); ++i) t_error, mk_errors(1, i), mk_errors(2, i);
