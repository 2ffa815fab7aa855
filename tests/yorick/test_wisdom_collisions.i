/* Wisdom whose entries collide in FFTW's hash table.  FFTW walks its
 * table past every entry on the same walk, so n colliding entries cost
 * it n^2 steps (100000 of them took 42 s); the import replays FFTW's
 * table and refuses them, whatever makes them collide, while as many
 * entries spread as FFTW's md5 signatures spread are taken.  A refused
 * import leaves the wisdom as it was, an accepted one adds every entry,
 * and an interrupted one ends either way, never in between.  Files live
 * in a temporary directory only.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
include, t_source_dir + "tests/yorick/wisdom_entries.i", 1;
random_seed, 0.2718;

wc_dir = rl_tempdir("wcoll");
wc_crowded = "failed to import wisdom: entries colliding in FFTW's hash table " +
  "(over 128 steps an entry)";

func wc_lines(text)
/* the sorted lines of TEXT (FFTW writes its table in slot order) */
{
  lines = we_split(text);
  return lines(sort(lines));
}
func wc_same(a, b)
{
  return numberof(a) == numberof(b) && allof(a == b);
}

/* The store: measured wisdom for one problem, whose first entry lends
   its solver to the generated ones. */
morv_forget_wisdom;
op = morv_new(planning=1, dims=[2, 16, 12]);
y = op(random(16, 12));
wc_store = morv_export_wisdom();
wc_first = we_first_entry(wc_store);

/* Files of N entries of a kind (tests/yorick/wisdom_entries.i), imported
   into the store as files and as text; the lines the store gains when
   accepted: every distinct entry. */
wc_cases = [
  /* what, kind, n, accepted */
  ["the same first two words (the same walk at every size)", "pair", "100000", "0"],
  ["first words in one band of slots, second word 0", "band", "20000", "0"],
  ["one signature, flags that subsume none of the others", "flags", "20000", "0"],
  ["a few entries sharing their first two words", "pair", "64", "1"],
  ["distinct signatures", "distinct", "100000", "1"],
  ["one entry repeated", "repeat", "100000", "1"]];
for (i = 1; i <= dimsof(wc_cases)(3); ++i) {
  c = wc_cases(, i);
  n = 0;
  sread, c(3), n;
  accepted = c(4) == "1";
  path = wc_dir + c(2) + ".w";
  body = we_lines(c(2), n, wc_first);
  we_write, path, wc_first, body;
  want = wc_lines(wc_store);
  if (accepted) want = wc_lines(we_join(_(wc_store, body)));
  want = want(where(_(1, want(2:) != want(1:-1))));
  for (form = 1; form <= 2; ++form) {
    if (form == 1) {
      what = c(1) + ", file";
      code = "morv_import_wisdom, path;";
    } else {
      what = c(1) + ", text";
      code = "morv_import_wisdom, text=we_join(_(wc_first(1), body, \")\"));";
    }
    morv_forget_wisdom;
    morv_import_wisdom, text=wc_store;
    if (accepted) {
      t_same, rl_run(code), "", swrite(format="%s: %d entries taken", what, n);
      t_ok, wc_same(wc_lines(morv_export_wisdom()), want),
        what + ": the store gains every entry";
    } else {
      t_same, rl_run(code), wc_crowded, swrite(format="%s: %d entries refused", what, n);
      t_ok, wc_same(wc_lines(morv_export_wisdom()), want), what + ": the store is unchanged";
    }
  }
  remove, path;
}

/* The entries the store holds collide with those imported: two halves of
   the same walk, each taken alone, are refused one after the other. */
wc_half = 300;
wc_pair = we_lines("pair", 2*wc_half, wc_first);
wc_text1 = we_join(_(wc_first(1), wc_pair(1:wc_half), ")"));
wc_text2 = we_join(_(wc_first(1), wc_pair(wc_half + 1:), ")"));
for (k = 1; k <= 2; ++k) {
  morv_forget_wisdom;
  t_same, rl_run("morv_import_wisdom, text=_(wc_text1, wc_text2)(k);"), "",
    swrite(format="half %d of a walk alone is taken", k);
}
wc_before = wc_lines(morv_export_wisdom());
t_same, rl_run("morv_import_wisdom, text=wc_text1;"), wc_crowded,
  "the other half, onto a store holding the first, is refused";
t_ok, wc_same(wc_lines(morv_export_wisdom()), wc_before),
  "the refused half leaves the store";

/* A keyboard interrupt while new entries import: the interrupt lands
   (between two calls, or inside the check, which then gives up), and
   the store holds every entry of the file or none. */
