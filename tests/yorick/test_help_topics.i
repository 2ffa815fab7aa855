/* Every help topic that the package points to answers with its DOCUMENT
 * text.  The names are collected from the files themselves, so that a
 * new mention is covered:
 *   - in morv_fftw3.i and morv_fftw3_mpi.i, the SEE ALSO lists of the
 *     DOCUMENT texts and every "help, NAME" (help texts and messages);
 *   - in docs/*.md and README.md, every "help, NAME" and every name in
 *     backticks that the startup files define (`morv_new`, `morv_dct(`);
 *   - in the messages of src/, every "help, NAME";
 *   - every public name the startup files define (extern, func, local).
 * Each name of the plain library is asked in a fresh yorick -batch that
 * knows the package only through autoloads, as an installed copy's
 * i-start file sets them (every public name of morv_fftw3.i, by the
 * install's own rule), so that "help, NAME" is the session's first use
 * of the package; then all of them once more in one session that
 * includes morv_fftw3.i, as from a source tree.  Names of the
 * distributed library and mpy's own (mp_*) are asked under mpy on two
 * ranks after mp_include of the startup files; that part is skipped,
 * with a note, when the build has no MPI library or mpirun or
 * mpy.openmpi is missing.
 */
include, t_source_dir + "tests/yorick/reliability.i", 1;

ht_dir = rl_tempdir("help");

/* The lines of file PATH ([] when it is missing). */
func ht_lines(path)
{
  f = open(path, "r", 1);
  if (!f) return [];
  lines = rdline(f, 200000);
  close, f;
  return lines(where(lines));
}

/* The lines joined by blanks, so that a mention broken over two lines
   is still found. */
func ht_join(lines)
{
  if (!numberof(lines)) return "";
  s = lines(1);
  for (i = 2; i <= numberof(lines); ++i) s += " " + lines(i);
  return s;
}

/* Every match of sub-expression 1 of PAT in TEXT. */
func ht_matches(text, pat)
{
  out = [];
  while (strlen(text)) {
    m = strgrep(pat, text, sub=[0, 1]);
    if (m(2) < 0) break;
    out = _(out, strpart(text, m(3:4)));
    text = strpart(text, m(2)+1:0);
  }
  return out;
}

/* The names found, each with where it was first seen. */
ht_found = save();
func ht_add(names, where)
{
  extern ht_found;
  for (i = 1; i <= numberof(names); ++i) {
    if (!ht_found(*, names(i))) save, ht_found, noop(names(i)), where;
  }
}

/* The public names that the startup file PATH defines. */
func ht_defined(path)
{
  lines = ht_lines(path);
  names = [];
  for (i = 1; i <= numberof(lines); ++i) {
    m = strgrep("^(extern|func|local) +(morv_[a-z0-9_]+)", lines(i), sub=2);
    if (m(2) > 0) names = _(names, strpart(lines(i), m));
  }
  return names;
}

ht_plain_file = t_source_dir + "morv_fftw3.i";
ht_mpi_file = t_source_dir + "morv_fftw3_mpi.i";
ht_plain_defs = ht_defined(ht_plain_file);
ht_mpi_defs = ht_defined(ht_mpi_file);
ht_public = _(ht_plain_defs, ht_mpi_defs);
t_ok, numberof(ht_plain_defs) >= 20 && anyof(ht_plain_defs == "morv_new"),
  swrite(format="the public names of morv_fftw3.i are read (%d)", numberof(ht_plain_defs));
t_ok, anyof(ht_mpi_defs == "morv_mpi_new"), "the public names of morv_fftw3_mpi.i are read";
ht_add, ht_public, "a definition in a startup file";

