/* Damaged wisdom files: whatever the damage, an import either succeeds or
 * fails with the package's error, never kills the interpreter; a failed
 * import leaves the wisdom as it was, and planning from wisdom that was
 * accepted still transforms correctly.  The damage is drawn from a fixed
 * seed, so a failure is reproducible.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.4142;

wm_dir = rl_tempdir("wmut");
wm_fail = "failed to import wisdom from file";

func wm_bytes(path)
{
  f = open(path, "rb");
  c = array(char, sizeof(f));
  _read, f, 0, c;
  close, f;
  return c;
}

func wm_put(path, c)
{
  f = open(path, "wb");
  if (numberof(c)) _write, f, 0, c;
  close, f;
}

func wm_lines(path)
/* the sorted lines of the wisdom file PATH (FFTW writes its hash table
   in an order that depends on the order of insertion) */
{
  lines = rdfile(path);
  return numberof(lines) ? lines(sort(lines)) : [];
}

func wm_import(path)
/* imports PATH: "" on success, else the error message */
{
  if (catch(-1)) return catch_message;
  morv_import_wisdom, path;
  return "";
}

func wm_store_is(want)
/* true when the wisdom store holds the lines WANT */
{
  morv_export_wisdom, wm_dir + "store";
  got = wm_lines(wm_dir + "store");
  return numberof(got) == numberof(want) && allof(got == want);
}

/* The problems whose wisdom is damaged below, with their oracles; the
   threaded build adds wisdom that names its thread solvers. */
wm_probs = save();
save, wm_probs, string(0), save(real=0, dims=[2, 16, 12], nthreads=1);
save, wm_probs, string(0), save(real=1, dims=[1, 30], nthreads=1);
save, wm_probs, string(0), save(real=0, dims=[1, 24], nthreads=2);
save, wm_probs, string(0), save(real=1, dims=[2, 20, 6], nthreads=2);

func wm_check_plans(what, planning)
/* new operators for every problem, planned from the store, transform
   both ways as Yorick's fft does */
{
  for (i = 1; i <= wm_probs(*); ++i) {
    p = wm_probs(noop(i));
    op = morv_new(real=p.real, dims=p.dims, nthreads=p.nthreads,
                  planning=planning);
    x = rl_data(p.dims, (p.real ? 5 : 6));
    y = op(x);
    t_close, y, rl_oracle(p.real, 0, x, p.dims(2)), 1e-12,
      swrite(format="%s: forward, problem %d", what, i);
    t_close, op(y, 2), x, 1e-12, swrite(format="%s: backward, problem %d", what, i);
  }
}

/* Estimated plans leave the same wisdom at every run, so that the same
   seed damages the same file. */
morv_forget_wisdom;
wm_check_plans, "estimated plans", 0;
morv_export_wisdom, wm_dir + "good";
wm_good = wm_bytes(wm_dir + "good");
wm_good_lines = wm_lines(wm_dir + "good");
t_ok, numberof(wm_good_lines) > 8, "planning leaves wisdom";

/* Operators planned from that wisdom before any damaged import. */
wm_ops = save();
wm_xs = save();
for (i = 1; i <= wm_probs(*); ++i) {
  p = wm_probs(noop(i));
  save, wm_ops, string(0), morv_new(real=p.real, dims=p.dims,
                                    nthreads=p.nthreads, planning=0);
  save, wm_xs, string(0), rl_data(p.dims, (p.real ? 5 : 6));
}

/* ---- Single fields at the edges of FFTW's bit fields ---- */
/* An entry's fields: name, solver index, flags l and u, time limit, and
   the problem's four-word signature.  FFTW keeps l and u in 20 bits and
   the time limit in 9; its scanner reads any number, letters past f
   counting as digits.  A fresh signature keeps the accepted cases clear
   of the problems planned here. */
