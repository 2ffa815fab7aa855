/* Creation of operators by morv_new: keywords, their values and messages,
 * the order in which faults are reported, the DIMS list and its limits,
 * and printing.
 */

/* The first call of the process fails; keywords must be recognised from
   the start all the same. */
t_error, "morv_new, align=1", "morv_new must be called as a function",
  "first call, as a subroutine";
t_error, "op = morv_new(align=1.5)", "bad value for ALIGN keyword",
  "keywords recognised after a failed first call";

/* Settings of an operator, each compared with what the call asked for. */
func check_op(op, real, align, planning, dims, what, nthreads)
/* NTHREADS: what the operator was made with, 1 when omitted. */
{
  if (is_void(nthreads)) nthreads = 1;
  t_same, op.real, int(real), what + ": real";
  t_same, op.align, int(align), what + ": align";
  t_same, op.planning, long(planning), what + ": planning";
  t_same, op.nthreads, t_nthreads(nthreads), what + ": nthreads";
  t_same, op.nevals, 0, what + ": nevals";
  t_same, op.dims, dims, what + ": dims";
}

/* Accepted calls: the code making the operator, then the expected real,
   align, planning and (1 when not given) the thread count asked for; dims
   is nil (unbound) for all of these. */
accepted = [
  ["morv_new()",                       "0 0 0"],
  ["morv_new([])",                     "0 0 0"],
  ["morv_new(real=1)",                 "1 0 0"],
  ["morv_new(real=0)",                 "0 0 0"],
  ["morv_new(real=-3)",                "1 0 0"],
  ["morv_new(real='\\1')",             "1 0 0"],
  ["morv_new(real=short(2))",          "1 0 0"],
  ["morv_new(real=1n)",                "1 0 0"],
  ["morv_new(real=[])",                "0 0 0"],
  ["morv_new(align=7)",                "0 1 0"],
  ["morv_new(align=char(0))",          "0 0 0"],
  ["morv_new(align=2^40)",             "0 1 0"],
  ["morv_new(align=[])",               "0 0 0"],
  ["morv_new(planning=0)",             "0 0 0"],
  ["morv_new(planning=1)",             "0 0 1"],
  ["morv_new(planning=2s)",            "0 0 2"],
  ["morv_new(planning=char(3))",       "0 0 3"],
  ["morv_new(planning=[])",            "0 0 0"],
  ["morv_new(nthreads=8)",             "0 0 0 8"],
  ["morv_new(nthreads=1)",             "0 0 0"],
  ["morv_new(nthreads=[])",            "0 0 0"],
  ["morv_new(nthreads=char(64))",      "0 0 0 64"],
  ["morv_new(dims=[])",                "0 0 0"],
  ["morv_new(real=1, real=0)",         "0 0 0"],
  ["morv_new(real=0, real=1)",         "1 0 0"],
  ["morv_new(real=1, real=[])",        "1 0 0"],
  ["morv_new(align=1, align=0)",       "0 0 0"],
  ["morv_new(planning=3, planning=1)", "0 0 1"],
  ["morv_new(planning=2, planning=[])", "0 0 2"],
  ["morv_new(nthreads=4, nthreads=2)", "0 0 0 2"],
  ["morv_new(planning=2, dims=[], real=1, align=1, nthreads=3)",
                                       "1 1 2 3"]];
for (i = 1; i <= dimsof(accepted)(3); ++i) {
  c = accepted(, i);
  op = [];
  t_noerror, "extern op; op = " + c(1);
  if (is_void(op)) continue;
  t_same, typeof(op), "morv_fftw3", c(1) + ": type of the object";
  real = align = planning = nthreads = 0;
  if (sread(c(2), real, align, planning, nthreads) < 4) nthreads = 1;
  check_op, op, real, align, planning, [], c(1), nthreads;
}

/* The last REAL given decides the kind of transform, not only the member. */
op = morv_new(real=1, real=0);
x = random(6, 2);
t_same, dimsof(op(x)), [2, 6, 2], "real=1, real=0 transforms complex-to-complex";
op = morv_new(real=0, real=1);
t_same, dimsof(op(x)), [2, 4, 2], "real=0, real=1 transforms real-to-complex";

