/* Many short plannings, then a large one:
 *   yorick -batch watcher_burst.i BUILD_DIR SOURCE_DIR VERBOSE COUNT
 * prints "VM" and the address space (VmSize, kB) after COUNT plannings
 * of 8 points, each by a new operator with verbose=VERBOSE, then "PEAK"
 * and the largest address space once a 1024x1024 operator has planned
 * and run. */
_w_argv = get_argv();
plug_dir, _(_w_argv(2) + "/", plug_dir());
include, _w_argv(3) + "/morv_fftw3.i", 1;
verbose = count = 0;
sread, _w_argv(4), verbose;
sread, _w_argv(5), count;

func status_kb(field)
{
  f = open("/proc/self/status");
  lines = rdline(f, 200);
  close, f;
  lines = lines(where(strpart(lines, 1:strlen(field) + 1) == field + ":"));
  kb = 0;
  sread, strpart(lines(1), strlen(field) + 2:0), kb;
  return kb;
}

x = random(8);
for (i = 1; i <= count; ++i) {
  op = morv_new(verbose=verbose);
  z = op(x);
}
op = [];
write, format="VM %d\n", status_kb("VmSize");
op = morv_new(verbose=verbose);
z = op(random(1024, 1024));
write, format="PEAK %d\n", status_kb("VmPeak");
