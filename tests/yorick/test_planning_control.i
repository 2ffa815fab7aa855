/* Control of planning: the time limit of morv_new(timelimit=), the
 * members that report a planning (op.plan_time, op.plan, op.timelimit),
 * and wisdom carried as a string, into another process and refused with
 * the reason of each damage.  Yorick's fft is the oracle of every
 * transform; timings are only compared with each other within this run.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.3141;
pc_dir = rl_tempdir("planning");

func pc_wall(void)
/* wall-clock seconds, for a bracket around a call */
{
  t = array(0.0, 3);
  timer, t;
  return t(3);
}

/* ---- The time limit bounds each planning ---- */

/* A problem whose patient planning takes seconds here (about 4 s for a
   complex 256x256 on an idle machine) against a limit of a small
   fraction of that.  The limited operator plans first, so that a limit
   left set in FFTW would shorten the unlimited planning after it and
   show in the ratio. */
pc_n = 256;
pc_limit = 0.2;
x = random(pc_n, pc_n) - 0.5 + 1i*(random(pc_n, pc_n) - 0.5);
want = fft(x, 1);

morv_forget_wisdom;
lim = morv_new(planning=2, timelimit=pc_limit);
t0 = pc_wall();
z_lim = lim(x);
lim_wall = pc_wall() - t0;
lim_fwd = lim.plan_time;
y_lim = lim(z_lim, 2);
lim_bwd = lim.plan_time;

morv_forget_wisdom;
full = morv_new(planning=2);
t0 = pc_wall();
z_full = full(x);
full_wall = pc_wall() - t0;
full_time = full.plan_time;
full_plan = full.plan;
/* The store now holds the wisdom of that planning alone, for the second
   process below. */
pc_wisdom = morv_export_wisdom();

t_close, z_lim, want, 1e-12, "time-limited patient plan: forward";
t_close, y_lim, x, 1e-12, "time-limited patient plan: backward";
t_close, z_full, want, 1e-12, "unlimited patient plan: forward";
pc_times = swrite(format=" (limited: %.3g s forward, %.3g s backward; unlimited %.3g s)",
                  lim_fwd, lim_bwd, full_time);
t_ok, lim_fwd < 0.25*full_time,
  "the limit shortens the forward planning to under a quarter" + pc_times;
t_ok, lim_bwd < 0.25*full_time,
  "the limit shortens the backward planning too" + pc_times;
/* op.plan_time is a part of the first call, and nearly all of it when
   planning dominates (the transform itself takes milliseconds). */
t_ok, full_time <= 1.01*full_wall + 1e-3 && full_time >= 0.5*full_wall,
  swrite(format="unlimited plan_time %.3g s within the first call's %.3g s, most of it",
         full_time, full_wall);
t_ok, lim_fwd <= 1.01*lim_wall + 1e-3,
  swrite(format="limited plan_time %.3g s within the first call's %.3g s",
         lim_fwd, lim_wall);

/* A limit of zero leaves FFTW's estimate, whatever the rigour: the same
   plan for PLANNING=1, 2 and 3, and a right transform. */
pc_small = random(48, 40) + 1i*random(48, 40);
pc_zero = save();
for (p = 1; p <= 3; ++p) {
  morv_forget_wisdom;
  op = morv_new(planning=p, timelimit=0);
  t_close, op(pc_small), fft(pc_small, 1), 1e-12,
    swrite(format="timelimit=0, planning=%d: forward", p);
  save, pc_zero, string(0), op.plan;
}
t_ok, pc_zero(1) == pc_zero(2) && pc_zero(1) == pc_zero(3),
  "timelimit=0 gives one plan for planning=1, 2, 3";

/* ---- The members that report a planning ---- */

