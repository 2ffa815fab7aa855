/* Wisdom files that cannot be read or written, and wisdom carried from one
 * Yorick process to another.  Files live in a temporary directory only.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.5772;

wf_dir = rl_tempdir("wisdom");

func wf_lines(text)
/* the sorted lines of TEXT: FFTW writes wisdom in hash-table order, which
   depends on the order of insertion, so files compare as sets of lines */
{
  if (is_void(text)) return [];
  lines = strtok(text, "\n", 1000);
  lines = lines(where(lines));
  return lines(sort(lines));
}

func wf_export(name)
/* exports the wisdom to NAME in the temporary directory and returns it */
{
  morv_export_wisdom, wf_dir + name;
  return rl_read_text(wf_dir + name);
}

/* Operators alive through all the faults below, with their plans made. */
wf_ops = save();
wf_data = save();
for (real = 0; real <= 1; ++real) {
  for (align = 0; align <= 1; ++align) {
    op = morv_new(real=real, align=align, planning=1);
    x = random(10, 6);
    y = op(x);
    y = op(y, 2);
    save, wf_ops, string(0), op;
    save, wf_data, string(0), x;
  }
}

func wf_ops_work(what)
/* every operator of wf_ops still transforms both ways correctly */
{
  for (i = 1; i <= wf_ops(*); ++i) {
    op = wf_ops(noop(i));
    x = wf_data(noop(i));
    y = op(x);
    t_close, y, rl_oracle(op.real, 0, x, 10), 1e-12, what + ": forward";
    t_close, op(y, 2), x, 1e-12, what + ": backward";
  }
}

/* A store holding patient wisdom for one problem. */
morv_forget_wisdom;
wf_rdims = [2, 16, 12];
op = morv_new(planning=2, dims=wf_rdims);
y = op(random(16, 12));
wf_good = wf_export("good");
t_ok, numberof(wf_lines(wf_good)) > 2, "patient planning leaves wisdom";

/* Faulty files, each made from the good one or from nothing. */
n = strlen(wf_good);
rl_write_text, wf_dir + "truncated", strpart(wf_good, 1:n/2);
rl_write_text, wf_dir + "version", streplace(wf_good, strfind("fftw-3", wf_good), "fftw-0");
cut = strfind("(", wf_good, strfind("\n", wf_good)(2));
rl_write_text, wf_dir + "garbled", streplace(wf_good, cut, "@@ not wisdom @@ (");
rl_write_text, wf_dir + "text", "hello, world";
f = create(wf_dir + "empty");
close, f;
f = open(wf_dir + "binary", "wb");
_write, f, 0, char(indgen(0:255)(::-1));
close, f;
mkdir, wf_dir + "adir";

wf_faulty = ["truncated", "version", "garbled", "text", "empty", "binary",
             "adir", "missing", "adir/missing"];
for (i = 1; i <= numberof(wf_faulty); ++i) {
  what = "import " + wf_faulty(i);
  wf_path = wf_dir + wf_faulty(i);
  t_error, "morv_import_wisdom, wf_path;", "failed to import wisdom from file", what;
  t_error, "x = morv_import_wisdom(wf_path);", "failed to import wisdom from file",
    what + " (function form)";
  t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
    what + ": the store is unchanged";
  wf_ops_work, what;
}

/* Exports that cannot be written. */
wf_unwritable = [wf_dir + "no/such/dir/w", wf_dir + "adir", wf_dir + "adir/"];
for (i = 1; i <= numberof(wf_unwritable); ++i) {
  wf_path = wf_unwritable(i);
  t_error, "morv_export_wisdom, wf_path;", "failed to export wisdom to file",
    "export to " + wf_path;
}
t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
  "failed exports leave the store";
t_ok, !rl_isdir(wf_dir + "no"), "a failed export makes no directory";

/* Native file names come from the interpreter's allocator, whose small
   blocks valgrind cannot see: the test plugin morv_memstat counts them.
   Rounds of failed and successful imports and exports leave no block
   behind, however long they are. */