wm_header = rdfile(wm_dir + "good")(1);
wm_tok = strtok(strtrim(rdfile(wm_dir + "good")(2)), " ()", 12);
wm_sig = "#x1 #x2 #x3 #x4";
func wm_entry(name, reg, l, u, t, sig)
{
  if (is_void(sig)) sig = wm_sig;
  return "  (" + name + " " + reg + " " + l + " " + u + " " + t + " " + sig + ")";
}
n1 = wm_tok(1);
r1 = wm_tok(2);
l1 = wm_tok(3);
u1 = wm_tok(4);
r32 = swrite(format="%d", (1 << 32) + long(tonum(r1)));
r33 = swrite(format="%d", (1 << 32) + 4095);
sig1 = wm_tok(6) + " " + wm_tok(7) + " " + wm_tok(8) + " " + wm_tok(9);
wm_long = "fftw_codelet_" + strpart(swrite(format="%020d%020d%020d", 0, 0, 0), 1:52);
wm_fields = [
  ["l of the entry as exported, all ones", wm_entry(n1, r1, "#xffffffff", u1, "#x0", sig1), wm_fail],
  ["l of 2^20", wm_entry(n1, r1, "#x100000", u1, "#x0"), wm_fail],
  ["l of 2^20 - 1", wm_entry(n1, r1, "#xfffff", u1, "#x0"), ""],
  ["l negative", wm_entry(n1, r1, "#x-1", u1, "#x0"), wm_fail],
  ["l with digits past f", wm_entry(n1, r1, "#xzzzzz", u1, "#x0"), wm_fail],
  ["l whose digits past f fit", wm_entry(n1, r1, "#xz", u1, "#x0"), ""],
  ["l of 2^64 + 1, which wraps", wm_entry(n1, r1, "#x10000000000000001", u1, "#x0"), ""],
  ["l of 2^32 + 2^20, which wraps", wm_entry(n1, r1, "#x100100000", u1, "#x0"), wm_fail],
  ["u of 2^20", wm_entry(n1, r1, l1, "#x100000", "#x0"), wm_fail],
  ["u of 2^31", wm_entry(n1, r1, l1, "#x80000000", "#x0"), wm_fail],
  ["u of 2^20 - 1", wm_entry(n1, r1, l1, "#xfffff", "#x0"), ""],
  ["time-out limit of 2^9", wm_entry("TIMEOUT", "0", l1, l1, "#x200"), wm_fail],
  ["time-out limit of 2^9 - 1", wm_entry("TIMEOUT", "0", l1, l1, "#x1ff"), ""],
  ["time-out with l of 2^20", wm_entry("TIMEOUT", "0", "#x100000", l1, "#x1"), wm_fail],
  ["time limit on a solver", wm_entry(n1, r1, l1, u1, "#x1"), wm_fail],
  ["time-out of solver index 1", wm_entry("TIMEOUT", "1", l1, u1, "#x0"), wm_fail],
  ["solver index plus 2^32, which wraps", wm_entry(n1, r32, l1, u1, "#x0", sig1), ""],
  ["solver index 4095 plus 2^32", wm_entry(n1, r33, l1, u1, "#x0"), wm_fail],
  ["unknown solver", wm_entry("fftw_no_such_solver", r1, l1, u1, "#x0"), wm_fail],
  ["name of 65 characters", wm_entry(wm_long + "0", r1, l1, u1, "#x0"), wm_fail],
  ["no entry", "", ""]];
for (i = 1; i <= dimsof(wm_fields)(3); ++i) {
  what = wm_fields(1, i);
  entry = wm_fields(2, i);
  want = wm_fields(3, i);
  rl_write_text, wm_dir + "field", _(wm_header, entry, ")");
  got = wm_import(wm_dir + "field");
  t_ok, got == want, what + ": got \"" + got + "\", want \"" + want + "\"";
  if (got != "") {
    t_ok, wm_store_is(wm_good_lines), what + ": the store is unchanged";
  } else {
    morv_forget_wisdom;
    morv_import_wisdom, wm_dir + "good";
  }
}

/* ---- Random damage ---- */
/* Each kind of damage picks its place at random in the good file;
   one case in four takes a second damage on top of the first. */
wm_widths = ["ffffffff", "100000", "fffff", "200", "1ff", "-1", "80000000",
             "123456789abcdef0123", "zzzz", "FFFFFFFFF", "100000000"];
wm_inserts = char(['(', ')', '#', 'x', ' ', '\n', '-', '0', 'f', 'z', 0x80, 0xff]);
wm_kinds = ["bit flip", "field width", "truncation", "inserted bytes",
            "long number", "long name", "duplicated entry", "other solver",
            "flags in range", "time-out entry"];

func wm_fields_of(c)
/* the first and last index of every #x field's digits in C */
{
  n = numberof(c);
  at = where(c(1:-1) == '#' & c(2:) == 'x');
  if (!numberof(at)) return [];
  first = at + 2;
  last = first - 1;
  alnum = (c >= '0' & c <= '9') | (c >= 'a' & c <= 'z') | (c >= 'A' & c <= 'Z') | c == '-';
  for (k = 1; k <= numberof(first); ++k) {
    while (last(k) < n && alnum(last(k) + 1)) ++last(k);
  }
  return [first, last];
}

func wm_splice(c, first, last, s)
/* C with its bytes FIRST..LAST replaced by the string S */
{
  n = numberof(c);
  mid = strlen(s) ? strchar(s)(1:-1) : [];
  head = first > 1 ? c(1:first-1) : [];
  tail = last < n ? c(last+1:) : [];
  return _(head, mid, tail);
}

func wm_pick(n)
{
  return 1 + long(n*random()) % n;
}

func wm_entry_starts(c)
/* the index of the "(" of every entry */
{
  n = numberof(c);
  if (n < 4) return [];
  at = where(c(1:-3) == '\n' & c(2:-2) == ' ' & c(3:-1) == ' ' & c(4:) == '(');
  return numberof(at) ? at + 3 : [];
}

