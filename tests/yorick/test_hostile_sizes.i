/* Hostile sizes, as a user could type them, given to every builtin that
 * derives a size from its arguments: lengths of 2^31, 2^61, 2^62,
 * products that overflow a long, negative and zero ones.  Each call must
 * raise the builtin's own error and leave the interpreter alive.  Some of
 * these sizes, computed without a check, wrap around in a long and
 * corrupt the heap, so each call runs in a process of its own (all at
 * once, with a time limit) under an address-space limit of 4 GB: a size
 * that is possible but huge then fails in the interpreter's allocator,
 * never in the machine's memory.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;

/* [call, the error it must raise] */
hs_cases = [
  /* Frequency grids */
  ["morv_freq(2^61)", "morv_freq: length too large (2305843009213693952)"],
  ["morv_freq(2^62)", "morv_freq: length too large (4611686018427387904)"],
  ["morv_freq([2, 2^31, 2^31])",
   "morv_freq: dimension list too large (2147483648 x 2147483648)"],
  ["morv_freq([3, 2^21, 2^21, 2^21], 1.0, center=1)",
   "morv_freq: dimension list too large (2097152 x 2097152 x 2097152)"],
  ["morv_freq([1, 2^62])", "morv_freq: dimension list too large (4611686018427387904)"],
  ["morv_freq(0)", "morv_freq: bad length"],
  ["morv_freq(-2^62)", "morv_freq: bad length"],
  ["morv_freq([2, 4, -1])", "morv_freq: bad length"],
  ["morv_freq([-1, 4])", "morv_freq: bad length"],
  /* Frequency indices and good lengths */
  ["morv_indgen(2^61)", "morv_indgen length too large (2305843009213693952)"],
  ["morv_indgen(2^62, 1)", "morv_indgen length too large (4611686018427387904)"],
  ["morv_indgen(-2^62)", "invalid dimension"],
  ["morv_indgen(0)", "invalid dimension"],
  ["morv_best_dim(2^63 - 1)", "no efficient dimension length fits in a long"],
  ["morv_best_dim(2^63 - 2, r2r=\"dct1\")",
   "no efficient dimension length fits in a long"],
  ["morv_best_dim(-2^62)", "invalid dimension length"],
  ["morv_best_dim(0)", "invalid dimension length"],
  /* Operators: lengths, element counts, real-to-real logical lengths */
  ["morv_new(dims=[1, 2^31])", "dimension length too large for FFTW"],
  ["morv_new(dims=[1, 2^62], real=1)", "dimension length too large for FFTW"],
  ["morv_new(dims=[2, 2^31 - 1, 2^31 - 1])", "too many elements"],
  ["morv_new(dims=[3, 2^21, 2^21, 2^21], center=3)", "too many elements"],
  ["morv_new(dims=[2, 2^62, 4])", "dimension length too large for FFTW"],
  ["morv_new(dims=[1, 0])", "bad value for DIMS keyword"],
  ["morv_new(dims=[1, -2^62])", "bad value for DIMS keyword"],
  ["morv_new(dims=[1, 2^31 - 1], r2r=\"dct2\")", "dimension length too large for FFTW"],
  ["morv_new(dims=[1, 2^30 + 1], r2r=\"dct1\")", "dimension length too large for FFTW"],
  ["morv_new(dims=[1, 2^30], r2r=\"dst1\")", "dimension length too large for FFTW"],
  ["morv_new(dims=[2, 8, 2^30], r2r=[\"dht\", \"dst3\"])",
   "dimension length too large for FFTW"],
  ["morv_new(dims=[11, 1,1,1,1,1,1,1,1,1,1,2], along=11)", "too many dimensions"],
  /* Convolvers: padded lengths and counts */
  ["morv_convolver(array(1.0, 3), [1, 2^62])", "too many elements"],
  ["morv_convolver(array(1.0, 3), [1, 2^61])", "too many elements"],
  ["morv_convolver(array(1.0, 3), [1, 2^31 - 2])", "dimension length too large for FFTW"],
  ["morv_convolver(array(1.0, 3, 3), [2, 2^31 - 1, 2^31 - 1], mode=\"circular\")",
   "too many elements"],
  ["morv_convolver(array(1.0, 3), [1, 0])", "bad dimension list for morv_convolver"],
  ["morv_convolver(array(1.0, 3), [1, -2^62])", "bad dimension list for morv_convolver"],
  /* The helpers and drop-ins: sections and the shapes they cache */
  ["morv_convol(array(1.0, 5), array(1.0, 3), n0=1, n1=2^61)",
   "morv_convol: section too large (N0 = [1], N1 = [2305843009213693952])"],
  ["morv_convol(array(1.0, 5), array(1.0, 3), n0=-2^62, n1=3)",
   "morv_convol: section too large (N0 = [-4611686018427387904], N1 = [3])"],
  ["morv_convoln(array(1.0, 5, 5), array(1.0, 3, 3), n0=[1, 1], n1=[2^61, 5])",
   "morv_convoln: section too large (N0 = [1,1], N1 = [2305843009213693952,5])"],
  ["morv_convoln(array(1.0, 5, 5), array(1.0, 3, 3), n0=[-2^62, 1], n1=[3, 5])",
   "morv_convoln: section too large (N0 = [-4611686018427387904,1], N1 = [3,5])"],
  ["morv_convoln(array(1.0, 5, 5), array(1.0, 3, 3), n0=[1, 1], n1=[2^31, 2^31])",
   "morv_convoln: section too large (N0 = [1,1], N1 = [2147483648,2147483648])"],
  ["morv_convoln(array(1.0, 5, 5), array(1.0, 3, 3), n0=[1, -2^63], n1=[5, 5])",
   "morv_convoln: section too large (N0 = [1,-9223372036854775808], N1 = [5,5])"],
  ["morv_dct(array(1.0, 1,1,1,1,1,1,1,1,1,1,2), 2)", "too many dimensions"],
  ["morv_fft(array(1i, 1,1,1,1,1,1,1,1,1,1,2), 1)", "too many dimensions"]];

