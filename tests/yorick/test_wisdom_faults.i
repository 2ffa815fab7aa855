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

/* The good wisdom followed by a NUL byte and more text: FFTW would stop
   reading at the NUL, but the file as a whole is no wisdom. */
f = open(wf_dir + "nul", "wb");
_write, f, 0, _(strchar(wf_good)(1:-1), char(10), char(0), strchar("junk")(1:-1), char(10));
close, f;
/* Valid wisdom of more than 16 MB (its entries repeated), and of a little
   less; the larger one is refused by its size. */
wf_lines_good = strtok(wf_good, "\n", 1000);
wf_lines_good = wf_lines_good(where(wf_lines_good));
wf_body = wf_lines_good(2:-1);
wf_entry_bytes = sum(strlen(wf_body) + 1);
wf_reps = (15*2^20)/wf_entry_bytes;
f = create(wf_dir + "large");
write, f, format="%s\n", wf_lines_good(1);
for (i = 1; i <= wf_reps; ++i) write, f, format="%s\n", wf_body;
write, f, format="%s\n", ")";
close, f;
f = create(wf_dir + "toolarge");
write, f, format="%s\n", wf_lines_good(1);
for (i = 1; i <= wf_reps + wf_reps/14 + 2; ++i) write, f, format="%s\n", wf_body;
write, f, format="%s\n", ")";
close, f;
system, "mkfifo \"" + wf_dir + "fifo\"";

wf_faulty = [["truncated", "failed to import wisdom from file"],
             ["version", "failed to import wisdom from file"],
             ["garbled", "failed to import wisdom from file"],
             ["text", "failed to import wisdom from file"],
             ["empty", "failed to import wisdom from file"],
             ["binary", "failed to import wisdom from file"],
             ["nul", "failed to import wisdom from file"],
             ["missing", "failed to import wisdom from file"],
             ["adir/missing", "failed to import wisdom from file"],
             ["toolarge", "failed to import wisdom: file too large"],
             ["adir", "failed to import wisdom: not a regular file"],
             ["fifo", "failed to import wisdom: not a regular file"],
             ["/dev/zero", "failed to import wisdom: not a regular file"],
             ["/dev/null", "failed to import wisdom: not a regular file"]];
for (i = 1; i <= dimsof(wf_faulty)(3); ++i) {
  name = wf_faulty(1, i);
  msg = wf_faulty(2, i);
  what = "import " + name;
  wf_path = (strpart(name, 1:1) == "/") ? name : wf_dir + name;
  t_error, "morv_import_wisdom, wf_path;", msg, what;
  t_error, "x = morv_import_wisdom(wf_path);", msg, what + " (function form)";
  t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
    what + ": the store is unchanged";
  wf_ops_work, what;
}

/* The large file is whole wisdom, read in full: its last entries count
   as much as its first. */
morv_forget_wisdom;
morv_import_wisdom, wf_dir + "large";
t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
  swrite(format="a %d MB wisdom file imports", wf_reps*wf_entry_bytes/2^20);

/* Exports that cannot be written, or whose target is no regular file
   (a FIFO might never be read; a rename would replace a device).  The
   character device /dev/full is written directly and refuses every
   write; /dev/null takes them. */
wf_unwritable = [wf_dir + "no/such/dir/w", wf_dir + "adir", wf_dir + "adir/",
                 wf_dir + "fifo", "/dev/full"];
for (i = 1; i <= numberof(wf_unwritable); ++i) {
  wf_path = wf_unwritable(i);
  t_error, "morv_export_wisdom, wf_path;", "failed to export wisdom to file",
    "export to " + wf_path;
}
t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
  "failed exports leave the store";
t_ok, !rl_isdir(wf_dir + "no"), "a failed export makes no directory";
t_noerror, "morv_export_wisdom, \"/dev/null\";";

/* Export replaces a file as a whole.  A child process whose file size
   limit (ulimit -f, with the signal that limit sends ignored) is below
   the wisdom's size fails every export, and must leave an old file
   whole and no file of its own beside it; the same export without the
   limit replaces the file. */
