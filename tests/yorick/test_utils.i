/* Frequency indices (morv_indgen) and efficient lengths (morv_best_dim). */

/* ---- morv_indgen ---- */

/* Calls with their full result. */
indgen_cases = [
  ["morv_indgen(8)",       "[0,1,2,3,4,-3,-2,-1]"],
  ["morv_indgen(7)",       "[0,1,2,3,-3,-2,-1]"],
  ["morv_indgen(6)",       "[0,1,2,3,-2,-1]"],
  ["morv_indgen(3)",       "[0,1,-1]"],
  ["morv_indgen(2)",       "[0,1]"],
  ["morv_indgen(1)",       "[0]"],
  ["morv_indgen(8, 1)",    "[0,1,2,3,4]"],
  ["morv_indgen(7, 1)",    "[0,1,2,3]"],
  ["morv_indgen(2, 1)",    "[0,1]"],
  ["morv_indgen(1, 1)",    "[0]"],
  ["morv_indgen(0, 1)",    "[0]"],
  ["morv_indgen(8, 0)",    "[0,1,2,3,4,-3,-2,-1]"],
  ["morv_indgen(8, [])",   "[0,1,2,3,4,-3,-2,-1]"],
  ["morv_indgen(8, 0.0)",  "[0,1,2,3,4,-3,-2,-1]"],
  ["morv_indgen(8, 0.5)",  "[0,1,2,3,4]"],
  ["morv_indgen(8, '\\0')", "[0,1,2,3,4,-3,-2,-1]"],
  ["morv_indgen(char(5))", "[0,1,2,-2,-1]"],
  ["morv_indgen(short(5), 1n)", "[0,1,2]"],
  ["morv_indgen(5n)",      "[0,1,2,-2,-1]"]];
for (i = 1; i <= dimsof(indgen_cases)(3); ++i) {
  got = want = [];
  exec, "extern got; got = " + indgen_cases(1, i);
  exec, "extern want; want = " + indgen_cases(2, i);
  t_same, got, want, indgen_cases(1, i);
}
t_noerror, "morv_indgen, 8", "morv_indgen as a subroutine";

/* The rule for many lengths: index j (from 0) holds j up to n/2 and j-n
   beyond, and the real mode keeps the first n/2+1 of them. */
ok_c = ok_r = 1;
for (n = 1; n <= 513; ++n) {
  j = indgen(0:n-1);
  want = j - n*(j > n/2);
  ok_c &= allof(dimsof(morv_indgen(n)) == [1, n]) && allof(morv_indgen(n) == want);
  want = indgen(0:n/2);
  got = morv_indgen(n, 1);
  ok_r &= structof(got) == long && allof(dimsof(got) == [1, n/2 + 1]) &&
    allof(got == want);
}
t_ok, ok_c, "morv_indgen(n) for n = 1..513";
t_ok, ok_r, "morv_indgen(n, 1) for n = 1..513";

/* Indices match the frequencies of Yorick's fft: a pure tone of frequency
   k peaks at the element whose index is k (mod n). */
for (n = 5; n <= 6; ++n) {
  for (k = -2; k <= 2; ++k) {
    tone = exp(2i*pi*k*indgen(0:n-1)/n);
    peak = abs(fft(tone, 1))(mxx);
    t_ok, morv_indgen(n)(peak) == k,
      swrite(format="morv_indgen(%d) names the peak of frequency %d", n, k);
  }
}

indgen_refused = [
  ["x = morv_indgen(0)",        "invalid dimension"],
  ["x = morv_indgen(-1)",       "invalid dimension"],
  ["x = morv_indgen(0, 0)",     "invalid dimension"],
  ["x = morv_indgen(-1, 1)",    "invalid dimension"],
  ["x = morv_indgen(-2^40, 1)", "invalid dimension"],
  ["x = morv_indgen(8, 1, 2)",  "morv_indgen takes one or two argument"],
  ["morv_indgen",           "morv_indgen takes one or two argument"],
  ["x = morv_indgen(8, 1, 2, 3)", "morv_indgen takes one or two argument"],
  ["x = morv_indgen(8.0)",      "expecting scalar integer argument"],
  ["x = morv_indgen([8])",      "expecting scalar integer argument"],
  ["x = morv_indgen(\"8\", 1)", "expecting scalar integer argument"],
  ["x = morv_indgen(8, \"x\")", "morv_indgen flag must be a real or integer scalar"],
  ["x = morv_indgen(8, 1i)",    "morv_indgen flag must be a real or integer scalar"],
  ["x = morv_indgen(8, [1,0])", "morv_indgen flag must be a real or integer scalar"],
  ["x = morv_indgen(8, &x)",    "morv_indgen flag must be a real or integer scalar"]];
for (i = 1; i <= dimsof(indgen_refused)(3); ++i) {
  t_error, indgen_refused(1, i), indgen_refused(2, i);
}

/* ---- morv_best_dim ---- */

LMAX = 9223372036854775807;

/* Whether n (>= 1) is a good length: only factors 2, 3, 5, 7 and at most
   one factor 11 or 13.  Works on arrays. */
func is_good(n)
{
  n = long(n);
  for (p = 2; p <= 7; ++p) {
    if (p == 4 || p == 6) continue;
    for (;;) {
      m = (n % p) == 0;
      if (noneof(m)) break;
      n = n/(1 + (p - 1)*m);
    }
  }
  return (n == 1) | (n == 11) | (n == 13);
}

/* Every odd part 3^j 5^k 7^m e (e = 1, 11 or 13) that fits in a long,
   built with products guarded by divisions so that none overflows. */
