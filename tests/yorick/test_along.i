/* Transforms along chosen dimensions (ALONG keyword) and morv_fft, the
 * stand-in for Yorick's fft with direction lists.  Oracles: the naive DFT
 * applied along the chosen dimensions only, and Yorick's own fft.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

tol = 1e-11;

/* ---- Validation -------------------------------------------------------
   Each case: code, message.  Numbers above the largest rank are refused
   at once; above the bound rank, at binding. */
al_bad = [
  ["morv_new(along=\"1\")", t_keymsg("bad value for ALONG keyword", "\"1\"")],
  ["morv_new(along=1.0)", t_keymsg("bad value for ALONG keyword", "1")],
  ["morv_new(along=[[1,2],[3,4]])", t_keymsg("bad value for ALONG keyword", "a long array of 4 elements")],
  ["morv_new(along=&al_bad)", t_keymsg("bad value for ALONG keyword", "a pointer")],
  ["morv_new(along=0)", t_keymsg("dimension number below 1 in ALONG keyword", "0")],
  ["morv_new(along=[2,-1])", t_keymsg("dimension number below 1 in ALONG keyword", "[2,-1]")],
  ["morv_new(along=[1,3,1])", t_keymsg("repeated dimension number in ALONG keyword", "[1,3,1]")],
  ["morv_new(along=[2,2])", t_keymsg("repeated dimension number in ALONG keyword", "[2,2]")],
  ["morv_new(along=11)", "dimension number in ALONG keyword above the rank"],
  ["morv_new(along=3, dims=[2,4,4])",
   "dimension number in ALONG keyword above the rank"],
  ["morv_new(along=1, dims=[0])",
   "dimension number in ALONG keyword above the rank"],
  ["morv_new(real=1, along=[1,4], dims=[3,4,4,4])",
   "dimension number in ALONG keyword above the rank"]];
for (k = 1; k <= dimsof(al_bad)(3); ++k) {
  t_error, "o = " + al_bad(1, k) + ";", al_bad(2, k);
}
t_noerror, "o = morv_new(along=[3,1], dims=[3,2,3,4]);";
t_noerror, "o = morv_new(along=[], dims=[1,5]);";

/* Members: the selection as a rising list, nil for every dimension. */
t_same, morv_new().along, [], "op.along without ALONG";
t_same, morv_new(along=[]).along, [], "op.along with ALONG=[]";
t_same, morv_new(along=2).along, [2], "op.along with ALONG=2";
t_same, morv_new(along=[4,1,char(2)]).along, [1,2,4],
  "op.along with ALONG=[4,1,2]";
t_same, morv_new(real=1, along=[3,2], dims=[3,4,7,6]).zdims, [3,4,4,6],
  "op.zdims halves the first transformed dimension";
t_same, morv_new(real=1, along=[3,2], dims=[3,4,7,6]).dims, [3,4,7,6],
  "op.dims of a real operator with ALONG";

/* An unbound operator refuses an input of too low a rank, stays unbound,
   and binds to a later input of enough rank. */
uop = morv_new(along=3);
u2 = random(4, 5) + 0i;
u3 = random(4, 5, 2) + 0i;
t_error, "r = uop(u2);", "dimension number in ALONG keyword above the rank";
t_same, uop.dims, [], "unbound after a refused rank";
t_same, uop.nevals, 0, "no evaluation counted";
t_result, uop(u3), dft_along(u3, [3], -1), tol, "binds to a later input";
t_same, uop.dims, [3,4,5,2], "bound by the later input";

/* ---- Transforms ---------------------------------------------------------
   Ranks 1 to 4; selections of one middle dimension, of non-adjacent
   dimensions, of all.  Every job, call form, alignment and planning;
   complex, double and int inputs for forward transforms, complex and
   double half spectra for backward real transforms. */