/* Refused calls, with their message.  Every faulty call is also checked
   to leave the variable it would have set untouched. */
big11 = "[11,1,1,1,1,1,1,1,1,1,1,1]";
refused = [
  /* subroutine calls, whatever the arguments */
  ["morv_new", "morv_new must be called as a function"],
  ["morv_new, real=1, dims=[1,8]", "morv_new must be called as a function"],
  ["morv_new, align=1.5", "morv_new must be called as a function"],
  ["morv_new, 0", "morv_new must be called as a function"],
  ["morv_new, dims=" + big11, "morv_new must be called as a function"],
  /* positional arguments */
  ["g = morv_new(0)", "all arguments must be keywords"],
  ["g = morv_new(1, 2)", "all arguments must be keywords"],
  ["g = morv_new(x, align=1)", "all arguments must be keywords"],
  ["g = morv_new(align=1, [])", "all arguments must be keywords"],
  ["g = morv_new([], [])", "all arguments must be keywords"],
  ["g = morv_new(0, align=1.5)", "all arguments must be keywords"],
  ["g = morv_new(1, 2, align=1.5)", "all arguments must be keywords"],
  ["g = morv_new(align=1, 1, 2)", "all arguments must be keywords"],
  /* unknown keywords, member names included */
  ["g = morv_new(foo=1)", "unknown keyword"],
  ["g = morv_new(nevals=1)", "unknown keyword"],
  ["g = morv_new(zdims=[1,8])", "unknown keyword"],
  ["g = morv_new(rdims=[1,8])", "unknown keyword"],
  ["g = morv_new(impl=[])", "unknown keyword"],
  ["g = morv_new(scale=1)", "unknown keyword"],
  ["g = morv_new(real=1, foo=[])", "unknown keyword"],
  /* a second list */
  ["g = morv_new(dims=[2,3,4], dims=[2,3,4])", "unknown keyword"],
  ["g = morv_new(dims=[1,8], dims=[])", "unknown keyword"],
  ["g = morv_new(dims=[0], real=1, dims=[1,8])", "unknown keyword"],
  /* ALIGN */
  ["g = morv_new(align=1.0)", "bad value for ALIGN keyword"],
  ["g = morv_new(align=1.0f)", "bad value for ALIGN keyword"],
  ["g = morv_new(align=1i)", "bad value for ALIGN keyword"],
  ["g = morv_new(align=\"yes\")", "bad value for ALIGN keyword"],
  ["g = morv_new(align=morv_new)", "bad value for ALIGN keyword"],
  /* REAL */
  ["g = morv_new(real=1.0)", "bad value for REAL keyword"],
  ["g = morv_new(real=\"1\")", "bad value for REAL keyword"],
  ["g = morv_new(real=1+0i)", "bad value for REAL keyword"],
  /* NTHREADS: compared as a long, from 1 to the limit; narrowing to an int would
     make 1 of -2^32+1 and 2^31+1, and 2 of 2^32+2 */
  ["g = morv_new(nthreads=0)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=-2)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=2^32)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=-2^32+1)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=2^32+2)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=2^31)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=-2^63)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=2^32+1)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=2.0)", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=\"2\")", "bad value for NTHREADS keyword"],
  ["g = morv_new(nthreads=8, nthreads=0)", "bad value for NTHREADS keyword"],
  /* PLANNING: the whole long must lie in 0 to 3 */
  ["g = morv_new(planning=4)", "bad value for PLANNING keyword"],
  ["g = morv_new(planning=-1)", "bad value for PLANNING keyword"],
  ["g = morv_new(planning=2^32+1)", "bad value for PLANNING keyword"],
  ["g = morv_new(planning=1.0)", "bad value for PLANNING keyword"],
  ["g = morv_new(planning=\"1\")", "bad value for PLANNING keyword"],
  ["g = morv_new(planning=1, planning=5)", "bad value for PLANNING keyword"],
  /* DIMS */
  ["g = morv_new(dims=[1,0])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[2,3,0])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[2,3,-4])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[2,3])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[1,8,9])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[-1])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[-1,4,4])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=5)", "bad value for DIMS keyword"],
  ["g = morv_new(dims=0)", "bad value for DIMS keyword"],
  ["g = morv_new(dims=2.5)", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[1.0,8.0])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=\"a\")", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[[1,8],[1,8]])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[[1],[8]])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[11,1,1,1,1,1,1,1,1,1,1,0])", "bad value for DIMS keyword"],
  ["g = morv_new(dims=[11,1])", "bad value for DIMS keyword"],
  /* rank limit, checked at binding, after every keyword */
  ["g = morv_new(dims=" + big11 + ")", "too many dimensions"],
  ["g = morv_new(real=1, dims=" + big11 + ", planning=2)", "too many dimensions"],
  ["g = morv_new(dims=[12,1,1,1,1,1,1,1,1,1,1,1,1])", "too many dimensions"],
  ["g = morv_new(dims=[11,2^31,1,1,1,1,1,1,1,1,1,1])", "too many dimensions"],
  /* first faulty keyword in argument order */
  ["g = morv_new(planning=9, align=2.5)", "bad value for PLANNING keyword"],
  ["g = morv_new(align=2.5, planning=9)", "bad value for ALIGN keyword"],
  ["g = morv_new(real=\"x\", dims=0)", "bad value for REAL keyword"],
  ["g = morv_new(dims=0, real=\"x\")", "bad value for DIMS keyword"],
  ["g = morv_new(nthreads=0, foo=1)", "bad value for NTHREADS keyword"],
  ["g = morv_new(foo=1, nthreads=0)", "unknown keyword"],
  ["g = morv_new(align=1.5, 1, 2)", "bad value for ALIGN keyword"],
  ["g = morv_new(dims=" + big11 + ", align=2.5)", "bad value for ALIGN keyword"],
  ["g = morv_new(align=2.5, dims=" + big11 + ")", "bad value for ALIGN keyword"],
  ["g = morv_new(dims=" + big11 + ", dims=[1,8])", "unknown keyword"],
  /* sizes FFTW and the workspace arithmetic cannot take */
  ["g = morv_new(dims=[1,2^31])", "dimension length too large for FFTW"],
  ["g = morv_new(dims=[3,4,2^31,1])", "dimension length too large for FFTW"],
  ["g = morv_new(real=1, dims=[1,2^40])", "dimension length too large for FFTW"],
  ["g = morv_new(dims=[2,2^29,2^29])", "too many elements"],
  ["g = morv_new(dims=[3,2^31-1,2^31-1,2^31-1])", "too many elements"],
  ["g = morv_new(real=1, dims=[4,2^16,2^16,2^16,2^16])", "too many elements"]];
