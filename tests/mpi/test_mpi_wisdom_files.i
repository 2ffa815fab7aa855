/* Wisdom files that rank 0 cannot use: a damaged file, a FIFO, an
 * endless device, a loop of links.  Every rank must end with the same
 * error, none may hang or abort, and the wisdom stays as it was.  A
 * failed export, here into a full file system, leaves the old file whole.
 * Only rank 0 touches the files; the others pass the same names.
 */

wd = swrite(format="mpi_wisdom_files_%d/", mp_size);
if (!mp_rank) system, "umount '" + wd + "full' 2>/dev/null; rm -rf '" + wd + "'; mkdir -p '" + wd + "'";

/* Every rank's own wisdom, read through the plain package. */
func wisdom_of_rank(void)
{
  name = wd + swrite(format="rank%d", mp_rank);
  morv_export_wisdom, name;
  lines = rdfile(name);
  return lines(sort(lines));
}
func same_lines(a, b)
{
  return numberof(a) == numberof(b) && allof(a == b);
}

op = morv_mpi_new(dims=[3,16,12,10], planning=1);
x = t_make(6, [3,16,12,10], 3);
s = op(t_part(x, op.slab));
good = wd + "good";
morv_mpi_export_wisdom, good;
before = wisdom_of_rank();

/* The damaged file: the first entry's first flags field widened past
   FFTW's bit field, which its reader would assert on and abort. */
if (!mp_rank) {
  system, "cd '" + wd + "' && head -2 good | sed '2s/#x[0-9a-f]*/#xffffffff/' > wide && echo ')' >> wide";
  system, "cd '" + wd + "' && mkfifo fifo && ln -s loop2 loop1 && ln -s loop1 loop2";
}
fail_import = "failed to import wisdom from file";
import_cases = [
  ["flags field wider than FFTW's", wd + "wide", fail_import],
  ["FIFO", wd + "fifo", "failed to import wisdom: not a regular file"],
  ["endless device", "/dev/zero", "failed to import wisdom: not a regular file"],
  ["loop of links", wd + "loop1", fail_import],
  ["missing file", wd + "missing", fail_import]];
for (i = 1; i <= dimsof(import_cases)(3); ++i) {
  c = import_cases(, i);
  got = _t_run("morv_mpi_import_wisdom, c(2);");
  t_ok, got == c(3), "import of " + c(1) + ": got \"" + got + "\", want \"" + c(3) + "\"";
  t_ok, same_lines(wisdom_of_rank(), before), "import of " + c(1) + ": the wisdom is unchanged";
}
got = _t_run("morv_mpi_export_wisdom, wd + \"loop1\";");
want = "failed to export wisdom to file: too many levels of symbolic links";
t_ok, got == want, "export through a loop of links: got \"" + got + "\"";

/* The good file still imports, and plans from it transform correctly. */
morv_forget_wisdom;
morv_mpi_import_wisdom, good;
want = rdfile(good);
t_ok, same_lines(wisdom_of_rank(), want(sort(want))), "the good file imports on every rank";
op2 = morv_mpi_new(dims=[3,16,12,10], planning=1);
t_slab_close, op2(t_part(x, op2.slab)), t_part(fft(x, 1), op2.slab), 1e-12,
  "transform planned after the refused files";

/* A full file system: a tmpfs of two pages, holding an old file and a
   filler that takes the rest.  Mounting needs privileges; without them
   the case is left out (a read-only directory would not stop root). */
full = wd + "full/";
old = "old wisdom, to be kept whole";
mounted = 0;
if (!mp_rank) {
  system, "mkdir -p '" + full + "' && mount -t tmpfs -o size=8k morv_full '" + full +
    "' 2>/dev/null && echo '" + old + "' > '" + full + "w' && " +
    "(dd if=/dev/zero of='" + full + "fill' bs=1k count=64 2>/dev/null; true) && " +
    "touch '" + wd + "mounted'";
  mounted = !is_void(open(wd + "mounted", "r", 1));
}
mp_handout, mounted;
if (!mp_rank && !mounted) write, "note: cannot mount a small tmpfs; the full file system case is left out";
if (mounted) {
  got = _t_run("morv_mpi_export_wisdom, full + \"w\";");
  t_ok, got == "failed to export wisdom to file",
    "export into a full file system: got \"" + got + "\"";
  if (!mp_rank) {
    f = open(full + "w", "r", 1);
    t_ok, f && rdline(f) == old, "a failed export leaves the old file whole";
    if (f) close, f;
    system, "ls -a '" + full + "' > '" + wd + "listing'";
    t_ok, allof(strpart(rdfile(wd + "listing"), 1:13) != ".morv-wisdom-"),
      "a failed export leaves no file beside the old one";
    system, "umount '" + full + "'";
  }
}

/* Every rank is done with the files; rank 0 removes them. */
done = mp_handin(1);
if (!mp_rank) {
  system, "rm -rf '" + wd + "'";
  t_ok, is_void(open(wd + "good", "r", 1)), "no file left behind";
}
