/* Threads that cannot be started.  Each case runs one call of an
 * operator of 64 threads (within every machine's bound) on a 1024x1024
 * complex array in a child Yorick (thread_start_child.i), under an
 * address-space limit with room for the call but not for 63 thread
 * stacks (the stack limit sets their size), with a time bound.  In the
 * threaded build the call must fail at once with "failed to start
 * threads for FFTW", its input intact and op.nevals unchanged, whether a
 * few workers started or none; it must never wait for the threads, and
 * the interpreter must go on: a one-thread transform after it is right
 * against Yorick's fft.  With room for the stacks the same call
 * completes and is right; in the build without threads every call runs
 * on one thread and completes.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;

ts_dir = rl_tempdir("threadstart");
ts_child = t_source_dir + "tests/yorick/thread_start_child.i";
ts_message = "failed to start threads for FFTW";
/* Seconds a child may take; the call itself takes well under one. */
ts_bound = 60;

/* stack limit (kB), room above the child's size (kB), form, room for
   the stacks (1: the call must complete) */
ts_cases = [[8192, 160*1024, 0, 0],
            [8192, 160*1024, 1, 0],
            [1048576, 160*1024, 1, 0],
            [8192, 160*1024 + 63*80*1024, 1, 1]];

func ts_cmd(out, mode, c, limit)
{
  p = ts_cases(, c);
  cmd = swrite(format="timeout -k 5 %d \"%syorick\" -batch \"%s\" \"%s\" \"%s\" \"%s\" %s %d 64",
               ts_bound, Y_LAUNCH, ts_child, t_build_dir, t_source_dir, out, mode, p(3));
  cmd = swrite(format="ulimit -s %d && ", p(1)) + cmd;
  if (limit) cmd = swrite(format="ulimit -v %d && ", limit) + cmd;
  return "(" + cmd + " > \"" + out + ".log\" 2>&1; echo $? > \"" + out + ".rc\")";
}

func ts_what(c)
{
  p = ts_cases(, c);
  return swrite(format="stacks of %d kB, %d kB free, %s", p(1), p(2),
                ["y = op(x)", "op, z"](p(3) + 1));
}

ncase = dimsof(ts_cases)(3);
cmd = "";
for (c = 1; c <= ncase; ++c) {
  cmd += ts_cmd(swrite(format="%sm%d", ts_dir, c), "measure", c, 0) + " & ";
}
system, cmd + "wait";
ts_base = array(0, ncase);
for (c = 1; c <= ncase; ++c) {
  s = rl_read_text(swrite(format="%sm%d", ts_dir, c));
  if (!is_void(s)) sread, s, ts_base(c);
  t_ok, ts_base(c) > 0, ts_what(c) + ": child measured its size";
}

cmd = "";
for (c = 1; c <= ncase; ++c) {
  if (ts_base(c) > 0) {
    cmd += ts_cmd(swrite(format="%sr%d", ts_dir, c), "run", c,
                  ts_base(c) + ts_cases(2, c)) + " & ";
  }
}
system, cmd + "wait";
for (c = 1; c <= ncase; ++c) {
  if (ts_base(c) <= 0) continue;
  out = swrite(format="%sr%d", ts_dir, c);
  what = ts_what(c);
  rc = rl_read_text(out + ".rc");
  line = rl_read_text(out);
  if (rc == "124" || rc == "137") {
    t_ok, 0, what + swrite(format=": child still running after %d s", ts_bound);
    continue;
  }
  if (rc != "0" || is_void(line) || line == "") {
    log = rl_read_text(out + ".log");
    t_ok, 0, what + ": child died (exit " + (is_void(rc) ? "?" : rc) + "): " +
      (is_void(log) ? "" : log);
    continue;
  }
  status = msg = "";
  nevals = intact = check = after = -1;
  sread, line, status, nevals, intact, check, after;
  i = strfind(" ", line, n=5)(0);   /* the message follows the fifth blank */
  if (i > 0) msg = strpart(line, i + 1:);
  t_same, after, 1, what + ": one-thread transform after the call";
  if (t_threaded_build && !ts_cases(4, c)) {
    t_same, status + ": " + msg, "error: " + ts_message, what + ": the call";
    t_same, nevals, 0, what + ": nevals";
    t_same, intact, 1, what + ": input intact";
  } else {
    t_same, status + ": " + msg, "ok: ", what + ": the call";
    t_same, nevals, 1, what + ": nevals";
    t_same, check, 1, what + ": result against fft";
  }
}
rl_rmtree, ts_dir;