func wf_names(dir)
{
  names = lsdir(dir);
  return is_void(names) ? [] : names(sort(names));
}
wf_old = "not wisdom, but an old file that must stay whole";
wf_xdir = wf_dir + "xdir/";
mkdir, wf_xdir;
rl_write_text, wf_xdir + "target", wf_old;
system, "ln -s target \"" + wf_xdir + "link\"";
wf_before = wf_names(wf_xdir);
wf_script = wf_dir + "limited.i";
rl_write_text, wf_script, [
  swrite(format="plug_dir, _(\"%s\", plug_dir());", t_build_dir),
  swrite(format="include, \"%smorv_fftw3.i\", 1;", t_source_dir),
  swrite(format="dir = \"%s\";", wf_dir),
  "for (n = 60; n <= 360; n += 20) y = morv_new(planning=1, real=n%40)(random(n));",
  "out = (numberof(get_argv()) > 1) ? get_argv()(0) : \"xdir/\";",
  "func try(name) {",
  "  if (catch(-1)) return catch_message;",
  "  morv_export_wisdom, dir + name;",
  "  return \"exported\";",
  "}",
  "f = create(dir + out + \"status\");",
  "write, f, format=\"%s\\n\", try(out + \"target\");",
  "write, f, format=\"%s\\n\", try(out + \"link\");",
  "write, f, format=\"%s\\n\", try(out + \"new\");",
  "close, f;",
  "quit;"];
/* Control: the same child without the limit writes more than it. */
mkdir, wf_dir + "ydir";
system, swrite(format="\"%syorick\" -batch \"%s\" ydir/ > \"%s\" 2>&1",
               Y_LAUNCH, wf_script, wf_dir + "control_log");
t_same, rl_read_text(wf_dir + "ydir/status"), "exported\nexported\nexported",
  "the child's exports without a limit";
f = open(wf_dir + "ydir/new", "rb", 1);
t_ok, f && sizeof(f) > 4096, "the child's wisdom is larger than the limit below";
if (f) close, f;
system, swrite(format="(trap '' XFSZ; ulimit -f 4; \"%syorick\" -batch \"%s\") > \"%s\" 2>&1",
               Y_LAUNCH, wf_script, wf_dir + "limited_log");
status = rl_read_text(wf_xdir + "status");
remove, wf_xdir + "status";
want = "failed to export wisdom to file";
t_same, status, want + "\n" + want + "\n" + want,
  "exports beyond the file size limit fail (log: " +
  (is_void(rl_read_text(wf_dir + "limited_log")) ? "" : rl_read_text(wf_dir + "limited_log")) + ")";
t_same, rl_read_text(wf_xdir + "target"), wf_old, "a failed export leaves the old file whole";
t_same, wf_names(wf_xdir), wf_before, "a failed export leaves no file behind";
/* Through the link the file it names is replaced, and the link stays. */
morv_export_wisdom, wf_xdir + "link";
t_ok, allof(wf_lines(rl_read_text(wf_xdir + "target")) == wf_lines(wf_good)),
  "an export through a link replaces the file it names";
system, "test -L \"" + wf_xdir + "link\" && echo link > \"" + wf_dir + "islink\"";
t_same, rl_read_text(wf_dir + "islink"), "link", "the link is still a link";
rl_write_text, wf_xdir + "target", wf_old;
system, "chmod 640 \"" + wf_xdir + "target\"";
morv_export_wisdom, wf_xdir + "target";
t_ok, allof(wf_lines(rl_read_text(wf_xdir + "target")) == wf_lines(wf_good)),
  "an export replaces an old file";
system, "stat -c %a \"" + wf_xdir + "target\" > \"" + wf_dir + "mode\"";
t_same, rl_read_text(wf_dir + "mode"), "640", "the replaced file keeps its mode";
t_same, wf_names(wf_xdir), wf_before, "an export leaves no file behind";

/* Names reached through links, and long names.  Each case sets up its
   files in a directory of its own (the shell runs there), exports to
   NAME, and checks that FILE then holds the wisdom while the links stay
   links; a loop is refused.  The process's working directory is not the
   case's, so a relative link read from anywhere but its own directory
   would miss.  A hard link is a second name of the same file: export
   replaces the name it is given by a new file, the other name keeps the
   old content. */
wf_ldir = wf_dir + "links/";
mkdir, wf_ldir;
wf_loop = "failed to export wisdom to file: too many levels of symbolic links";
wf_long = strpart(swrite(format="%0250d", 0), 1:250);
wf_links = [
  /* what, setup, name, file holding the wisdom, links, error */
  ["dangling link", "ln -s made dangle", "dangle", "made", "dangle", ""],
  ["chain of links", "echo old > end; ln -s end c2; ln -s c2 c1", "c1", "end", "c1 c2", ""],
  ["dangling chain", "ln -s d2 d1; ln -s d3 d2", "d1", "d3", "d1 d2", ""],
  ["relative link in a subdirectory",
   "mkdir sub; ln -s ../up sub/rel", "sub/rel", "up", "sub/rel", ""],
  ["link to a directory holding the file",
   "mkdir real; ln -s real alias", "alias/f", "real/f", "alias", ""],
  ["absolute link", "ln -s \"$PWD/abs_target\" abs", "abs", "abs_target", "abs", ""],
  ["loop of two links", "ln -s l2 l1; ln -s l1 l2", "l1", "", "l1 l2", wf_loop],
  ["link to itself", "ln -s self self", "self", "", "self", wf_loop],
  ["loop of directories", "ln -s dl dl", "dl/f", "", "dl", wf_loop],
  ["dangling link into no directory", "ln -s nodir/f nd", "nd", "", "nd",
   "failed to export wisdom to file"],
  ["name of 250 characters", "", wf_long, wf_long, "", ""],
  ["hard link", "echo old > h1; ln h1 h2", "h1", "h1", "", ""]];