include, t_source_dir + "tests/valgrind/memstat.i", 1;
func wf_quiet(code)
{
  if (catch(-1)) return;
  exec, code;
}
func wf_round(n)
{
  for (i = 1; i <= n; ++i) {
    wf_quiet, "morv_import_wisdom, wf_dir + \"missing\";";
    wf_quiet, "morv_import_wisdom, wf_dir + \"truncated\";";
    wf_quiet, "morv_export_wisdom, wf_dir + \"no/such/dir/w\";";
    wf_quiet, "morv_import_wisdom, \"\";";
    morv_export_wisdom, wf_dir + "round";
    morv_import_wisdom, wf_dir + "round";
  }
}
wf_round, 10;
wf_alive0 = morv_memstat_alive();
wf_round, 50;
wf_alive1 = morv_memstat_alive();
wf_round, 150;
wf_alive2 = morv_memstat_alive();
t_ok, abs(wf_alive1 - wf_alive0) < 20 && abs(wf_alive2 - wf_alive1) < 20,
  swrite(format="interpreter blocks alive after 10, 50, 150 rounds of imports and exports: %d, %d, %d",
         wf_alive0, wf_alive1, wf_alive2);
t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
  "the rounds leave the store";

/* Planning still works after the faults, and the good file imports. */
op = morv_new(planning=1, real=1);
x = random(18, 5);
t_close, op(x), rl_r2c(x), 1e-12, "planning after failed imports";
morv_forget_wisdom;
morv_import_wisdom, wf_dir + "good";
t_ok, allof(wf_lines(wf_export("again")) == wf_lines(wf_good)),
  "the good file imports into an empty store";

/* Control: measuring the same problem without that wisdom gives other
   wisdom, so the comparisons below can tell imported wisdom from wisdom
   the planner made itself. */
morv_forget_wisdom;
op = morv_new(planning=1, dims=wf_rdims);
y = op(random(16, 12));
wf_measured = wf_export("measured");
t_ok, numberof(wf_lines(wf_measured)) != numberof(wf_lines(wf_good)) ||
  anyof(wf_lines(wf_measured) != wf_lines(wf_good)),
  "measuring from scratch does not reproduce the patient wisdom";

/* A second process imports the patient wisdom, exports it, plans the
   same problem with planning=1 (which draws on the more thorough wisdom
   instead of measuring), transforms, exports again, then forgets. */
wf_script = wf_dir + "second.i";
rl_write_text, wf_script, [
  swrite(format="plug_dir, _(\"%s\", plug_dir());", t_build_dir),
  swrite(format="include, \"%smorv_fftw3.i\", 1;", t_source_dir),
  swrite(format="dir = \"%s\";", wf_dir),
  "morv_import_wisdom, dir + \"good\";",
  "morv_export_wisdom, dir + \"b_imported\";",
  "op = morv_new(planning=1, dims=[2, 16, 12]);",
  "x = random(16, 12);",
  "err = max(abs(op(x) - fft(x, 1)));",
  "morv_export_wisdom, dir + \"b_planned\";",
  "morv_forget_wisdom;",
  "morv_export_wisdom, dir + \"b_forgotten\";",
  "f = create(dir + \"b_status\");",
  "write, f, format=\"%s %.3g\\n\", (err < 1e-12 ? \"ok\" : \"bad\"), err;",
  "close, f;",
  "quit;"];
system, swrite(format="\"%syorick\" -batch \"%s\" > \"%s\" 2>&1",
               Y_LAUNCH, wf_script, wf_dir + "b_log");
status = rl_read_text(wf_dir + "b_status");
t_ok, !is_void(status) && strpart(status, 1:2) == "ok",
  "second process ran and transformed: " + (is_void(status) ?
    "no status; log: " + rl_read_text(wf_dir + "b_log") : status);
b_imported = wf_lines(rl_read_text(wf_dir + "b_imported"));
b_planned = wf_lines(rl_read_text(wf_dir + "b_planned"));
b_forgotten = wf_lines(rl_read_text(wf_dir + "b_forgotten"));
want = wf_lines(wf_good);
t_ok, numberof(b_imported) == numberof(want) && allof(b_imported == want),
  "second process holds the imported wisdom";
t_ok, numberof(b_planned) == numberof(want) && allof(b_planned == want),
  "second process planned from the imported wisdom, adding nothing";
t_ok, numberof(b_forgotten) == 2 && numberof(want) > 2,
  "second process forgot it (only the header is left)";

wf_ops_work, "at the end";
wf_ops = wf_data = op = [];
rl_rmtree, wf_dir;
