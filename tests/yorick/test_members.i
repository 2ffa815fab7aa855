/* Member queries of operators, and the binding of the dimension list:
 * at creation or at the first evaluation, and the checks every later
 * evaluation makes against the bound list.
 */

/* The members of one operator, against the expected ones.  dims and zdims
   are nil for an unbound operator. */
func check_members(op, real, align, planning, nevals, dims, zdims, what,
                   nthreads)
/* NTHREADS: what the operator was made with, 1 when omitted. */
{
  if (is_void(nthreads)) nthreads = 1;
  t_same, op.dims, dims, what + ": dims";
  t_same, op.rdims, dims, what + ": rdims";
  t_same, op.zdims, zdims, what + ": zdims";
  t_same, op.real, int(real), what + ": real";
  t_same, op.align, int(align), what + ": align";
  t_same, op.planning, long(planning), what + ": planning";
  t_same, op.nthreads, t_nthreads(nthreads), what + ": nthreads";
  t_same, op.nevals, long(nevals), what + ": nevals";
  t_same, op.impl, "fftw3", what + ": impl";
  /* the record's other fields and unknown names are no members */
  names = ["scale", "wsize", "ntot", "workspace", "forward_plan",
           "backward_plan", "first_time", "nimpl", "dim", "x"];
  for (i = 1; i <= numberof(names); ++i) {
    v = 0;
    exec, "extern v; v = op." + names(i);
    t_ok, is_void(v), what + ": op." + names(i) + " is nil";
  }
}

/* An unknown member name is looked up, never created: it stays out of
   the global symbol table (the names are built at run time, so that the
   parser does not make them either). */
mb_op = morv_new(dims=[1,4]);
for (i = 1; i <= 3; ++i) {
  name = swrite(format="mb_unknown_member_%d", i);
  t_ok, !symbol_exists(name), name + " absent before the query";
  v = 0;
  exec, "extern v; v = mb_op." + name;
  t_ok, is_void(v), "op." + name + " is nil";
  t_ok, !symbol_exists(name), "op." + name + " leaves no global symbol";
}
mb_op = [];

/* Operators as created, bound or not. */
check_members, morv_new(), 0, 0, 0, 0, [], [], "morv_new()";
check_members, morv_new(real=1, align=1, planning=3, nthreads=4),
  1, 1, 3, 0, [], [], "unbound real operator", 4;
check_members, morv_new(real=1, dims=[2,8,3]), 1, 0, 0, 0,
  [2,8,3], [2,5,3], "real, bound to [2,8,3]";
check_members, morv_new(dims=[2,8,3], align=1), 0, 1, 0, 0,
  [2,8,3], [2,8,3], "complex, bound to [2,8,3]";
check_members, morv_new(real=1, dims=[1,1]), 1, 0, 0, 0,
  [1,1], [1,1], "real, bound to [1,1]";
check_members, morv_new(real=1, dims=[1,9], planning=1), 1, 0, 1, 0,
  [1,9], [1,5], "real, bound to [1,9]";
check_members, morv_new(real=1, dims=[1,2]), 1, 0, 0, 0,
  [1,2], [1,2], "real, bound to [1,2]";
check_members, morv_new(real=1, dims=[0]), 1, 0, 0, 0,
  [0], [0], "real, rank 0";
check_members, morv_new(dims=[0]), 0, 0, 0, 0, [0], [0], "complex, rank 0";
check_members, morv_new(real=1, dims=[3,6,1,2]), 1, 0, 0, 0,
  [3,6,1,2], [3,4,1,2], "real, bound to [3,6,1,2]";
d10 = [10,3,1,1,1,1,1,1,1,1,2];
z10 = d10;
z10(2) = 2;
check_members, morv_new(real=1, dims=d10), 1, 0, 0, 0, d10, z10,
  "real, rank 10";

/* Members are matched by symbol, so local variables of the same names
   in the caller do not disturb them. */
func members_with_locals(op)
{
  dims = zdims = rdims = [9,9];
  real = align = planning = nthreads = nevals = impl = 7;
  return [op.dims(2), op.zdims(2), op.rdims(2), op.real, op.align,
          op.planning, op.nthreads, op.nevals, strlen(op.impl)];
}
t_same, members_with_locals(morv_new(real=1, dims=[1,6], planning=2)),
  [6, 4, 6, 1, 0, 2, 1, 0, 5], "members beside local variables of the same names";