for (i = 1; i <= dimsof(refused)(3); ++i) {
  g = 42;
  t_error, "extern g; " + refused(1, i), refused(2, i), refused(1, i);
  t_same, g, 42, refused(1, i) + " leaves the target variable alone";
}

/* A non-scalar integer value gets the keyword's own message. */
g = 42;
nonscalar = [["extern g; g = morv_new(align=[1,2])", "bad value for ALIGN keyword"],
             ["extern g; g = morv_new(real=[1])", "bad value for REAL keyword"],
             ["extern g; g = morv_new(planning=[1])", "bad value for PLANNING keyword"],
             ["extern g; g = morv_new(nthreads=[2,3])", "bad value for NTHREADS keyword"],
             ["extern g; g = morv_new(nthreads=[[2]])", "bad value for NTHREADS keyword"]];
for (i = 1; i <= dimsof(nonscalar)(3); ++i) t_error, nonscalar(1, i), nonscalar(2, i);
t_same, g, 42, "refused non-scalar value leaves the target variable alone";

/* Thread counts: at most four times the processors online, and never
   fewer than 64, in both builds. */
cores = 0;
f = popen("getconf _NPROCESSORS_ONLN", 0);
sread, rdline(f), cores;
close, f;
nt_limit = max(64, 4*cores);
t_ok, cores >= 1, "processors online read";
op = morv_new(nthreads=nt_limit);
t_same, op.nthreads, t_nthreads(nt_limit), "nthreads at the limit accepted";
t_error, swrite(format="extern g; g = morv_new(nthreads=%d)", nt_limit + 1),
  "bad value for NTHREADS keyword";