/* Operators of each kind: PLANNING, REAL, TIMELIMIT (-1: none), R2R. */
pc_kinds = [[0, 0, -1], [1, 1, -1], [1, 0, 5], [2, 1, 0.5], [1, 0, -1]];
pc_r2r = ["", "", "", "", "dct2"];
x = random(16, 12) - 0.5;
for (i = 1; i <= numberof(pc_r2r); ++i) {
  p = long(pc_kinds(1, i));
  r = long(pc_kinds(2, i));
  tl = pc_kinds(3, i);
  tl = tl < 0 ? [] : tl;
  kind = pc_r2r(i) == "" ? [] : pc_r2r(i);
  what = swrite(format="planning=%d real=%d timelimit=%s r2r=%s", p, r,
                (is_void(tl) ? "[]" : swrite(format="%g", tl)), pc_r2r(i));
  morv_forget_wisdom;
  op = morv_new(planning=p, real=r, timelimit=tl, r2r=kind);
  t_same, op.plan_time, 0.0, what + ": plan_time before planning";
  t_same, op.plan, [], what + ": plan before planning";
  t_same, op.timelimit, (is_void(tl) ? [] : double(tl)), what + ": timelimit";
  if (is_void(kind)) {
    wantf = r ? rl_r2c(x) : fft(x + 0i, 1);
  } else {
    /* DCT-II along both dimensions, y(k) = 2 sum_j x(j) cos(pi k (2j+1)/(2n)) */
    c1 = 2*cos(pi*indgen(0:15)*(2*indgen(0:15)(-,) + 1)/32.0);
    c2 = 2*cos(pi*indgen(0:11)*(2*indgen(0:11)(-,) + 1)/24.0);
    wantf = (c1(, +)*x(+, ))(, +)*c2(, +);
  }
  y = op(x);
  t_close, y, wantf, 1e-12, what + ": forward";
  tf = op.plan_time;
  pf = op.plan;
  t_ok, structof(tf) == double && !dimsof(tf)(1) && tf > 0,
    what + ": plan_time after planning is a positive double, got " + t_repr(tf);
  t_ok, structof(pf) == string && !dimsof(pf)(1) && strpart(pf, 1:1) == "(",
    what + ": plan after planning is FFTW's text, got " + t_repr(pf);
  /* A call that needs no new plan reports the same planning. */
  y = op(x);
  t_same, op.plan_time, tf, what + ": plan_time kept by a second forward call";
  t_same, op.plan, pf, what + ": plan kept by a second forward call";
  /* A backward call plans again: the members then describe that plan,
     the one a fresh operator of the same kind makes for that call alone
     (from the wisdom the first left, or from the same estimate). */
  t_close, op(y, 2), x, 1e-12, what + ": backward";
  other = morv_new(planning=p, real=r, timelimit=tl, r2r=kind, dims=dimsof(x));
  yy = other(y, 2);
  t_same, op.plan, other.plan, what + ": plan after the backward planning";
  t_ok, op.plan_time != tf, what + ": plan_time of the backward planning";
  if (r) t_ok, op.plan != pf, what + ": a real operator's backward plan differs";
}

/* Values of TIMELIMIT refused, and accepted with the member they give. */
require, "ieee.i";
pc_nan = [0.0];
ieee_set, pc_nan, 2;
pc_nan = pc_nan(1);
pc_inf = [0.0];
ieee_set, pc_inf, 1;
pc_inf = pc_inf(1);
/* Each bad value, and how the message writes it. */
pc_bad = [["-1", "-1"], ["-0.5", "-0.5"], ["\"1\"", "\"1\""], ["[1, 2]", "[1,2]"],
          ["[1]", "[1]"], ["1i", "0+1i"], ["&pc_nan", "a pointer"], ["pc_nan", "nan"],
          ["pc_inf", "inf"], ["-pc_inf", "-inf"], ["1e9", "1e+09"]];