/* The DOCUMENT texts: SEE ALSO lists and help mentions. */
ht_nsee = 0;
for (f = 1; f <= 2; ++f) {
  file = [ht_plain_file, ht_mpi_file](f);
  text = ht_join(ht_lines(file));
  blocks = ht_matches(text, "/\\* DOCUMENT(([^*]|\\*[^/])*)\\*/");
  for (b = 1; b <= numberof(blocks); ++b) {
    see = ht_matches(blocks(b), "SEE ALSO:(.*)$");
    for (s = 1; s <= numberof(see); ++s) {
      names = ht_matches(see(s), "([A-Za-z_][A-Za-z0-9_]*)");
      ht_nsee += numberof(names);
      ht_add, names, "a SEE ALSO list of " + file;
    }
  }
  /* help mentions anywhere: DOCUMENT texts, comments and the messages
     of the interpreted code */
  ht_add, ht_matches(text, "help, +([A-Za-z_][A-Za-z0-9_]*)"), "a help mention in " + file;
}
t_ok, ht_nsee >= 40, swrite(format="SEE ALSO lists are read (%d names)", ht_nsee);

/* The pages. */
ht_pages = t_source_dir + "README.md";
ht_docs = lsdir(t_source_dir + "docs");
for (i = 1; i <= numberof(ht_docs); ++i) {
  if (strpart(ht_docs(i), -2:0) == ".md") ht_pages = _(ht_pages, t_source_dir + "docs/" + ht_docs(i));
}
t_ok, numberof(ht_pages) >= 8, "the docs pages are listed";
for (p = 1; p <= numberof(ht_pages); ++p) {
  text = ht_join(ht_lines(ht_pages(p)));
  ht_add, ht_matches(text, "help, +([A-Za-z_][A-Za-z0-9_]*)"), "a help mention in " + ht_pages(p);
  ticked = ht_matches(text, "`(morv_[a-z0-9_]+)");
  for (i = 1; i <= numberof(ticked); ++i) {
    if (anyof(ht_public == ticked(i))) ht_add, ticked(i), "a name in backticks in " + ht_pages(p);
  }
}

/* The messages of the libraries. */
ht_src = lsdir(t_source_dir + "src");
for (i = 1; i <= numberof(ht_src); ++i) {
  ext = strpart(ht_src(i), -3:0);
  if (ext != ".cpp" && strpart(ext, -1:0) != ".h") continue;
  text = ht_join(ht_lines(t_source_dir + "src/" + ht_src(i)));
  ht_add, ht_matches(text, "help, +([A-Za-z_][A-Za-z0-9_]*)"), "a message in src/" + ht_src(i);
}

ht_names = ht_found(*, );
ht_mpy = array(0, numberof(ht_names));
for (i = 1; i <= numberof(ht_names); ++i) {
  ht_mpy(i) = anyof(ht_mpi_defs == ht_names(i)) || strpart(ht_names(i), 1:3) == "mp_";
}
write, format="%d help topics, %d of them under mpy:\n", numberof(ht_names), sum(ht_mpy);
write, format=" %s", ht_names; write, "";
t_ok, anyof(ht_names == "morv_r2r") && anyof(ht_names == "fft"),
  "the mentions are collected (morv_r2r, fft among them)";

/* Whether the help output OUT (lines) is a DOCUMENT text. */
func ht_answers(out)
{
  if (!numberof(out)) return 0;
  return anyof(strglob("*/\\* DOCUMENT*", out)) &&
    noneof(strglob("*not defined in an include file*", out)) &&
    noneof(strglob("*DOCUMENT comment not found*", out));
}

ht_head = swrite(format="plug_dir, _(\"%s\", plug_dir());", t_build_dir);