/* A query changes nothing, also not for an unbound operator. */
op = morv_new(real=1);
dummy = op.dims;
dummy = op.zdims;
dummy = op.rdims;
t_ok, is_void(op.dims), "querying an unbound operator does not bind it";
t_same, op.nevals, 0, "querying does not count as an evaluation";

/* Binding at the first evaluation sets the list, and the operator then
   transforms that shape.  Yorick's fft (direction 1 sums x*exp(-i...),
   as FFTW's forward transform does) is the oracle. */
x = random(8, 3);
op = morv_new();
z = op(x);
check_members, op, 0, 0, 0, 1, [2,8,3], [2,8,3], "complex, bound by op(x)";
t_close, z, fft(x, 1), 1e-13, "complex, bound by op(x): forward";
t_close, op(z, 1), fft(z, -1), 1e-13, "complex, bound by op(x): backward";
t_same, op.nevals, 2, "complex, bound by op(x): nevals after two evaluations";

op = morv_new(real=1, align=1);
z = op(x);
check_members, op, 1, 1, 0, 1, [2,8,3], [2,5,3], "real, bound by op(x)";
t_close, z, fft(x, 1)(1:5, ), 1e-13, "real, bound by op(x): forward";
t_close, op(z, 2), x, 1e-13, "real, bound by op(x): scaled backward";
t_same, op.nevals, 2, "real, bound by op(x): nevals after two evaluations";

/* An unbound complex operator may be bound backward. */
w = random(5) + 1i*random(5);
op = morv_new();
t_close, op(w, 1), fft(w, -1), 1e-13, "complex, bound backward: transform";
t_same, op.dims, [1,5], "complex, bound backward: dims";

/* Odd and even first lengths of a real operator share the complex length. */
for (len = 6; len <= 7; ++len) {
  op = morv_new(real=1);
  u = random(len);
  zu = op(u);
  t_same, op.zdims, [1,4], swrite(format="real, bound to [1,%d]: zdims", len);
  back = op(zu, 2);
  t_same, dimsof(back), [1,len], swrite(format="real [1,%d]: backward shape", len);
  t_close, back, u, 1e-13, swrite(format="real [1,%d]: backward value", len);
}

/* A scalar binds rank 0; from then on only scalars fit, either way. */
op = morv_new();
t_same, op(3), 3+0i, "complex, bound by a scalar: result";
t_same, op.dims, [0], "complex, bound by a scalar: dims";
t_same, op(2.5, 1), 2.5+0i, "rank 0: backward scalar";
op0 = op;
ropr = morv_new(real=1);
t_same, ropr(4.0), 4+0i, "real, bound by a scalar: result";
t_same, ropr.zdims, [0], "real, bound by a scalar: zdims";
t_same, ropr(1-2i, 2), 1.0, "real rank 0: backward scalar gives a double";
ropr0 = ropr;

/* A one-element array binds rank 1. */
op = morv_new(real=1);
t_same, op([5.0]), [5+0i], "real, bound by [5.0]: result";
t_same, op.zdims, [1,1], "real, bound by [5.0]: zdims";

/* A refused first evaluation leaves the operator unbound, and a later one
   binds it as usual. */
c11 = array(1.0+0i, 1,1,1,1,1,1,1,1,1,1,1);
fresh = [
  ["morv_new()", "op(array(1.0, 1,1,1,1,1,1,1,1,1,1,1))", "too many dimensions"],
  ["morv_new(real=1)", "op(array(1.0, 1,1,1,1,1,1,1,1,1,1,2))", "too many dimensions"],
  ["morv_new(real=1)", "op(c11, 1)",
   "cannot guess real-complex dimension list from backward transform"],
  ["morv_new(real=1)", "op(random(5) + 0i, 1)",
   "cannot guess real-complex dimension list from backward transform"],
  ["morv_new(real=1)", "op(1.0, 2)",
   "cannot guess real-complex dimension list from backward transform"],
  ["morv_new(real=1, align=1)", "op([1i, 2, 3], 1)",
   "cannot guess real-complex dimension list from backward transform"],
  ["morv_new(real=1)", "op(random(4) + 0i)",
   "invalid complex input for forward real-complex transform"],
  ["morv_new()", "op([\"a\", \"b\"])", "invalid non-numerical data type"]];