hs_dir = rl_tempdir("hostile");
hs_cmd = "ulimit -v 4194304; ";
hs_n = dimsof(hs_cases)(3);
for (i = 1; i <= hs_n; ++i) {
  script = swrite(format="%scase%d.i", hs_dir, i);
  rl_write_text, script, [
    swrite(format="plug_dir, _(\"%s\", plug_dir());", t_build_dir),
    swrite(format="include, \"%smorv_fftw3.i\", 1;", t_source_dir),
    "func hs_try",
    "{",
    "  if (catch(-1)) { write, format=\"error: %s\\n\", catch_message; return; }",
    "  x = " + hs_cases(1, i) + ";",
    "  write, format=\"completed: %s\\n\", typeof(x);",
    "}",
    "hs_try;",
    /* The interpreter still computes after the error. */
    "write, format=\"alive %d\\n\", sum(indgen(10));",
    "quit;"];
  hs_cmd += swrite(format="(timeout 60 \"%syorick\" -batch \"%s\" > \"%s.out\" 2>&1; echo $? > \"%s.rc\") & ",
                   Y_LAUNCH, script, script, script);
}
system, hs_cmd + "wait";
for (i = 1; i <= hs_n; ++i) {
  script = swrite(format="%scase%d.i", hs_dir, i);
  out = rl_read_text(script + ".out");
  rc = rl_read_text(script + ".rc");
  if (is_void(out)) out = "(nothing written)";
  want = "error: " + hs_cases(2, i) + "\nalive 55";
  t_ok, out == want && rc == "0",
    hs_cases(1, i) + ": exit status " + (is_void(rc) ? "?" : rc) +
    ", printed \"" + out + "\", want \"" + want + "\"";
}
rl_rmtree, hs_dir;