for (i = 1; i <= dimsof(pc_bad)(3); ++i) {
  t_error, "op = morv_new(timelimit=" + pc_bad(1, i) + ");",
    t_keymsg("bad value for TIMELIMIT keyword", pc_bad(2, i)),
    "timelimit=" + pc_bad(1, i);
}
pc_good = [["0", "0.0"], ["2", "2.0"], ["float(0.25)", "0.25"], ["char(3)", "3.0"],
           ["short(1)", "1.0"], ["[]", "[]"], ["1, timelimit=7", "7.0"],
           ["5, timelimit=[]", "[]"]];
for (i = 1; i <= dimsof(pc_good)(3); ++i) {
  pc_op = pc_want = [];
  code = "extern pc_op; pc_op = morv_new(timelimit=" + pc_good(1, i) + ");";
  t_noerror, code, "timelimit=" + pc_good(1, i);
  exec, "extern pc_want; pc_want = " + pc_good(2, i) + ";";
  t_same, (is_void(pc_op) ? "no operator" : pc_op.timelimit), pc_want,
    "timelimit=" + pc_good(1, i) + ": op.timelimit";
}
pc_op = [];

/* ---- Wisdom as a string, into a fresh process ---- */

func pc_read_bytes(path)
/* the whole file PATH as one string, or nil when it cannot be read */
{
  f = open(path, "rb", 1);
  if (!f || !sizeof(f)) return [];
  c = array(char, sizeof(f));
  _read, f, 0, c;
  close, f;
  return strchar(c);
}

func pc_write_bytes(path, s)
{
  f = open(path, "wb");
  _write, f, 0, strchar(s)(1:-1);
  close, f;
}

/* The wisdom of the unlimited patient planning above goes to a second
   process, which imports it with text=, makes the same operator and
   plans it: the same plan, in a small fraction of the time this process
   took to find it, is the plan of the imported wisdom. */
pc_write_bytes, pc_dir + "wisdom", pc_wisdom;
pc_script = pc_dir + "second.i";
rl_write_text, pc_script, [
  swrite(format="plug_dir, _(\"%s\", plug_dir());", t_build_dir),
  swrite(format="include, \"%smorv_fftw3.i\", 1;", t_source_dir),
  swrite(format="dir = \"%s\";", pc_dir),
  "f = open(dir + \"wisdom\", \"rb\");",
  "c = array(char, sizeof(f));",
  "_read, f, 0, c;",
  "close, f;",
  "morv_import_wisdom, text=strchar(c);",
  swrite(format="x = random(%d, %d) + 1i*random(%d, %d);", pc_n, pc_n, pc_n, pc_n),
  "op = morv_new(planning=2);",
  "want = fft(x, 1);",
  "err = max(abs(op(x) - want))/max(abs(want));",
  "f = open(dir + \"b_plan\", \"wb\");",
  "_write, f, 0, strchar(op.plan)(1:-1);",
  "close, f;",
  "f = create(dir + \"b_status\");",
  "write, f, format=\"%s %.17g %.3g\\n\", (err < 1e-12 ? \"ok\" : \"bad\"), op.plan_time, err;",
  "close, f;",
  "quit;"];
system, swrite(format="\"%syorick\" -batch \"%s\" > \"%s\" 2>&1",
               Y_LAUNCH, pc_script, pc_dir + "b_log");
status = rl_read_text(pc_dir + "b_status");
b_ok = b_time = b_err = string(0);
if (!is_void(status)) {
  b_time = 0.0;
  b_err = 0.0;
  b_ok = "";
  sread, status, b_ok, b_time, b_err;
}
t_ok, b_ok == "ok", "second process imported, planned and transformed: " +
  (is_void(status) ? "no status; log: " + pc_read_bytes(pc_dir + "b_log") : status);
b_plan = pc_read_bytes(pc_dir + "b_plan");
t_same, b_plan, full_plan, "second process: the plan of the imported wisdom";
t_ok, b_ok == "ok" && b_time < 0.05*full_time,
  swrite(format="second process planned from the wisdom: %s s against %.3g s here",
         (b_ok == "ok" ? swrite(format="%.3g", b_time) : "?"), full_time);