func wm_damage(c0, kind)
/* C0 with one damage of the kind KIND; C0 itself stays as it is */
{
  n = numberof(c0);
  c = array(char, n);
  c(*) = c0;
  f = wm_fields_of(c);
  starts = wm_entry_starts(c);
  if (kind == 1) {
    k = wm_pick(n);
    c(k) = char(long(c(k)) ~ (1 << (wm_pick(8) - 1)));
  } else if ((kind == 2 || kind == 5 || kind == 9) && numberof(f)) {
    k = wm_pick(dimsof(f)(2));
    if (kind == 2) s = wm_widths(wm_pick(numberof(wm_widths)));
    else if (kind == 5) s = strpart(swrite(format="%040d", 0), 1:wm_pick(40)) + "f9";
    else s = swrite(format="%x", long(2^20*random()));
    c = wm_splice(c, f(k, 1), f(k, 2), s);
  } else if (kind == 3) {
    c = c(1:wm_pick(n - 1));
    if (random() < 0.5) grow, c, ')';
  } else if (kind == 4) {
    k = wm_pick(n);
    m = wm_pick(4);
    c = _(c(1:k-1), wm_inserts(1 + long(numberof(wm_inserts)*random(m)) % numberof(wm_inserts)), c(k:));
  } else if ((kind == 6 || kind == 8 || kind == 10) && numberof(starts)) {
    k = starts(wm_pick(numberof(starts)));
    e = k + 1;
    while (e < n && c(e + 1) != ' ') ++e;
    if (kind == 6) {
      s = strpart(wm_long + "_more_of_the_name", 1:60 + wm_pick(20));
    } else if (kind == 8) {
      j = starts(wm_pick(numberof(starts)));
      je = j + 1;
      while (je < n && c(je + 1) != ' ') ++je;
      s = strchar(c(j+1:je));
    } else {
      s = swrite(format="TIMEOUT 0 #x%x #x%x #x%x", long(2^20*random()),
                 long(2^20*random()), long(2^10*random()));
      /* the old solver index and fields give way to the time-out's */
      fk = where(f(, 1) > e);
      if (numberof(fk) >= 3) e = f(fk(3), 2);
    }
    c = wm_splice(c, k + 1, e, s);
  } else if (kind == 7 && numberof(starts)) {
    k = starts(wm_pick(numberof(starts)));
    e = k;
    while (e < n && c(e) != '\n') ++e;
    to = starts(wm_pick(numberof(starts))) - 3;
    c = _(c(1:to), c(k-2:e), c(to+1:));
  }
  return c;
}

if (is_void(wm_rounds)) wm_rounds = 30;
wm_outcomes = array(0, 2, numberof(wm_kinds));
for (kind = 1; kind <= numberof(wm_kinds); ++kind) {
  for (r = 1; r <= wm_rounds; ++r) {
    what = swrite(format="damage %s, round %d", wm_kinds(kind), r);
    c = wm_damage(wm_good, kind);
    if (random() < 0.25) c = wm_damage(c, wm_pick(numberof(wm_kinds)));
    wm_put, wm_dir + "damaged", c;
    got = wm_import(wm_dir + "damaged");
    t_ok, got == "" || got == wm_fail, what + ": got \"" + got + "\"";
    if (got != "") {
      ++wm_outcomes(2, kind);
      t_ok, wm_store_is(wm_good_lines), what + ": the store is unchanged";
    } else {
      /* Planning consults the accepted wisdom, whatever it says. */
      ++wm_outcomes(1, kind);
      wm_check_plans, what, 0;
      wm_check_plans, what + " (measured)", 1;
      morv_forget_wisdom;
      morv_import_wisdom, wm_dir + "good";
    }
  }
}
/* The damage reaches both outcomes, and refusals where FFTW would have
   failed an assertion. */
t_ok, allof(wm_outcomes(2, [2, 5, 10]) > 0),
  "widened fields, long numbers and time-outs are refused at times: " + pr1(wm_outcomes);
t_ok, sum(wm_outcomes(1, )) > 10 && sum(wm_outcomes(2, )) > 10,
  "damaged files are both accepted and refused: " + pr1(wm_outcomes);

/* The operators planned before the damage, and new ones planned from
   the earlier-loaded wisdom, transform as fft does. */
for (i = 1; i <= wm_ops(*); ++i) {
  p = wm_probs(noop(i));
  op = wm_ops(noop(i));
  x = wm_xs(noop(i));
  y = op(x);
  t_close, y, rl_oracle(p.real, 0, x, p.dims(2)), 1e-12,
    swrite(format="after the damage: old operator %d, forward", i);
  t_close, op(y, 2), x, 1e-12,
    swrite(format="after the damage: old operator %d, backward", i);
}
t_ok, wm_store_is(wm_good_lines), "after the damage: the store is the good wisdom";
wm_check_plans, "after the damage", 0;

wm_ops = wm_xs = op = [];
rl_rmtree, wm_dir;
