/* One pass over everything the plugin does, for the memory checker: every
 * builtin, every transform path (complex, real-to-complex, complex-to-real;
 * aligned or not; direct or converted input; function or subroutine;
 * scaled or not), single elements, member queries, printing, freeing
 * operators in each state, and every error message.  The results are
 * checked as well, so a fault that corrupts data shows up either way.
 * Run: yorick -batch tests/harness.i BUILD SOURCE tests/valgrind/cover.i
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.3183;

/* Information builtins, both forms. */
t_same, morv_version(1, "x"), "0.0.x", "morv_version";
t_same, morv_implementation(), "fftw3", "morv_implementation";
t_same, morv_threads(), int(t_threaded_build), "morv_threads";
t_noerror, "morv_version; morv_implementation, 2; morv_threads, [];";

/* Every transform path. */
cv_shapes = [[1,8,0,0], [1,7,0,0], [2,5,3,0], [3,4,1,3], [2,1,6,0]];
cv_worst = 0.0;
cv_bad = "";
cv_count = 0;
for (real = 0; real <= 1; ++real) {
  for (align = 0; align <= 1; ++align) {
    for (planning = 0; planning <= 1; ++planning) {
      for (s = 1; s <= dimsof(cv_shapes)(3); ++s) {
        rdims = cv_shapes(, s);
        rdims = rdims(1:rdims(1)+1);
        /* Half the operators are bound at creation, half by their first
           (forward) evaluation. */
        if (s % 2) op = morv_new(real=real, align=align, planning=planning,
                                 dims=rdims);
        else op = morv_new(real=real, align=align, planning=planning);
        for (job = 0; job <= 3; ++job) {
          for (t = 0; t <= 6; ++t) {
            if (real && t == 6 && (job == 0 || job == 3)) continue;
            form = (t + job + s) % 3;
            x = rl_input(real, job, rdims, t);
            keep = x;
            want = rl_oracle(real, job, x, rdims(2));
            n0 = op.nevals;
            got = rl_eval(op, x, job, form);
            err = rl_error(got, want);
            ++cv_count;
            if (err > cv_worst) cv_worst = err;
            if (err > 1e-11 || op.nevals != n0 + 1 || !rl_identical(x, keep)) {
              cv_bad = swrite(format="real=%d align=%d planning=%d dims=%s job=%d type=%s form=%d: error %g",
                              real, align, planning, pr1(rdims), job,
                              t_type_names(t+1), form, err);
            }
          }
        }
        t_same, op.dims, rdims, "bound dims " + pr1(rdims);
      }
    }
  }
}
t_ok, cv_bad == "", "transform paths: " + cv_bad;
t_ok, cv_count > 1000, swrite(format="%d transforms checked", cv_count);

/* Jobs given as nil or left out, every integer type for the job. */
op = morv_new(real=1);
x = rl_data([2,6,2], 5);
z = rl_r2c(x);
t_close, op(x), z, 1e-12, "no job";
t_close, op(x, []), z, 1e-12, "nil job";
t_close, op(x, char(3)), z/12.0, 1e-12, "char job 3";
t_close, op(z, short(2)), x, 1e-12, "short job 2";
t_close, op(z, 1n), 12.0*x, 1e-12, "int job 1";
t_close, op(z, long(2)), x, 1e-12, "long job 2";

/* Single elements: converted, no plan made. */
op = morv_new();
t_same, op(5n), 5.0 + 0i, "int scalar";
op = morv_new(align=1);
t_same, op([char(200)], 2), [200.0 + 0i], "char [200], job 2";
op = morv_new(real=1, dims=[0]);
t_same, op(2.5f, 1), 2.5, "real rank 0 backward";
t_same, op(3s), 3.0 + 0i, "real rank 0 forward";
op = morv_new(real=1, align=1, dims=[1,1]);
t_same, op([1+2i], 1), [1.0], "real [1,1] backward";
t_same, op.nevals, 1, "single element counted";