t_error, "extern g; g = morv_new(nthreads=2^31-1)", "bad value for NTHREADS keyword";

/* Bound operators: the list, its kinds of integer, the rank limits and
   the size limits just inside. */
bound = [
  ["morv_new(dims=[0])",                  "[0]"],
  ["morv_new(real=1, dims=[0])",          "[0]"],
  ["morv_new(dims=[1,1])",                "[1,1]"],
  ["morv_new(dims=[1,8])",                "[1,8]"],
  ["morv_new(dims=[], dims=[1,8])",       "[1,8]"],
  ["morv_new(dims=[], real=1, dims=[2,8,3])", "[2,8,3]"],
  ["morv_new(dims=char([2,3,4]))",        "[2,3,4]"],
  ["morv_new(dims=short([2,3,4]))",       "[2,3,4]"],
  ["morv_new(dims=int([2,3,4]))",         "[2,3,4]"],
  ["morv_new(dims=[10,1,1,1,1,1,1,1,1,1,1])", "[10,1,1,1,1,1,1,1,1,1,1]"],
  ["morv_new(real=1, dims=[10,2,3,1,1,1,1,1,1,1,5])", "[10,2,3,1,1,1,1,1,1,1,5]"],
  ["morv_new(dims=[1,2^31-1])",           "[1,2^31-1]"],
  ["morv_new(real=1, dims=[2,2^31-1,2^27])", "[2,2^31-1,2^27]"],
  /* 706728377 * 407837559 is 2^58-1, the largest element count taken */
  ["morv_new(dims=[2,706728377,407837559])", "[2,706728377,407837559]"]];
for (i = 1; i <= dimsof(bound)(3); ++i) {
  c = bound(, i);
  op = [];
  t_noerror, "extern op; op = " + c(1);
  if (is_void(op)) continue;
  want = [];
  exec, "extern want; want = " + c(2);
  t_same, op.dims, long(want), c(1) + ": dims";
  t_same, op.nevals, 0, c(1) + ": nevals";
}

/* Binding a real operator from a variable leaves that variable as it was,
   whatever its integer type. */
lists = ["[2,8,3]", "char([2,8,3])", "short([2,8,3])", "int([2,8,3])",
         "[1,7]", "int([1,7])"];
for (i = 1; i <= numberof(lists); ++i) {
  d = [];
  exec, "extern d; d = " + lists(i);
  before = d;
  op = morv_new(real=1, dims=d);
  t_same, d, before, "dims=" + lists(i) + " leaves the variable unchanged";
  t_same, op.dims, long(before), "dims=" + lists(i) + ": dims";
  zd = long(before);
  zd(2) = zd(2)/2 + 1;
  t_same, op.zdims, zd, "dims=" + lists(i) + ": zdims";
}

/* A list given at creation binds for good: the transform takes exactly
   that shape. */
op = morv_new(real=1, dims=[2,8,3]);
t_same, dimsof(op(random(8, 3))), [2, 5, 3], "bound at creation: forward shape";
t_error, "op(random(3, 8))", "incompatible dimension list",
  "bound at creation: another shape is refused";

/* Printing shows one fixed line, whatever the operator's state. */
line = "morv operator with fftw3 implementation";
t_same, print(morv_new()), [line], "print of an unbound operator";
t_same, print(morv_new(real=1, align=1, planning=2, dims=[2,8,3])), [line],
  "print of a bound real operator";
op = morv_new();
z = op(random(5) + 0i, 0);
z = op(z, 2);
t_same, print(op), [line], "print of an operator that has made both plans";
t_same, print(morv_new(dims=[0])), [line], "print of a rank-0 operator";