for (i = 1; i <= dimsof(wf_links)(3); ++i) {
  c = wf_links(, i);
  what = "export through " + c(1);
  dir = wf_ldir + swrite(format="case%d/", i);
  mkdir, dir;
  if (c(2) != "") system, "cd \"" + dir + "\" && " + c(2);
  links = c(5) == "" ? [] : strtok(c(5), " ", 10);
  if (numberof(links)) links = links(where(links));
  got = rl_run("morv_export_wisdom, dir + c(3);");
  t_ok, got == c(6), what + ": got \"" + got + "\", want \"" + c(6) + "\"";
  if (c(4) != "") {
    t_ok, allof(wf_lines(rl_read_text(dir + c(4))) == wf_lines(wf_good)),
      what + ": " + c(4) + " holds the wisdom";
  }
  for (k = 1; k <= numberof(links); ++k) {
    system, "test -L \"" + dir + links(k) + "\" && echo link > \"" + wf_dir + "islink\" || echo no > \"" + wf_dir + "islink\"";
    t_same, rl_read_text(wf_dir + "islink"), "link", what + ": " + links(k) + " is still a link";
  }
  system, "cd \"" + dir + "\" && find . -name '.morv-wisdom-*' | wc -l > \"" + wf_dir + "ntemp\"";
  t_same, strtrim(rl_read_text(wf_dir + "ntemp")), "0", what + ": no file left beside it";
}
/* The other name of the hard link keeps the old content. */
t_same, rl_read_text(wf_ldir + swrite(format="case%d/h2", dimsof(wf_links)(3))), "old",
  "export through a hard link: the other name keeps the old file";
/* Import reads through the same links, and refuses a loop. */
t_noerror, "morv_import_wisdom, wf_ldir + \"case2/c1\";", "import through a chain of links";
t_error, "morv_import_wisdom, wf_ldir + \"case7/l1\";", "failed to import wisdom from file",
  "import through a loop of links";
t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
  "exports through links leave the store";

/* A keyboard interrupt while imports of the large file run: the
   interpreter breaks out of a builtin that is still running one second
   after SIGINT, so the import holds that off; the interrupt lands between
   two imports, and no file descriptor is left open. */
func wf_nfds(void)
{
  fds = lsdir("/proc/self/fd");
  return is_void(fds) ? -1 : numberof(fds);
}
func wf_getpid(void)
{
  f = open("/proc/self/stat");
  line = rdline(f);
  close, f;
  pid = 0;
  sread, line, pid;
  return pid;
}
func wf_interrupted_imports(void)
{
  extern wf_nimports;
  if (catch(-1)) return catch_message;
  for (wf_nimports = 0; wf_nimports < 10000; ++wf_nimports) {
    morv_import_wisdom, wf_dir + "large";
  }
  return "not interrupted";
}
if (wf_nfds() > 0) {
  fds0 = wf_nfds();
  for (k = 1; k <= 3; ++k) {
    system, swrite(format="(sleep 0.%d; kill -INT %d) &", 2 + 3*k, wf_getpid());
    msg = wf_interrupted_imports();
    t_ok, strmatch(msg, "nterrupt"), swrite(format="imports interrupted (%d done): %s", wf_nimports, msg);
  }
  t_same, wf_nfds(), fds0, "no file descriptor left open by interrupted imports";
  t_ok, allof(wf_lines(wf_export("after")) == wf_lines(wf_good)),
    "interrupted imports leave the store whole";
} else {
  write, "note: /proc/self/fd unreadable; descriptor check skipped";
}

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
/* The links go first: through "alias", a link to a directory, the
   removal would empty that directory and leave the link dangling. */
system, "find '" + wf_dir + "' -type l -exec rm -f {} +";
rl_rmtree, wf_dir;
t_ok, !rl_isdir(wf_dir) && is_void(open(strpart(wf_dir, 1:-1), "r", 1)),
  "no file left behind";