al_cases = _lst(
  _lst([1,8], [1]),
  _lst([2,6,5], [2]), _lst([2,6,5], [1]), _lst([2,6,5], [1,2]),
  _lst([3,4,5,6], [2]), _lst([3,4,5,6], [1,3]), _lst([3,4,5,6], [3]),
  _lst([3,4,5,6], [1,2,3]),
  _lst([4,3,4,2,5], [2]), _lst([4,3,4,2,5], [1,3]),
  _lst([4,3,4,2,5], [2,4]), _lst([4,3,4,2,5], [1,2,3,4]));
al_forms = ["variable", "temporary", "subroutine"];

/* Runs op on A by FORM with JOB; returns the result.  The subroutine
   form runs on a copy: on a complex A it would transform A itself, which
   the parameter shares with the caller. */
func al_apply(op, a, job, form)
{
  if (form == "variable") return op(a, job);
  if (form == "temporary") return op(a + 0, job);
  b = a;
  op, b, job;
  return b;
}

for (c = 1; c <= 12; ++c) {
  one = _car(al_cases, c);
  d = _car(one, 1);
  sel = _car(one, 2);
  nt = 1;
  for (i = 1; i <= numberof(sel); ++i) nt *= d(sel(i) + 1);
  dirs = array(0, d(1));
  dirs(sel) = 1;
  x = t_make(6, d, c);
  xr = t_make(5, d, c);
  xi = t_make(2, d, c);
  want_f = dft_along(x, sel, -1);
  want_b = dft_along(x, sel, +1);
  t_close, fft(x, dirs), want_f, tol,
    t_dims_text(d) + " along " + pr1(sel) + ": the two oracles agree";
  want_rf = dft_r2c_along(xr, sel);
  want_if = dft_r2c_along(xi, sel);
  xe = dft_even_along(xr, sel);
  he = dft_r2c_along(xe, sel).re;      /* a real half spectrum */
  for (align = 0; align <= 1; ++align) {
    for (planning = 0; planning <= 1; ++planning) {
      cop = morv_new(align=align, planning=planning, along=sel);
      rop = morv_new(real=1, align=align, planning=planning, along=sel);
      for (job = 0; job <= 3; ++job) {
        forward = (job == 0 || job == 3);
        s = (job >= 2) ? 1.0/nt : 1.0;
        for (f = 1; f <= 3; ++f) {
          what = swrite(format="%s along %s align=%d planning=%d job %d %s",
                        t_dims_text(d), pr1(sel), align, planning, job,
                        al_forms(f));
          /* Complex operator: against the naive DFT and Yorick's fft. */
          got = al_apply(cop, x, job, al_forms(f));
          t_result, got, (forward ? want_f : want_b)*s, tol,
            what + " complex";
          t_close, got, fft(x, (forward ? dirs : -dirs))*s, tol,
            what + " complex against fft";
          t_result, al_apply(cop, xr, job, al_forms(f)),
            dft_along(xr, sel, (forward ? -1 : +1))*s, tol, what + " double";
          t_result, al_apply(cop, xi, job, al_forms(f)),
            dft_along(xi, sel, (forward ? -1 : +1))*s, tol, what + " int";
          /* Real operator. */
          if (forward) {
            t_result, al_apply(rop, xr, job, al_forms(f)), want_rf*s, tol,
              what + " real forward, double";
            t_result, al_apply(rop, xi, job, al_forms(f)), want_if*s, tol,
              what + " real forward, int";
          } else {
            t_result, al_apply(rop, want_rf, job, al_forms(f)), xr*nt*s,
              tol, what + " real backward, complex";
            t_result, al_apply(rop, he, job, al_forms(f)), xe*nt*s, tol,
              what + " real backward, double";
          }
        }
      }
    }
  }
}

/* A complex variable given to the subroutine form is transformed in its
   own storage, also along chosen dimensions. */
op = morv_new(along=[1,3]);
z = t_make(6, [3,4,3,5], 1);
want = dft_along(z, [1,3], -1);
p = &z;
op, z;
t_close, *p, want, tol, "op, z along [1,3]: in z's own storage";

/* ---- morv_fft -----------------------------------------------------------
   Against Yorick's fft with the same arguments: scalar directions,
   direction lists for the leading and the trailing dimensions, mixed
   signs, every numeric type. */
