/* Saving, loading and forgetting FFTW wisdom: the accepted call forms,
 * every refusal, and a round trip through files.
 */

/* Files go to the working directory of the test, under names of its own;
   relative names also show that they reach FFTW resolved as Yorick
   resolves them. */
wfile = ["morv_test_wisdom_full.w", "morv_test_wisdom_empty.w",
         "morv_test_wisdom_again.w", "morv_test_wisdom_bad.w"];
func file_exists(name) { return !is_void(open(name, "r", 1)); }
func remove_wisdom_files
{
  for (i = 1; i <= numberof(wfile); ++i) {
    if (file_exists(wfile(i))) remove, wfile(i);
  }
}
remove_wisdom_files;

/* The lines of a wisdom file, sorted: FFTW may write the same store in
   another order. */
func wisdom_lines(name)
{
  lines = rdfile(name);
  return lines(sort(lines));
}

/* Call forms that are refused, with their message. */
forget_msg = "morv_forget_wisdom must be called as a subroutine with no arguments";
import_msg = "morv_import_wisdom takes a single scalar string argument";
export_msg = "morv_export_wisdom takes a single scalar string argument";
refused = [
  ["morv_forget_wisdom, 0", forget_msg],
  ["morv_forget_wisdom, \"x\"", forget_msg],
  ["morv_forget_wisdom, [], []", forget_msg],
  ["morv_forget_wisdom, [], 0", forget_msg],
  ["x = morv_forget_wisdom()", forget_msg],
  ["x = morv_forget_wisdom([])", forget_msg],
  ["x = morv_forget_wisdom(1, 2)", forget_msg],
  ["morv_import_wisdom", import_msg],
  ["morv_import_wisdom, []", import_msg],
  ["x = morv_import_wisdom()", import_msg],
  ["morv_import_wisdom, [\"a.w\", \"b.w\"]", import_msg],
  ["morv_import_wisdom, [\"a.w\"]", import_msg],
  ["morv_import_wisdom, 1", import_msg],
  ["morv_import_wisdom, 'a'", import_msg],
  ["morv_import_wisdom, \"a.w\", \"b.w\"", import_msg],
  ["morv_import_wisdom, \"\"", "bad filename"],
  ["morv_import_wisdom, string(0)", "bad filename"],
  ["x = morv_import_wisdom(\"\")", "bad filename"],
  ["morv_import_wisdom, \"morv_test_no_such_file.w\"", "failed to import wisdom from file"],
  ["morv_import_wisdom, \"/nonexistent-morv-dir/w\"", "failed to import wisdom from file"],
  ["morv_export_wisdom", export_msg],
  ["morv_export_wisdom, []", export_msg],
  ["x = morv_export_wisdom(1)", export_msg],
  ["morv_export_wisdom, [\"a.w\", \"b.w\"]", export_msg],
  ["morv_export_wisdom, 2.5", export_msg],
  ["morv_export_wisdom, \"a.w\", \"b.w\"", export_msg],
  ["morv_export_wisdom, \"\"", "bad filename"],
  ["morv_export_wisdom, string(0)", "bad filename"],
  ["morv_export_wisdom, \"/nonexistent-morv-dir/w\"", "failed to export wisdom to file"]];
for (i = 1; i <= dimsof(refused)(3); ++i) t_error, refused(1, i), refused(2, i);
t_ok, !file_exists("a.w") && !file_exists("b.w"),
  "refused exports write no file";

/* The function form without a file returns the wisdom as a string. */
wtext = morv_export_wisdom();
t_ok, structof(wtext) == string && !dimsof(wtext)(1) &&
  strpart(wtext, 1:6) == "(fftw-", "x = morv_export_wisdom() is the wisdom text";
t_same, morv_export_wisdom([]), wtext, "x = morv_export_wisdom([]) too";

/* A file that is not wisdom is refused too. */
f = create(wfile(4));
write, f, "this is not FFTW wisdom";
close, f;
t_error, "morv_import_wisdom, wfile(4)", "failed to import wisdom from file";

/* The accepted forms. */
t_noerror, "morv_forget_wisdom", "morv_forget_wisdom";
t_noerror, "morv_forget_wisdom, []", "morv_forget_wisdom, []";

/* Plans made by measuring operators fill the store.  Yorick's fft is the
   oracle of their transforms. */
morv_forget_wisdom;
x = random(24, 10) + 1i*random(24, 10);
u = random(30, 6);
cop = morv_new(planning=1);
rop = morv_new(planning=2, real=1, align=1);
zx = cop(x);
zu = rop(u);
t_close, zx, fft(x, 1), 1e-12, "measured complex plan";
t_close, zu, fft(u, 1)(1:16, ), 1e-12, "patient real plan";

x_out = 5;
x_out = morv_export_wisdom(wfile(1));
t_ok, is_void(x_out), "x = morv_export_wisdom(name) gives nil";
t_ok, file_exists(wfile(1)), "morv_export_wisdom as a function writes the file";
full = wisdom_lines(wfile(1));

/* Forgetting empties the store and leaves existing plans in use. */
morv_forget_wisdom;
morv_export_wisdom, wfile(2);
empty = wisdom_lines(wfile(2));
t_ok, numberof(empty) < numberof(full),
  "after forgetting, the store holds less than before";
t_close, cop(x), fft(x, 1), 1e-12, "complex operator after forgetting: forward";
t_close, cop(zx, 2), x, 1e-12, "complex operator after forgetting: backward";
t_close, rop(u), zu, 1e-12, "real operator after forgetting: forward";
t_close, rop(zu, 2), u, 1e-12, "real operator after forgetting: backward";
t_same, [cop.nevals, rop.nevals], [3, 3], "evaluations counted across forgetting";
t_close, morv_new(planning=1)(x), fft(x, 1), 1e-12,
  "operator made after forgetting";

/* Importing restores what was saved. */
morv_forget_wisdom;
x_in = 5;
x_in = morv_import_wisdom(wfile(1));
t_ok, is_void(x_in), "x = morv_import_wisdom(name) gives nil";
morv_export_wisdom, wfile(3);
again = wisdom_lines(wfile(3));
t_ok, numberof(again) == numberof(full) && allof(again == full),
  "export, forget, import, export gives the same wisdom";

/* Importing the empty store's file keeps what the store holds. */
morv_import_wisdom, wfile(2);
morv_export_wisdom, wfile(3);
again = wisdom_lines(wfile(3));
t_ok, numberof(again) == numberof(full) && allof(again == full),
  "importing an empty store's file keeps the wisdom";

/* A subroutine call of import leaves nothing behind, and operators keep
   working with imported wisdom. */
morv_forget_wisdom;
morv_import_wisdom, wfile(1);
op = morv_new(planning=1);
t_close, op(x, 1), fft(x, -1), 1e-12, "planned with imported wisdom";

remove_wisdom_files;