/* ---- Wisdom strings refused, each with its reason ---- */

func pc_lines(text)
/* the sorted lines of TEXT: FFTW's export order follows its hash table,
   so two stores compare as sets of lines */
{
  lines = strtok(text, "\n", 10000);
  lines = lines(where(lines));
  return lines(sort(lines));
}

/* Back in this process: the string imports into an empty store and gives
   that wisdom again. */
morv_forget_wisdom;
pc_empty = morv_export_wisdom();
morv_import_wisdom, text=pc_wisdom;
t_same, pc_lines(morv_export_wisdom()), pc_lines(pc_wisdom),
  "text= import into an empty store, then export";

/* The refused strings are made from the wisdom of another problem, whose
   entries the store lacks: an import that stopped half-way would leave
   some of them behind. */
morv_forget_wisdom;
op = morv_new(planning=1);
y = op(random(60) + 0i);
pc_other = morv_export_wisdom();
morv_forget_wisdom;
morv_import_wisdom, text=pc_wisdom;

pc_head = strtok(pc_other, "\n")(1);
pc_body = strpart(pc_other, strlen(pc_head) + 1:0);
words = strtok(pc_head, " ", 10);
pc_version = strpart(words(1), 2:0);
pc_precision = words(2);
pc_sum = words(3);
t_ok, strpart(pc_version, 1:5) == "fftw-" && pc_precision == "fftw_wisdom" &&
  strpart(pc_sum, 1:2) == "#x", "the first line of the wisdom: " + pc_head;
pc_entries = strtok(pc_body, "\n", 1000);
pc_entries = pc_entries(where(pc_entries));
t_ok, numberof(pc_entries) >= 3, "the other wisdom holds entries";
/* one entry, "  (name reg #xflags #xflags #xtimelimit #xsig ...)" */
pc_entry = pc_entries(1);
pc_fields = strtok(strtrim(pc_entry), " ", 12);
pc_fields = pc_fields(where(pc_fields));
func pc_with_entry(text)
/* the other wisdom with its first entry replaced by TEXT */
{
  return streplace(pc_other, strfind(pc_entry, pc_other), text);
}
func pc_field_set(k, value)
/* the first entry with its field K replaced by VALUE */
{
  f = pc_fields;
  f(k) = value;
  return "  " + sum(f(1:-1) + " ") + f(0);
}
pc_old_version = pc_version == "fftw-3.3.9" ? "fftw-3.3.10" : "fftw-3.3.9";
/* the first checksum word with its last hex digit changed */
pc_digit = strpart(pc_sum, 0:0);
pc_sum2 = strpart(pc_sum, 1:-1) + (pc_digit == "0" ? "1" : "0");
n = strlen(pc_other);

not_wisdom = "failed to import wisdom: not a wisdom text";
damaged = "failed to import wisdom: damaged wisdom text";
pc_cases = [
  ["empty string", "", not_wisdom],
  ["hello", "hello", not_wisdom],
  ["blanks only", " \n\t\n", not_wisdom],
  ["binary junk", strchar(char(indgen(1:255))), not_wisdom],
  ["binary junk reversed", strchar(char(indgen(255:1:-1))), not_wisdom],
  ["a wisdom text cut inside its first line", strpart(pc_other, 1:20), not_wisdom],
  ["the opening alone", "(fftw-", not_wisdom],
  ["no opening parenthesis", strpart(pc_other, 2:0), not_wisdom],
  ["single precision", streplace(pc_other, strfind("fftw_wisdom", pc_other), "fftwf_wisdom"),
   "failed to import wisdom: wisdom of another precision"],
  ["long double precision", streplace(pc_other, strfind("fftw_wisdom", pc_other), "fftwl_wisdom"),
   "failed to import wisdom: wisdom of another precision"],
  ["another version", streplace(pc_other, strfind(pc_version, pc_other), pc_old_version),
   "failed to import wisdom: wisdom of another FFTW version"],
  ["an altered checksum", streplace(pc_other, strfind(pc_sum, pc_other), pc_sum2),
   "failed to import wisdom: wisdom of another build of FFTW (with or without threads)"],
  ["the first line alone", pc_head + "\n", damaged],
  ["cut in half", strpart(pc_other, 1:n/2), damaged],
  ["no closing parenthesis", strpart(pc_other, 1:n-2), damaged],
  ["an entry of junk", pc_with_entry("  (@@ not an entry @@)"), damaged],
  ["an entry without its closing", pc_with_entry(strpart(pc_entry, 1:-1)), damaged],
  ["an entry missing a field", pc_with_entry(pc_field_set(4, "")), damaged],
  ["an entry with flags beyond their bits", pc_with_entry(pc_field_set(3, "#xf0010bdd")), damaged],
  ["an entry with a time limit", pc_with_entry(pc_field_set(5, "#x1")), damaged],
  ["an entry with a name too long",
   pc_with_entry(pc_field_set(1, "(" + strpart(swrite(format="%080d", 0), 1:80))), damaged]];