func odd_parts(void)
{
  parts = [];
  extra = [1, 11, 13];
  for (ie = 1; ie <= 3; ++ie) {
    for (p7 = extra(ie); ; p7 *= 7) {
      for (p5 = p7; ; p5 *= 5) {
        for (p3 = p5; ; p3 *= 3) {
          grow, parts, p3;
          if (p3 > LMAX/3) break;
        }
        if (p5 > LMAX/5) break;
      }
      if (p7 > LMAX/7) break;
    }
  }
  return parts;
}
ODD = odd_parts();

/* Smallest good length not below n, or 0 when none fits in a long: each
   odd part is doubled up to n, as long as doubling stays in range. */
func next_good(n)
{
  x = ODD;
  for (i = 0; i < 64; ++i) {
    grow_it = (x < n) & (x <= LMAX/2);
    if (noneof(grow_it)) break;
    x = x*(1 + grow_it);
  }
  x = x(where(x >= n));
  return numberof(x) ? min(x) : 0;
}

/* The largest good length that fits in a long. */
func largest_good(void)
{
  x = ODD;
  for (i = 0; i < 64; ++i) {
    grow_it = x <= LMAX/2;
    if (noneof(grow_it)) break;
    x = x*(1 + grow_it);
  }
  return max(x);
}

/* Known results. */
best_cases = [
  [1, 1], [2, 2], [3, 3], [4, 4], [5, 5], [6, 6], [7, 7], [8, 8], [9, 9],
  [10, 10], [11, 11], [12, 12], [13, 13], [14, 14], [15, 15], [16, 16],
  [17, 18], [18, 18], [19, 20], [20, 20], [23, 24], [29, 30], [31, 32],
  [33, 33], [34, 35], [37, 39], [43, 44], [97, 98], [121, 125], [143, 144],
  [169, 175], [242, 243], [1000, 1000], [1023, 1024], [1025, 1029],
  [1031, 1040], [4097, 4116], [65537, 65610], [1048577, 1049760],
  [1000003, 1000188], [1000000007, 1000188000],
  [658812288346769700, 658834400000000000]];
for (i = 1; i <= dimsof(best_cases)(3); ++i) {
  n = best_cases(1, i);
  t_same, morv_best_dim(n), best_cases(2, i), swrite(format="morv_best_dim(%d)", n);
}
t_same, morv_best_dim(char(17)), 18, "morv_best_dim of a char";
t_same, morv_best_dim(17s), 18, "morv_best_dim of a short";
t_same, morv_best_dim(17n), 18, "morv_best_dim of an int";
t_noerror, "morv_best_dim, 17", "morv_best_dim as a subroutine";

/* Brute force for every n up to 3000: the next good number found by
   walking up from n. */
nmax = 3000;
good = is_good(indgen(2*nmax));
next = array(0, 2*nmax + 1);
for (m = 2*nmax; m >= 1; --m) next(m) = good(m) ? m : next(m + 1);
got = array(0, nmax);
for (n = 1; n <= nmax; ++n) got(n) = morv_best_dim(n);
bad = where(got != next(1:nmax));
t_ok, !numberof(bad), swrite(format="morv_best_dim(n) for n = 1..%d%s", nmax,
     (numberof(bad) ? swrite(format=", first wrong n = %d", bad(1)) : ""));

/* The oracle of large lengths agrees with the brute force where both
   apply. */
ok = 1;
for (n = 1; n <= nmax; n += 37) ok &= next_good(n) == next(n);
t_ok, ok, "large-length oracle agrees with the brute force for small n";

/* Large lengths, beyond the reach of 64-bit candidate arithmetic, up to
   the largest good length that fits in a long. */
gmax = largest_good();
t_ok, is_good(gmax) && gmax > LMAX/2, "largest good length found by the oracle";
large = [658812288346769700, 658812288346769701, 658834400000000001,
         2^61 + 1, 3*2^60 - 1, 2^62 - 1, 2^62, 2^62 + 1, 2^62 + 2^40,
         5*2^60 + 3, 7*2^60, 7*2^60 + 1, 8*10^18 + 1, LMAX/14*13,
         gmax - 1, gmax];
for (i = 1; i <= numberof(large); ++i) {
  n = large(i);
  want = next_good(n);
  what = swrite(format="morv_best_dim(%d)", n);
  t_ok, want >= n && is_good(want), what + ": oracle gives a good length";
  res = 0;
  t_noerror, "extern res; res = morv_best_dim(n)", what;
  t_same, res, want, what;
}
/* a few spread over the whole range of longs */
for (b = 40; b <= 62; b += 2) {
  n = 2^b + long(random()*2.0^b);
  want = next_good(n);
  got = morv_best_dim(n);
  t_same, got, want, swrite(format="morv_best_dim(%d)", n);
}

best_refused = [
  ["x = morv_best_dim(0)",      "invalid dimension length"],
  ["x = morv_best_dim(-5)",     "invalid dimension length"],
  ["x = morv_best_dim(-LMAX-1)", "invalid dimension length"],
  ["x = morv_best_dim(8, 9)",   "morv_best_dim takes exactly one argument"],
  ["morv_best_dim",         "morv_best_dim takes exactly one argument"],
  ["x = morv_best_dim()",       "morv_best_dim takes exactly one argument"],
  ["x = morv_best_dim(8.0)",    "expecting scalar integer argument"],
  ["x = morv_best_dim([8])",    "expecting scalar integer argument"],
  ["x = morv_best_dim(gmax + 1)", "no efficient dimension length fits in a long"],
  ["x = morv_best_dim(LMAX - 1)", "no efficient dimension length fits in a long"],
  ["x = morv_best_dim(LMAX)",   "no efficient dimension length fits in a long"]];
for (i = 1; i <= dimsof(best_refused)(3); ++i) {
  t_error, best_refused(1, i), best_refused(2, i);
}