/* A fresh session per name, the package known only by its autoloads. */
ht_auto = [];
for (i = 1; i <= numberof(ht_plain_defs); i += 4) {
  group = ht_plain_defs(i:min(i + 3, numberof(ht_plain_defs)));
  line = swrite(format="autoload, \"%s\"", ht_plain_file);
  for (j = 1; j <= numberof(group); ++j) line += ", " + group(j);
  ht_auto = _(ht_auto, line + ";");
}
for (i = 1; i <= numberof(ht_names); ++i) {
  name = ht_names(i);
  if (ht_mpy(i)) continue;
  script = ht_dir + "auto.i";
  rl_write_text, script, _(ht_head, ht_auto, "help, " + name + ";");
  system, swrite(format="timeout -k 5 60 \"%syorick\" -batch \"%s\" > \"%sauto.out\" 2>&1",
                 Y_LAUNCH, script, ht_dir);
  out = ht_lines(ht_dir + "auto.out");
  t_ok, ht_answers(out), swrite(format="help, %s in a fresh autoloading session (named in %s) answers with a DOCUMENT text; got: %s",
                                name, ht_found(noop(name)), (numberof(out) ? out(1) : "nothing"));
}

/* Every plain name once more after include, in one session. */
ht_body = [];
for (i = 1; i <= numberof(ht_names); ++i) {
  if (ht_mpy(i)) continue;
  ht_body = _(ht_body, "write, \"@@ " + ht_names(i) + "\";", "help, " + ht_names(i) + ";");
}

/* The output of a session that marked each help by a line "@@ NAME":
   the answer to each of NAMES. */
func ht_check_marked(path, names, what)
{
  out = ht_lines(path);
  marks = where(strglob("*@@ *", out));
  t_ok, numberof(marks) == numberof(names),
    swrite(format="%s: every help ran (%d of %d)", what, numberof(marks), numberof(names));
  if (numberof(marks) != numberof(names)) return;
  for (i = 1; i <= numberof(names); ++i) {
    last = (i < numberof(names)) ? marks(i + 1) - 1 : numberof(out);
    part = (last > marks(i)) ? out(marks(i)+1:last) : [];
    t_ok, ht_answers(part), swrite(format="%s: help, %s answers with a DOCUMENT text",
                                   what, names(i));
  }
}
rl_write_text, ht_dir + "incl.i",
  _(ht_head, swrite(format="include, \"%s\";", ht_plain_file), ht_body);
system, swrite(format="timeout -k 5 120 \"%syorick\" -batch \"%sincl.i\" > \"%sincl.out\" 2>&1",
               Y_LAUNCH, ht_dir, ht_dir);
ht_check_marked, ht_dir + "incl.out", ht_names(where(!ht_mpy)), "after include, \"morv_fftw3.i\"";

/* The distributed library's names and mpy's, under mpy. */
system, "(command -v mpirun && command -v mpy.openmpi) > '" + ht_dir + "tools' 2>/dev/null";
ht_tools = ht_lines(ht_dir + "tools");
if (open(t_build_dir + "morv_fftw3_mpi.so", "r", 1) && numberof(ht_tools) == 2) {
  list = where(ht_mpy);
  body = [];
  for (i = 1; i <= numberof(list); ++i) {
    body = _(body, "write, \"@@ " + ht_names(list(i)) + "\";", "help, " + ht_names(list(i)) + ";");
  }
  rl_write_text, ht_dir + "mpi.i",
    _(swrite(format="mp_exec, \"plug_dir, _(\\\"%s\\\", plug_dir());\";", t_build_dir),
      swrite(format="mp_include, \"%s\";", ht_plain_file),
      swrite(format="mp_include, \"%s\";", ht_mpi_file), body);
  system, "timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe --mca pml ucx " +
    "--mca pml_ucx_tls any --mca pml_ucx_devices any -np 2 mpy.openmpi -batch '" +
    ht_dir + "mpi.i' > '" + ht_dir + "mpi.out' 2>&1";
  ht_check_marked, ht_dir + "mpi.out", ht_names(list), "under mpy";
} else {
  write, "note: skipped, no MPI library in this build or no mpirun/mpy.openmpi: " +
    "the help of the distributed names (morv_mpi_*, mp_*) is not asked";
}

rl_rmtree, ht_dir;
