/*
 * batched.i --
 *
 * Batched 1-D transforms, side by side in one interpreter: length-4096
 * transforms along the first dimension of a 4096x256 complex array and
 * along the second dimension of a 256x4096 one, by an operator with
 * ALONG (function form and in place), by morv_fft, and by Yorick's fft
 * with a direction list (with a reused fft_setup workspace, without it,
 * and fft_inplace).  Writes a markdown table.
 *
 *   yorick -batch bench/core/batched.i BUILD_DIR SOURCE_DIR OUTPUT.md [--quick]
 */

_bb_argv = get_argv();
if (numberof(_bb_argv) < 4) {
  error, "usage: batched.i BUILD_DIR SOURCE_DIR OUTPUT.md [--quick]";
}
plug_dir, _(_bb_argv(2) + "/", plug_dir());
include, _bb_argv(3) + "/morv_fftw3.i", 1;
bb_output = _bb_argv(4);
bb_quick = anyof(_bb_argv == "--quick");
bb_budget = bb_quick ? 0.02 : 0.5;   /* seconds per timed statement */

func bb_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

/* Median seconds of one run of STMT (Yorick code using x, z, op, ws and
   dirs); x is refilled into z before each run, outside the time. */
func bb_time(stmt, x, op, ws, dirs)
{
  include, ["func _bb_stmt(x, &z, op, ws, dirs) { " + stmt + "; }"], 1;
  z = x;
  _bb_stmt, x, z, op, ws, dirs;          /* warm up, plans made */
  t = [];
  t_end = bb_now() + bb_budget;
  do {
    z(*) = x(*);
    t0 = bb_now();
    _bb_stmt, x, z, op, ws, dirs;
    grow, t, bb_now() - t0;
  } while (numberof(t) < 3 || (bb_now() < t_end && numberof(t) < 201));
  return median(t);
}

bb_rows = [];
func bb_case(name, dims, along)
{
  extern bb_rows;
  n = numberof(array(0, dims));
  x = random(dims) - 0.5 + 1i*(random(dims) - 0.5);
  dirs = array(0, dims(1));
  dirs(along) = 1;
  ws = fft_setup(dims, dirs);
  fft_t = bb_time("y = fft(x, dirs, setup=ws)", x, [], ws, dirs);
  labels = ["op(x), planning 0", "op, z, planning 0", "op(x), planning 1",
            "op, z, planning 1", "morv_fft(x, dirs)",
            "fft(x, dirs, setup=ws)", "fft(x, dirs)",
            "fft_inplace, z, dirs, setup=ws"];
  times = array(0.0, numberof(labels));
  for (p = 0; p <= 1; ++p) {
    op = morv_new(planning=p, along=along, dims=dims);
    times(1 + 2*p) = bb_time("y = op(x)", x, op, ws, dirs);
    times(2 + 2*p) = bb_time("op, z", x, op, ws, dirs);
  }
  morv_fft_reset;
  times(5) = bb_time("y = morv_fft(x, dirs)", x, [], ws, dirs);
  times(6) = fft_t;
  times(7) = bb_time("y = fft(x, dirs)", x, [], ws, dirs);
  times(8) = bb_time("fft_inplace, z, dirs, setup=ws", x, [], ws, dirs);
  for (i = 1; i <= numberof(labels); ++i) {
    grow, bb_rows, swrite(format="| %s | %s | %.3f | %.2f |", name,
                          labels(i), times(i)*1e3, fft_t/times(i));
  }
}

if (bb_quick) {
  bb_case, "c 64x16 along 1", [2,64,16], 1;
  bb_case, "c 16x64 along 2", [2,16,64], 2;
} else {
  bb_case, "c 4096x256 along 1", [2,4096,256], 1;
  bb_case, "c 256x4096 along 2", [2,256,4096], 2;
}

f = create(bb_output);
write, f, format="%s\n", "## Batched 1-D transforms";
write, f, format="%s\n", "";
write, f, format="%s\n",
  "Median time of one call, and speed-up over `fft(x, dirs, setup=ws)`.";
write, f, format="%s\n", "";
write, f, format="%s\n", "| case | call | ms | speed-up over fft |";
write, f, format="%s\n", "|---|---|---|---|";
write, f, format="%s\n", bb_rows;
close, f;
write, format="%s\n", bb_rows;