for (i = 1; i <= dimsof(pc_cases)(3); ++i) {
  what = "import of " + pc_cases(1, i);
  pc_text = pc_cases(2, i);
  before = morv_export_wisdom();
  t_error, "morv_import_wisdom, text=pc_text;", pc_cases(3, i), what;
  t_same, morv_export_wisdom(), before, what + ": the wisdom is as it was";
}
t_error, "x = morv_import_wisdom(text=pc_cases(2, 2));", not_wisdom,
  "the function form refuses too";

/* TEXT itself of a wrong kind. */
text_msg = "morv_import_wisdom text must be a single scalar string";
pc_text_kinds = ["string(0)", "[]", "[pc_wisdom, pc_wisdom]", "[pc_wisdom]", "1", "'('"];
for (i = 1; i <= numberof(pc_text_kinds); ++i) {
  t_error, "morv_import_wisdom, text=" + pc_text_kinds(i) + ";", text_msg,
    "text=" + pc_text_kinds(i);
}
t_same, pc_lines(morv_export_wisdom()), pc_lines(pc_wisdom),
  "after every refusal the store holds the wisdom imported";

/* Accepted: an empty store's text adds nothing; the other wisdom, after
   blank lines, adds its entries to those held. */
before = morv_export_wisdom();
t_noerror, "morv_import_wisdom, text=pc_empty;", "import of an empty store's text";
t_same, morv_export_wisdom(), before, "an empty store's text adds nothing";
t_noerror, "morv_import_wisdom, text=\"\\n  \\n\" + pc_other;",
  "import after blank lines";
/* a line both hold counts once */
pc_union = _(pc_lines(pc_wisdom), pc_entries);
pc_union = pc_union(sort(pc_union));
pc_union = pc_union(where(_(1, pc_union(2:) != pc_union(1:-1))));
t_same, pc_lines(morv_export_wisdom()), pc_union,
  "the other wisdom joins what the store held";

/* The system's wisdom file: imported when there is one that FFTW takes,
   else refused with the store left as it was. */
before = morv_export_wisdom();
if (open("/etc/fftw/wisdom", "r", 1)) {
  t_noerror, "morv_import_wisdom, system=1;", "import of the system wisdom";
} else {
  t_error, "morv_import_wisdom, system=1;", "failed to import the system wisdom",
    "no system wisdom file";
  t_same, morv_export_wisdom(), before, "a refused system import changes nothing";
}
t_noerror, "morv_import_wisdom, system=0;", "system=0 imports nothing";
t_same, morv_export_wisdom(), before, "system=0 leaves the store";
t_error, "morv_import_wisdom, system=\"yes\";", "bad value for SYSTEM keyword";
t_error, "morv_import_wisdom, system=[1, 1];", "bad value for SYSTEM keyword";

full = lim = op = [];
rl_rmtree, pc_dir;
