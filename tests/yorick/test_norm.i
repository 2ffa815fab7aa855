/* Orthonormal operators (NORM keyword) and morv_fft's NORM and SETUP,
   against Yorick's fft scaled by hand. */

tol = 1e-13;
func nm_err(a, b) { return max(abs(a - b))/max(max(abs(b)), 1e-300); }

x = random(8, 6) - 0.5 + 1i*(random(8, 6) - 0.5);
xr = random(8, 6) - 0.5;
n = 48;

/* Each case: the operator, its input, then the oracle of job 0 (the
   forward transform scaled by 1/sqrt(N)). */
f0 = fft(x, 1)/sqrt(n);
fr = fft(xr, 1)/sqrt(n);
f1 = fft(x, [1, 0])/sqrt(8);
nm_ops = save(
  c2c = save(op=morv_new(norm="ortho"), a=x, want=f0),
  c2c_dims = save(op=morv_new(norm="ortho", dims=[2,8,6], planning=1), a=x, want=f0),
  align = save(op=morv_new(norm="ortho", align=1), a=x, want=f0),
  along = save(op=morv_new(norm="ortho", along=1), a=x, want=f1),
  real = save(op=morv_new(norm="ortho", real=1), a=xr, want=fr(1:5, )),
  centred = save(op=morv_new(norm="ortho", center=1), a=x, want=roll(f0, [4, 3])));
for (i = 1; i <= nm_ops(*); ++i) {
  c = nm_ops(noop(i));
  what = nm_ops(*, i);
  op = c.op;
  a = c.a;
  y = op(a);
  t_ok, nm_err(y, c.want) < tol, what + ": job 0 is fft/sqrt(N)";
  t_ok, nm_err(op(a, 3), c.want) < tol, what + ": job 3 is job 0";
  t_ok, nm_err(op(y, 1), a) < tol, what + ": job 1 inverts job 0";
  t_ok, nm_err(op(y, 2), a) < tol, what + ": job 2 is job 1";
  t_ok, abs(sum(abs(y)^2) - sum(abs(a)^2)) < tol*sum(abs(a)^2) || op.real,
    what + ": unitary (Parseval)";
  t_same, op.norm, "ortho", what + ": op.norm";
  z = a;
  op, z;
  t_ok, nm_err(z, c.want) < tol, what + ": op, z as op(z)";
}
/* A real operator's spectrum is half of the Hermitian whole: Parseval
   counts the other half. */
y = morv_new(norm="ortho", real=1)(xr);
w = array(2.0, 5);
w([1, 5]) = 1.0;
t_ok, abs(sum(w*abs(y)^2) - sum(xr^2)) < tol*sum(xr^2), "real: unitary (Parseval)";
/* Both centred sides: the plain operator's jobs, by the factors that
   make them orthonormal. */
op = morv_new(norm="ortho", center=3);
pl = morv_new(center=3);
t_ok, nm_err(op(x), pl(x)/sqrt(n)) < tol && nm_err(op(x, 2), pl(x, 2)*sqrt(n)) < tol,
  "center=3: jobs 0 and 2 scaled by 1/sqrt(N)";
t_same, morv_new().norm, "backward", "op.norm defaults to \"backward\"";
t_same, morv_new(norm="backward")(x, 2), morv_new()(x, 2), "norm=\"backward\" is the default";
t_same, morv_new(norm=[])(x, 3), morv_new()(x, 3), "norm=[] is the default";
t_ok, strmatch(morv_info(morv_new(norm="ortho"))(1), "(orthonormal)"),
  "morv_info names an orthonormal operator";

nm_bad = [
  ["morv_new(norm=\"Ortho\")", t_keymsg("bad value for NORM keyword", "\"Ortho\"",
                                       "\"backward\" or \"ortho\"")],
  ["morv_new(norm=\"forward\")", t_keymsg("bad value for NORM keyword", "\"forward\"",
                                         "\"backward\" or \"ortho\"")],
  ["morv_new(norm=1)", t_keymsg("bad value for NORM keyword", "1",
                               "\"backward\" or \"ortho\"")],
  ["morv_new(norm=[\"ortho\"])", t_keymsg("bad value for NORM keyword", "[\"ortho\"]",
                                         "\"backward\" or \"ortho\"")],
  ["morv_new(norm=\"ortho\", r2r=\"dct2\")", "NORM and R2R keywords exclude each other"],
  ["morv_fft(x, 1, norm=\"Ortho\")",
   "morv_fft: NORM must be \"backward\", \"ortho\" or \"forward\", got \"Ortho\""],
  ["morv_fft(x, 1, norm=0)",
   "morv_fft: NORM must be \"backward\", \"ortho\" or \"forward\", got 0"]];
for (i = 1; i <= dimsof(nm_bad)(3); ++i) t_error, "o = " + nm_bad(1, i), nm_bad(2, i);

/* morv_fft's NORM: each transformed dimension of length n scaled by its
   direction's factor (forward, backward). */
nm_fft = save(none=[1.0, 1.0, 1.0, 1.0], backward=[1.0, 1.0/8, 1.0, 1.0/6],
              ortho=[1/sqrt(8.0), 1/sqrt(8.0), 1/sqrt(6.0), 1/sqrt(6.0)],
              forward=[1.0/8, 1.0, 1.0/6, 1.0]);
/* direction lists and, per dimension, which factor applies */
nm_dirs = [[1, 1], [-1, -1], [1, -1], [-1, 1], [0, 1], [-1, 0]];
for (i = 1; i <= nm_fft(*); ++i) {
  name = nm_fft(*, i);
  f = nm_fft(noop(i));
  nm = (name == "none" ? [] : name);
  for (j = 1; j <= dimsof(nm_dirs)(3); ++j) {
    d = nm_dirs(, j);
    s = 1.0;
    if (d(1)) s *= f(1 + (d(1) < 0));
    if (d(2)) s *= f(3 + (d(2) < 0));
    t_ok, nm_err(morv_fft(x, d, norm=nm), fft(x, d)*s) < tol,
      "morv_fft(x, " + pr1(d) + ", norm=" + name + ")";
  }
}
t_ok, nm_err(morv_fft(x, -1, norm="ortho"), fft(x, -1)/sqrt(n)) < tol,
  "morv_fft(x, -1, norm=\"ortho\")";
t_ok, nm_err(morv_fft(xr, [], [1], norm="backward"), fft(xr, [], [1])) < tol,
  "morv_fft(x, [], [1], norm=\"backward\")";
ws = fft_setup(dimsof(x));
t_ok, nm_err(morv_fft(x, 1, setup=ws), fft(x, 1, setup=ws)) < tol,
  "morv_fft accepts fft's SETUP and ignores it";
t_ok, nm_err(morv_fft(x, [1, -1], setup=ws, norm="ortho"),
             fft(x, [1, -1])/sqrt(n)) < tol, "morv_fft with SETUP and NORM";
t_same, morv_fft(2.5, 1, norm="ortho"), 2.5 + 0i, "morv_fft of a scalar, orthonormal";
