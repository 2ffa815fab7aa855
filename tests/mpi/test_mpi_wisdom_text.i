/* Wisdom in memory under mpy: the string form of export gives every rank
 * rank 0's gathered text; import from a text (held by rank 0 alone) or
 * from the system file hands rank 0's wisdom to every rank; refusals and
 * ranks that chose different forms end with the same error on every
 * rank, and leave the wisdom as it was.
 */

wd = swrite(format="mpi_wisdom_text_%d/", mp_size);
if (!mp_rank) system, "rm -rf '" + wd + "'; mkdir -p '" + wd + "'";
mp_handout, wd;

/* Every rank's own wisdom, sorted lines, read through the plain package. */
func wisdom_of_rank(void)
{
  name = wd + swrite(format="rank%d", mp_rank);
  morv_export_wisdom, name;
  lines = rdfile(name);
  return lines(sort(lines));
}
func lines_of(text)
{
  lines = [];
  while (!is_void(text) && text != string(0) && text != "") {
    w = strtok(text, "\n");
    if (w(1) != "") grow, lines, w(1);
    text = w(2);
  }
  return lines(sort(lines));
}
func same_lines(a, b)
{
  return numberof(a) == numberof(b) && allof(a == b);
}

op = morv_mpi_new(dims=[3,16,12,10], planning=1);
x = t_make(6, [3,16,12,10], 3);
s = op(t_part(x, op.slab));

/* Export: the string on every rank is rank 0's, and the file export
   writes the same lines. */
text = morv_mpi_export_wisdom();
t_ok, structof(text) == string && dimsof(text)(1) == 0, "export() returns a scalar string";
text0 = text;
mp_handout, text0;
t_ok, text == text0, "every rank gets rank 0's text";
morv_mpi_export_wisdom, wd + "file";
f = rdfile(wd + "file");
t_ok, same_lines(lines_of(text), f(sort(f))), "the string holds the lines the file export writes";

/* Import from rank 0's text: the others pass nil, or a string of their
   own, which is not read. */
forms = ["morv_mpi_import_wisdom, text=(mp_rank ? [] : text);",
         "morv_mpi_import_wisdom, text=(mp_rank ? \"ignored\" : text);"];
for (i = 1; i <= numberof(forms); ++i) {
  morv_forget_wisdom;
  got = _t_run(forms(i));
  t_ok, got == "(no error)", forms(i) + ": " + got;
  t_ok, same_lines(wisdom_of_rank(), lines_of(text)),
    forms(i) + ": every rank holds rank 0's wisdom";
}
op2 = morv_mpi_new(dims=[3,16,12,10], planning=1);
t_slab_close, op2(t_part(x, op2.slab)), t_part(fft(x, 1), op2.slab), 1e-12,
  "transform planned from the imported text";
before = wisdom_of_rank();

/* Refusals, the same on every rank; the wisdom stays as it was. */
single = streplace(text, strfind("fftw_wisdom", text), "fftwf_wisdom");
refusals = [
  ["not wisdom", "morv_mpi_import_wisdom, text=(mp_rank ? [] : \"hello\");",
   "failed to import wisdom: not a wisdom text"],
  ["single precision", "morv_mpi_import_wisdom, text=(mp_rank ? [] : single);",
   "failed to import wisdom: wisdom of another precision"],
  ["a number on rank 0", "morv_mpi_import_wisdom, text=(mp_rank ? [] : 1);",
   "morv_mpi_import_wisdom text must be a single scalar string on rank 0"],
  ["nil on rank 0", "morv_mpi_import_wisdom, text=(mp_rank ? text : []);",
   "morv_mpi_import_wisdom text must be a single scalar string on rank 0"],
  ["an array on the last rank", "morv_mpi_import_wisdom, text=(mp_rank == mp_size - 1 ? [text, text] : text);",
   "morv_mpi_import_wisdom text must be a single scalar string on rank 0"],
  ["system a string", "morv_mpi_import_wisdom, system=\"yes\";", "bad value for SYSTEM keyword"],
  ["unknown keyword", "morv_mpi_import_wisdom, frob=1;", "unknown keyword"],
  ["text on rank 0, a file elsewhere",
   "if (mp_rank) morv_mpi_import_wisdom, wd + \"file\"; else morv_mpi_import_wisdom, text=text;",
   "keywords differ between ranks"],
  ["string export on rank 0, a file elsewhere",
   "if (mp_rank) morv_mpi_export_wisdom, wd + \"file\"; else t = morv_mpi_export_wisdom();",
   "keywords differ between ranks"],
  ["system on the last rank only",
   "morv_mpi_import_wisdom, system=(mp_rank == mp_size - 1);",
   "keywords differ between ranks"]];
for (i = 1; i <= dimsof(refusals)(3); ++i) {
  c = refusals(, i);
  got = _t_run(c(2));
  t_ok, got == c(3), c(1) + ": got \"" + got + "\", want \"" + c(3) + "\"";
  t_ok, same_lines(wisdom_of_rank(), before), c(1) + ": the wisdom is unchanged";
}

/* The system wisdom: imported or refused alike on every rank; system=0
   does nothing. */
t_ok, _t_run("morv_mpi_import_wisdom, system=0;") == "(no error)", "system=0 does nothing";
got = _t_run("morv_mpi_import_wisdom, system=1;");
t_ok, got == "(no error)" || got == "failed to import the system wisdom",
  "system=1: " + got;
got0 = got;
mp_handout, got0;
t_ok, got == got0, "system=1 ends alike on every rank";

/* Every rank is done with the files; rank 0 removes them. */
done = mp_handin(1);
if (!mp_rank) {
  system, "rm -rf '" + wd + "'";
  t_ok, is_void(open(wd + "rank0", "r", 1)), "no file left behind";
}