for (i = 1; i <= dimsof(fresh)(3); ++i) {
  c = fresh(, i);
  op = [];
  exec, "extern op; op = " + c(1);
  t_error, c(2), c(3), c(1) + ", first " + c(2);
  t_ok, is_void(op.dims), c(1) + ", after " + c(2) + ": still unbound";
  t_same, op.nevals, 0, c(1) + ", after " + c(2) + ": nevals";
  v = random(3, 4);
  t_close, op(v), fft(v, 1)(1:(op.real ? 2 : 3), ), 1e-13,
    c(1) + ", after " + c(2) + ": binds later";
  t_same, op.dims, [2,3,4], c(1) + ", after " + c(2) + ": bound";
}
/* the rank-10 limit itself is taken at evaluation */
op = morv_new(real=1);
a10 = random(2,1,1,1,1,1,1,1,1,3);
t_close, op(a10), fft(a10, 1)(1:2, ..), 1e-13, "real, bound by a rank-10 array";
t_same, op.dims, dimsof(a10), "real, bound by a rank-10 array: dims";

/* Bound operators refuse every list that does not fit, in the sense of
   the direction, and leave the count alone.  Each row: operator, input,
   job; the message is "incompatible dimension list" for all. */
r7 = morv_new(real=1, dims=[1,7]);
r6 = morv_new(real=1);
dummy = r6(random(6));
c234 = morv_new(dims=[2,3,4]);
r234 = morv_new(real=1, align=1, dims=[2,3,4]);
t_error, "r7(random(4) + 0i)",
  "invalid complex input for forward real-complex transform";
refused = [
  ["r7", "random(3) + 0i", "1"],
  ["r7", "random(7) + 0i", "1"],
  ["r7", "random(5) + 0i", "2"],
  ["r7", "random(8)", "0"],
  ["r7", "random(4)", "3"],
  ["r7", "random(7, 1)", "0"],
  ["r7", "1.5", "0"],
  ["r6", "random(3) + 0i", "1"],
  ["c234", "random(12)", "0"],
  ["c234", "random(4, 3)", "0"],
  ["c234", "random(4, 3)", "1"],
  ["c234", "random(3, 4, 1)", "0"],
  ["c234", "random(3, 4, 2)", "0"],
  ["c234", "random(3)", "0"],
  ["c234", "1.0", "1"],
  ["c234", "array(1.0, 1,1,1,1,1,1,1,1,1,1,1)", "0"],
  ["r234", "random(3, 4) + 0i", "1"],
  ["r234", "random(2, 4)", "0"],
  ["r234", "random(2, 3) + 0i", "1"],
  ["r234", "random(3, 4, 1)", "0"],
  ["ropr0", "[1.0]", "0"],
  ["ropr0", "[1.0i]", "1"],
  ["op0", "[1.0, 2.0]", "0"]];
for (i = 1; i <= dimsof(refused)(3); ++i) {
  c = refused(, i);
  code = c(1) + "(" + c(2) + ", " + c(3) + ")";
  was = [];
  exec, "extern was; was = [" + c(1) + ".nevals, " + c(1) + ".dims(1)]";
  t_error, code, "incompatible dimension list";
  now = [];
  exec, "extern now; now = [" + c(1) + ".nevals, " + c(1) + ".dims(1)]";
  t_same, now, was, code + " changes neither nevals nor the rank";
}

/* ... and take the lists that fit. */
u7 = random(7);
z7 = r7(u7);
t_same, dimsof(z7), [1,4], "real [1,7]: forward [1,7] gives [1,4]";
t_same, dimsof(r7(z7, 1)), [1,7], "real [1,7]: backward [1,4] gives [1,7]";
t_close, r7(z7, 2), u7, 1e-13, "real [1,7]: scaled backward returns the input";
t_same, r7.dims, [1,7], "real [1,7]: the list stays";
t_same, dimsof(r6(z7, 1)), [1,6], "real [1,6]: backward [1,4] gives [1,6]";
v = random(3, 4);
t_close, c234(v), fft(v, 1), 1e-13, "complex [2,3,4]: forward";
t_close, c234(v + 0i, 3), fft(v, 1)/12, 1e-13, "complex [2,3,4]: scaled forward";
zv = r234(v);
t_same, dimsof(zv), [2,2,4], "real [2,3,4]: forward shape";
t_close, r234(zv, 2), v, 1e-13, "real [2,3,4]: scaled backward";
t_same, r7.nevals, 3, "real [1,7]: only completed evaluations count";
