/* How the builtins read their arguments: nil, a keyword given twice, the
 * defaults, positional arguments among keywords, and which fault is
 * named first when there are several.  Each builtin keeps its own rule
 * for nil: it leaves some keywords as they stand and restores the
 * default of others.
 */

kw_k = [1.0, 2.0, 1.0];

func kw_value(code)
{
  extern kw_got;
  kw_got = [];
  exec, "extern kw_got; kw_got = " + code + ";";
  return kw_got;
}

/* [code, what its value must print as] */
kw_values = [
  /* morv_new: nil leaves a scalar keyword as it stands ... */
  ["morv_new(center=1, center=[]).center", "1"],
  ["morv_new(align=1, align=[]).align", "1"],
  ["morv_new(nthreads=3, nthreads=[]).nthreads", pr1(t_nthreads(3))],
  /* ... and restores the default of the others */
  ["morv_new(along=2, along=[]).along", "[]"],
  ["morv_new(r2r=\"dct2\", r2r=[]).r2r", "[]"],
  ["morv_new(timelimit=5, timelimit=[]).timelimit", "[]"],
  /* an ALONG number above any rank is a fault only if it stays */
  ["morv_new(along=11, along=[]).along", "[]"],
  ["morv_new(along=11, along=2).along", "[2]"],
  /* the last value wins; the defaults */
  ["morv_new(planning=1, planning=2).planning", "2"],
  ["morv_new(along=1, along=[3,1]).along", "[1,3]"],
  ["morv_new(timelimit=5, timelimit=0.5).timelimit", "0.5"],
  ["morv_new().nthreads", "1"],
  ["morv_new([]).center", "0"],
  /* morv_convolver: its two positional arguments anywhere among the
     keywords; nil keeps CORRELATE and PLANNING, restores ALONG */
  ["morv_convolver(mode=\"same\", kw_k, [1,8]).mode", "\"same\""],
  ["morv_convolver(kw_k, correlate=1, [1,8]).kdims", "[1,3]"],
  ["morv_convolver(kw_k, [1,8], correlate=1, correlate=[]).correlate", "1"],
  ["morv_convolver(kw_k, [1,8], planning=2, planning=[]).planning", "2"],
  ["morv_convolver(kw_k, [2,8,4], along=1, along=[]).along", "[]"],
  ["morv_convolver(kw_k, [1,8]).nthreads", "1"],
  /* morv_best_dim: a nil R2R is none */
  ["morv_best_dim(r2r=\"dct1\", r2r=[], 97)", "98"]];
for (i = 1; i <= dimsof(kw_values)(3); ++i) {
  got = kw_value(kw_values(1, i));
  t_ok, pr1(got) == kw_values(2, i),
    kw_values(1, i) + ": got " + pr1(got) + ", want " + kw_values(2, i);
}

/* morv_freq: CENTER read wherever it stands, nil keeping it. */
kw_centred = (indgen(0:7) - 4)/8.0;
t_close, morv_freq(center=1, 8), kw_centred, 1e-15, "morv_freq(center=1, 8)";
t_close, morv_freq(8, center=1, center=[]), kw_centred, 1e-15,
  "morv_freq(8, center=1, center=[])";
t_close, morv_freq(8, center=1, center=0), roll(kw_centred, 4), 1e-15,
  "morv_freq(8, center=1, center=0)";

/* [code, the error it must raise] */
kw_errors = [
  /* the keywords are read before the positional arguments are counted */
  ["morv_convolver(kw_k, [1,8], 3, mode=\"bad\")", t_keymsg("bad value for MODE keyword", "\"bad\"")],
  ["morv_convolver(kw_k, mode=\"bad\")", t_keymsg("bad value for MODE keyword", "\"bad\"")],
  ["morv_convolver(kw_k, [1,8], 3)", "morv_convolver takes a kernel and a dimension list"],
  ["morv_convolver()", "morv_convolver takes a kernel and a dimension list"],
  ["morv_freq(8, 1, 2, center=5)", t_keymsg("morv_freq: CENTER must be 0 or 1", "5", "")],
  ["morv_freq(8, 1, 2)", "morv_freq takes one or two arguments"],
  /* a lone nil argument counts as none, not among others */
  ["morv_freq([], center=1)", "morv_freq takes one or two arguments"],
  ["morv_best_dim([])", "morv_best_dim takes exactly one argument"],
  ["morv_best_dim(8, [])", "morv_best_dim takes exactly one argument"],
  /* the first fault in the order of the arguments */
  ["morv_best_dim(8, r2r=\"dct9\", r2r=1)", t_keymsg("unknown kind in R2R keyword", "\"dct9\"", "a kind among dct1-dct4, dst1-dst4, dht")],
  ["morv_best_dim(8, r2r=1, r2r=\"dct9\")", t_keymsg("bad value for R2R keyword", "1", "a kind among dct1-dct4, dst1-dst4, dht")],
  ["morv_new(planning=9, real=2.5)", "bad value for PLANNING keyword"],
  ["morv_new(real=2.5, planning=9)", "bad value for REAL keyword"],
  ["morv_new(along=[1,1], along=0)", t_keymsg("repeated dimension number in ALONG keyword", "[1,1]")],
  ["morv_new(along=0, along=[1,1])", t_keymsg("dimension number below 1 in ALONG keyword", "0")],
  /* an unknown keyword, even nil, is refused */
  ["morv_convolver(kw_k, [1,8], foo=[])", "unknown keyword"],
  ["morv_freq(8, foo=[])", "morv_freq takes no keyword but CENTER"],
  ["morv_best_dim(8, foo=[])", "morv_best_dim takes no keyword but R2R"],
  /* morv_new takes keywords only: an odd number of arguments is refused
     before any value is read */
  ["morv_new(real=2.5, 2)", "all arguments must be keywords"],
  ["morv_new(2, 3, real=2.5)", "all arguments must be keywords"],
  ["morv_new(real=2.5, 2, 3)", "bad value for REAL keyword"],
  /* faults found once every keyword is read */
  ["morv_new(along=11, dims=[11,1,1,1,1,1,1,1,1,1,1,1])", "too many dimensions"],
  ["morv_new(along=11, dims=[2,4,4])", "dimension number in ALONG keyword above the rank"],
  ["morv_new(r2r=\"dct2\", real=1, center=1)", "REAL and R2R keywords exclude each other"],
  ["morv_convolver(kw_k, [1,8], along=11)",
   t_keymsg("dimension number in ALONG keyword above the rank", "11")],
  /* the bounds of NTHREADS, alike in both builtins that take it */
  ["morv_new(nthreads=0)", "bad value for NTHREADS keyword"],
  ["morv_new(nthreads=4097)", "bad value for NTHREADS keyword"],
  ["morv_convolver(kw_k, [1,8], nthreads=4097)", t_keymsg("bad value for NTHREADS keyword", "4097")],
  ["morv_convolver(kw_k, [1,8], nthreads=[2])", t_keymsg("bad value for NTHREADS keyword", "[2]")]];
for (i = 1; i <= dimsof(kw_errors)(3); ++i) t_error, kw_errors(1, i), kw_errors(2, i);