mf_args = _lst(
  _lst(1), _lst(-1), _lst([1,0,1]), _lst([0,-1]), _lst([1,-1,0,1]),
  _lst([-1,0,0,1]), _lst([], [1]), _lst([], [-1,-1]), _lst([1], [-1]),
  _lst([0,0,0,0]), _lst(0));
mf_dims = _lst([1,9], [2,6,5], [3,4,5,3], [4,3,2,5,2]);
mf_nargs = 11;
for (s = 1; s <= 4; ++s) {
  d = _car(mf_dims, s);
  for (tid = 0; tid <= 6; ++tid) {
    x = t_make(tid, d, tid + s);
    for (a = 1; a <= mf_nargs; ++a) {
      args = _car(mf_args, a);
      lj = _car(args, 1);
      rj = (_len(args) > 1) ? _car(args, 2) : [];
      /* Lists longer than the rank are left to fft's own checks. */
      if (numberof(lj) > d(1) || numberof(rj) > d(1)) continue;
      what = swrite(format="morv_fft %s %s ljdir=%s rjdir=%s",
                    t_type_names(tid + 1), t_dims_text(d), pr1(lj), pr1(rj));
      if (_len(args) > 1) {
        t_result, morv_fft(x, lj, rj), fft(x, lj, rj), tol, what;
      } else {
        t_result, morv_fft(x, lj), fft(x, lj), tol, what;
      }
    }
  }
}
t_result, morv_fft(2.5), fft(2.5), tol, "morv_fft of a scalar";

/* Directions that fft refuses: non-integer or complex, and lists longer
   than the rank. */
y = random(4, 3);
refused = [["morv_fft(y, 0.5)", "morv_fft: directions must be integers, got 0.5"],
           ["morv_fft(y, -0.5)", "morv_fft: directions must be integers, got -0.5"],
           ["morv_fft(y, 1.5)", "morv_fft: directions must be integers, got 1.5"],
           ["morv_fft(y, 1i)", "morv_fft: directions must be integers, got 0+1i"],
           ["morv_fft(y, [1.0, 0.0])", "morv_fft: directions must be integers, got [1,0]"],
           ["morv_fft(y, [], [0, 1i])",
            "morv_fft: directions must be integers, got a complex array of 2 elements"],
           ["morv_fft(y, \"a\")", "morv_fft: directions must be integers, got \"a\""],
           ["morv_fft(y, [1, 1, 1])", "morv_fft: more directions (3) than dimensions (2)"],
           ["morv_fft(y, [], [1, 1, 1])", "morv_fft: more directions (3) than dimensions (2)"],
           ["morv_fft([])", "morv_fft: expecting a numeric array, got nil"]];
for (i = 1; i <= dimsof(refused)(3); ++i) {
  t_error, "r = " + refused(1, i), refused(2, i), refused(1, i);
}
t_result, morv_fft(y, 2), fft(y, 2), tol, "morv_fft(y, 2) as fft(y, 2)";
t_result, morv_fft(y, char(1)), fft(y, 1), tol, "a char direction";

/* The cache: one operator per shape and selection, reused, bounded, and
   emptied by morv_fft_reset. */
morv_fft_reset;
y = random(8, 6);
r = morv_fft(y, [1,0]);
r = morv_fft(y + 1, [1,0]);
r = morv_fft(y, [-1,0]);
t_same, _morv_fft_cache(*), 1, "one cached operator for one selection";
t_same, _morv_fft_cache(1).op.planning, MORV_PLANNING,
  "the second call of a shape runs an operator planned at MORV_PLANNING";
t_same, _morv_fft_cache(1).op.nevals, 2, "the planned operator is reused";
MORV_FFT_CACHE = 3;
for (n = 2; n <= 7; ++n) r = morv_fft(random(n), 1);
t_same, _morv_fft_cache(*), 3, "the cache keeps at most MORV_FFT_CACHE";
t_result, morv_fft(y, 1), fft(y, 1), tol, "morv_fft after evictions";
morv_fft_reset;
t_same, _morv_fft_cache(*), 0, "morv_fft_reset empties the cache";
MORV_FFT_CACHE = 16;