/* Members and printing. */
op = morv_new(real=1, align=1, planning=1, nthreads=4, dims=[2,9,2]);
t_same, op.dims, [2,9,2], "dims";
t_same, op.rdims, [2,9,2], "rdims";
t_same, op.zdims, [2,5,2], "zdims";
t_same, op.real, 1n, "real";
t_same, op.align, 1n, "align";
t_same, op.planning, 1, "planning";
t_same, op.nthreads, t_nthreads(4), "nthreads";
t_same, op.nevals, 0, "nevals";
t_same, op.impl, "fftw3", "impl";
t_same, op.scale, [], "scale is no member";
op = morv_new();
t_same, op.dims, [], "unbound dims";
t_same, op.zdims, [], "unbound zdims";
t_noerror, "print, op;";
t_noerror, "print, morv_new(dims=[1,4]);";

/* Operators freed in every state: never used, one plan, both plans,
   aligned or not. */
for (align = 0; align <= 1; ++align) {
  for (real = 0; real <= 1; ++real) {
    a = morv_new(real=real, align=align);
    b = morv_new(real=real, align=align, dims=[1,16]);
    b1 = b(random(16));
    c = morv_new(real=real, align=align, planning=1);
    c1 = c(random(4, 4));
    c2 = c(c1, 2);
    a = b = c = [];
  }
}

/* Errors of morv_new. */
x = [1, 4];
cv_new_errors = [
  ["morv_new, align=1;", "morv_new must be called as a function"],
  ["morv_new;", "morv_new must be called as a function"],
  ["op = morv_new(0);", "all arguments must be keywords"],
  ["op = morv_new(1, 2);", "all arguments must be keywords"],
  ["op = morv_new(x, align=1);", "all arguments must be keywords"],
  ["op = morv_new(foo=1);", "unknown keyword"],
  ["op = morv_new(nevals=1);", "unknown keyword"],
  ["op = morv_new(dims=[1,2], dims=[1,2]);", "unknown keyword"],
  ["op = morv_new(align=1.0);", "bad value for ALIGN keyword"],
  ["op = morv_new(real=\"1\");", "bad value for REAL keyword"],
  ["op = morv_new(nthreads=0);", "bad value for NTHREADS keyword"],
  ["op = morv_new(nthreads=2.0);", "bad value for NTHREADS keyword"],
  ["op = morv_new(planning=4);", "bad value for PLANNING keyword"],
  ["op = morv_new(planning=-1);", "bad value for PLANNING keyword"],
  ["op = morv_new(planning=&x);", "bad value for PLANNING keyword"],
  ["op = morv_new(dims=[1,0]);", "bad value for DIMS keyword"],
  ["op = morv_new(dims=[2,3]);", "bad value for DIMS keyword"],
  ["op = morv_new(dims=5);", "bad value for DIMS keyword"],
  ["op = morv_new(dims=2.5);", "bad value for DIMS keyword"],
  ["op = morv_new(dims=[11,1,1,1,1,1,1,1,1,1,1,1]);", "too many dimensions"],
  ["op = morv_new(dims=[1,2^31]);", "dimension length too large for FFTW"],
  ["op = morv_new(dims=[3,2^30,2^30,2^30]);", "too many elements"],
  ["op = morv_new(align=[1,2]);", "bad value for ALIGN keyword"]];
for (i = 1; i <= dimsof(cv_new_errors)(3); ++i)
  t_error, cv_new_errors(1,i), cv_new_errors(2,i);