func wc_getpid(void)
{
  f = open("/proc/self/stat");
  line = rdline(f);
  close, f;
  pid = 0;
  sread, line, pid;
  return pid;
}
func wc_interrupted_imports(path)
{
  extern wc_nimports;
  if (catch(-1)) return catch_message;
  for (wc_nimports = 0; wc_nimports < 1000; ++wc_nimports) {
    morv_forget_wisdom;
    morv_import_wisdom, text=wc_store;
    morv_import_wisdom, path;
  }
  return "not interrupted";
}
path = wc_dir + "large.w";
we_write, path, wc_first, we_lines("distinct", 150000, wc_first);
morv_forget_wisdom;
morv_import_wisdom, text=wc_store;
wc_empty = wc_lines(morv_export_wisdom());
morv_import_wisdom, path;
wc_full = wc_lines(morv_export_wisdom());
t_ok, numberof(wc_full) == numberof(wc_empty) + 150000, "the large file imports";
if (open("/proc/self/stat", "r", 1)) {
  for (k = 1; k <= 4; ++k) {
    system, swrite(format="(sleep 0.%d; kill -INT %d) &", 2 + 2*k, wc_getpid());
    msg = wc_interrupted_imports(path);
    t_ok, strmatch(msg, "nterrupt"),
      swrite(format="imports interrupted (%d done): %s", wc_nimports, msg);
    got = wc_lines(morv_export_wisdom());
    held = numberof(got);
    for (j = 1; j <= numberof(wc_empty); ++j) held -= sum(got == wc_empty(j));
    t_ok, held == 0 || held == 150000,
      swrite(format="an interrupted import leaves all of its entries or none (%d)", held);
  }
} else {
  write, "note: /proc/self/stat unreadable; interrupt check skipped";
}
/* The check gives up at an interrupt.  The file's check takes about a
   tenth of a second after a hundredth for its reading, and SIGINT comes
   some 0.05 s after the loop starts: the first import is then given up
   in its check, the interrupt lands inside that call, and the file's
   entries are not in the store.  Were the check run to its end, the
   call would import them first. */
func wc_try(path)
{
  if (catch(-1)) return catch_message;
  morv_import_wisdom, path;
  return "";
}
func wc_interrupted_check(path)
{
  if (catch(-1)) return "between the imports: " + catch_message;
  for (k = 0; k < 1000; ++k) {
    morv_forget_wisdom;
    morv_import_wisdom, text=wc_store;
    msg = wc_try(path);
    if (msg != "") return msg;
  }
  return "not interrupted";
}
func wc_held(void)
/* how many entries of the store are not wc_store's */
{
  got = wc_lines(morv_export_wisdom());
  held = numberof(got);
  for (j = 1; j <= numberof(wc_empty); ++j) held -= sum(got == wc_empty(j));
  return held;
}
if (open("/proc/self/stat", "r", 1)) {
  wc_given_up = 0;
  wc_got = "";
  for (k = 1; k <= 4; ++k) {
    system, swrite(format="(sleep 0.0%d; kill -INT %d) &", 3 + k, wc_getpid());
    msg = wc_interrupted_check(path);
    held = wc_held();
    wc_got += swrite(format=" [%s; %d entries]", msg, held);
    wc_given_up += strmatch(msg, "nterrupt") && !strmatch(msg, "between") && held == 0;
  }
  t_ok, wc_given_up > 0, "an interrupt during the check gives the import up:" + wc_got;
}

/* An interrupt during the check of a file refused at its end (150000
   distinct entries, then colliding ones) lands inside the call, in the
   caller's catch, instead of the refusal: an error raised over a
   pending interrupt would let the interrupt escape every catch. */
func wc_refusals(path)
{
  if (catch(-1)) return "after the import: " + catch_message;
  for (k = 0; k < 1000; ++k) {
    msg = wc_try(path);
    if (msg != wc_crowded) return msg;
  }
  return "not interrupted";
}
we_write, path, wc_first, _(we_lines("distinct", 150000, wc_first),
                            we_lines("pair", 3000, wc_first));
morv_forget_wisdom;
morv_import_wisdom, text=wc_store;
t_same, rl_run("morv_import_wisdom, path;"), wc_crowded, "the file refused at its end";
if (open("/proc/self/stat", "r", 1)) {
  for (k = 1; k <= 4; ++k) {
    system, swrite(format="(sleep 0.%d; kill -INT %d) &", 2 + k, wc_getpid());
    msg = wc_refusals(path);
    t_ok, strmatch(msg, "nterrupt") && !strmatch(msg, "after the import"),
      "an interrupt during a refused import lands in its call: " + msg;
  }
  t_ok, wc_same(wc_lines(morv_export_wisdom()), wc_lines(wc_store)),
    "the refused imports leave the store";
}
remove, path;

morv_forget_wisdom;
op = y = [];
rl_rmtree, wc_dir;
t_ok, !rl_isdir(wc_dir), "no file left behind";