/* Errors of an evaluation. */
cv_c = morv_new(dims=[1,4]);
cv_r = morv_new(real=1, dims=[1,4]);
cv_u = morv_new(real=1);
cv_x = [1.0, 2.0, 3.0, 4.0];
cv_z = [1.0+1i, 2.0, 3.0];
cv_s = ["a", "b", "c", "d"];
cv_p = [&cv_x, &cv_x, &cv_x, &cv_x];
cv_big = array(1.0, 1,1,1,1,1,1,1,1,1,1,1);
cv_eval_errors = [
  ["cv_c;", "syntax: op(a) or op(a, job) with op the MORV operator"],
  ["y = cv_c(cv_x, 1, 2);", "syntax: op(a) or op(a, job) with op the MORV operator"],
  ["y = cv_c(cv_x, 1.0);", "bad job"],
  ["y = cv_c(cv_x, [1]);", "bad job"],
  ["y = cv_c(cv_x, 4);", "bad job"],
  ["y = cv_c(cv_x, -1);", "bad job"],
  ["y = cv_c(cv_x, \"1\");", "bad job"],
  ["y = cv_c(cv_x, 2^32+1);", "bad job"],
  ["y = cv_c(foo=1);", "MORV operator takes no keywords"],
  ["cv_c, cv_x, 1, foo=cv_x;", "MORV operator takes no keywords"],
  ["cv_c, cv_x + 0;", "when called as a subroutine, argument must be a simple variable, not a temporary expression"],
  ["y = cv_c(cv_s);", "invalid non-numerical data type"],
  ["y = cv_c(cv_p);", "invalid non-numerical data type"],
  ["y = cv_c();", "expecting array argument"],
  ["y = cv_c(sin);", "expecting array argument"],
  ["y = cv_c(cv_c);", "expecting array argument"],
  ["y = cv_r(cv_x + 0i);", "invalid complex input for forward real-complex transform"],
  ["y = cv_u(cv_z, 1);", "cannot guess real-complex dimension list from backward transform"],
  ["y = morv_new()(cv_big);", "too many dimensions"],
  ["y = cv_c(cv_big);", "incompatible dimension list"],
  ["y = cv_c([1.0, 2.0]);", "incompatible dimension list"],
  ["y = cv_r(cv_z(1:2), 1);", "incompatible dimension list"],
  ["y = cv_r([cv_x], 0);", "incompatible dimension list"]];
for (i = 1; i <= dimsof(cv_eval_errors)(3); ++i)
  t_error, cv_eval_errors(1,i), cv_eval_errors(2,i);
t_same, cv_c.nevals + cv_r.nevals + cv_u.nevals, 0, "failed evaluations not counted";
t_same, cv_u.dims, [], "failed evaluations leave an unbound operator unbound";

/* Wisdom. */
cv_dir = rl_tempdir("cover");
op = morv_new(planning=1);
y = op(random(6, 10));
t_noerror, "morv_forget_wisdom;";
t_noerror, "morv_forget_wisdom, [];";
y = morv_new(planning=1, real=1)(random(12));
t_noerror, "morv_export_wisdom, cv_dir + \"w1\";";
t_noerror, "x = morv_export_wisdom(cv_dir + \"w2\");";
/* good wisdom, then a NUL byte: no wisdom */
cv_f = open(cv_dir + "nul", "wb");
cv_w = rl_read_text(cv_dir + "w1");
_write, cv_f, 0, _(strchar(cv_w)(1:-1), char(10), char(0), char(10));
close, cv_f;
t_noerror, "morv_import_wisdom, cv_dir + \"w1\";";
t_noerror, "x = morv_import_wisdom(cv_dir + \"w2\");";
/* new entries (the store rebuilt before they go in), and entries that
   collide in FFTW's hash table (refused by the replay of its table) */
include, t_source_dir + "tests/yorick/wisdom_entries.i", 1;
cv_first = we_first_entry(cv_w);
cv_few = we_join(_(cv_first(1), we_lines("distinct", 50, cv_first), ")"));
cv_crowded = we_join(_(cv_first(1), we_lines("pair", 2000, cv_first), ")"));
t_noerror, "morv_import_wisdom, text=cv_few;";
cv_wisdom_errors = [
  ["x = morv_forget_wisdom();", "morv_forget_wisdom must be called as a subroutine with no arguments"],
  ["morv_forget_wisdom, 0;", "morv_forget_wisdom must be called as a subroutine with no arguments"],
  ["morv_forget_wisdom, [], [];", "morv_forget_wisdom must be called as a subroutine with no arguments"],
  ["morv_import_wisdom;", "morv_import_wisdom takes a single scalar string argument"],
  ["morv_import_wisdom, [\"a\", \"b\"];", "morv_import_wisdom takes a single scalar string argument"],
  ["morv_import_wisdom, 1;", "morv_import_wisdom takes a single scalar string argument"],
  ["morv_import_wisdom, \"a\", \"b\";", "morv_import_wisdom takes a single scalar string argument"],
  ["morv_export_wisdom, [];", "morv_export_wisdom takes a single scalar string argument"],
  ["morv_export_wisdom, 1.5;", "morv_export_wisdom takes a single scalar string argument"],
  ["morv_import_wisdom, \"\";", "bad filename"],
  ["morv_export_wisdom, string(0);", "bad filename"],
  ["morv_import_wisdom, cv_dir + \"missing\";", "failed to import wisdom from file"],
  ["morv_import_wisdom, cv_dir;", "failed to import wisdom: not a regular file"],
  ["morv_import_wisdom, \"/dev/zero\";", "failed to import wisdom: not a regular file"],
  ["morv_import_wisdom, cv_dir + \"nul\";", "failed to import wisdom from file"],
  ["morv_import_wisdom, text=cv_crowded;",
   "failed to import wisdom: entries colliding in FFTW's hash table (over 128 steps an entry)"],
  ["morv_export_wisdom, \"/dev/full\";", "failed to export wisdom to file"],
  ["morv_export_wisdom, cv_dir;", "failed to export wisdom to file"],
  ["morv_export_wisdom, cv_dir + \"no/such/dir\";", "failed to export wisdom to file"]];
for (i = 1; i <= dimsof(cv_wisdom_errors)(3); ++i)
  t_error, cv_wisdom_errors(1,i), cv_wisdom_errors(2,i);
rl_rmtree, cv_dir;

/* Frequency indices and good lengths, against direct computations. */
cv_bad = "";
for (n = 1; n <= 40; ++n) {
  j = indgen(0:n-1);
  want = j - n*(j > n/2);
  if (anyof(morv_indgen(n) != want)) cv_bad += swrite(format=" indgen(%d)", n);
  if (anyof(morv_indgen(n, 1) != j(1:n/2+1)))
    cv_bad += swrite(format=" indgen(%d,1)", n);
  r = n;
  for (;;) {
    m = r;
    for (p = 2; p <= 7; ++p) while (!(m % p)) m /= p;
    if (m == 1 || m == 11 || m == 13) break;
    ++r;
  }
  if (morv_best_dim(n) != r) cv_bad += swrite(format=" best_dim(%d)", n);
}
t_ok, cv_bad == "", "indgen and best_dim:" + cv_bad;
t_same, morv_indgen(0, 1), [0], "indgen(0, 1)";
cv_util_errors = [
  ["morv_indgen;", "morv_indgen takes one or two argument"],
  ["x = morv_indgen(8, 1, 2);", "morv_indgen takes one or two argument"],
  ["x = morv_indgen(0);", "invalid dimension"],
  ["x = morv_indgen(-1, 1);", "invalid dimension"],
  ["x = morv_indgen(\"8\");", "expecting scalar integer argument"],
  ["morv_best_dim;", "morv_best_dim takes exactly one argument"],
  ["x = morv_best_dim(8, 9);", "morv_best_dim takes exactly one argument"],
  ["x = morv_best_dim(0);", "invalid dimension length"],
  ["x = morv_best_dim(0x7fffffffffffffff);", "no efficient dimension length fits in a long"],
  ["x = morv_best_dim([8]);", "expecting scalar integer argument"]];
for (i = 1; i <= dimsof(cv_util_errors)(3); ++i)
  t_error, cv_util_errors(1,i), cv_util_errors(2,i);

cv_c = cv_r = cv_u = op = [];
