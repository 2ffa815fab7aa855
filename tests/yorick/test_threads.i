/* Operators that ask for several threads.  In a build with FFTW's threads
 * they keep their count and compute on several threads; in the other
 * build they run on one.  Either way every result equals, to rounding,
 * that of a one-thread operator and of Yorick's fft, in every mode, path,
 * job, form and alignment; Inf and NaN in threaded transforms never trap;
 * an interpreter error between transforms leaves nothing behind; and
 * many operators with different counts, made, used and freed in any
 * order, give correct results.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.271828;

th_valgrind = (get_env("MORV_UNDER_VALGRIND") != string(0));

/* Threads of this process, from Linux's task list. */
func th_tasks(void)
{
  local subdirs;
  files = lsdir("/proc/self/task", subdirs);
  return numberof(subdirs);
}
th_tasks_before = th_tasks();

/* The count kept, for counts from one to the smallest limit. */
counts = [1, 2, 3, 4, 8, 15, 64];
for (i = 1; i <= numberof(counts); ++i) {
  op = morv_new(nthreads=counts(i));
  t_same, op.nthreads, t_nthreads(counts(i)),
    swrite(format="nthreads=%d kept", counts(i));
  op = morv_new(nthreads=int(counts(i)), real=1, dims=[1,8]);
  t_same, op.nthreads, t_nthreads(counts(i)),
    swrite(format="nthreads=%dn kept by a bound operator", counts(i));
}

/* Every mode, path, job and form, against a one-thread operator and the
   oracle.  Sizes large enough that FFTW splits the work; an odd and a
   three-dimensional shape for the other code paths. */
if (th_valgrind) {
  shapes = save(a=[2,64,48]);
  thread_counts = [3];
  types = [5, 6];
} else {
  shapes = save(a=[2,128,48], b=[3,12,10,17], c=[1,8192], d=[2,45,63]);
  thread_counts = [2, 5];
  types = [2, 5, 6];
}
th_count = 0;
for (s = 1; s <= shapes(*); ++s) {
  rdims = shapes(noop(s));
  len = rdims(2);
  for (real = 0; real <= 1; ++real) {
    for (align = 0; align <= 1; ++align) {
      for (planning = 0; planning <= 1; ++planning) {
        one = morv_new(real=real, align=align, planning=planning);
        ops = save();
        for (n = 1; n <= numberof(thread_counts); ++n) {
          save, ops, string(0), morv_new(real=real, align=align, planning=planning,
                                         nthreads=thread_counts(n));
        }
        for (job = 0; job <= 3; ++job) {
          for (k = 1; k <= numberof(types); ++k) {
            t = types(k);
            if (real && t == 6 && (job == 0 || job == 3)) continue;
            forms = (t == 2 ? 0 : 2);   /* integers: conversion, one form */
            x = rl_input(real, job, rdims, t);
            want = rl_oracle(real, job, x, len);
            for (form = 0; form <= forms; ++form) {
              what = swrite(format="%s real=%d align=%d planning=%d job=%d %s form=%d",
                            pr1(rdims), real, align, planning, job,
                            t_type_names(t + 1), form);
              y1 = rl_eval(one, x, job, form);
              t_close, y1, want, 1e-12, what + ": one thread against fft";
              for (n = 1; n <= ops(*); ++n) {
                yn = rl_eval(ops(noop(n)), x, job, form);
                t_close, yn, y1, 1e-13, what +
                  swrite(format=": %d threads against one", thread_counts(n));
                ++th_count;
              }
            }
          }
        }
        for (n = 1; n <= ops(*); ++n) {
          t_same, ops(noop(n)).nevals, one.nevals, what + ": nevals";
        }
      }
    }
  }
}
t_ok, th_count >= (th_valgrind ? 40 : 500),
  swrite(format="%d threaded transforms compared", th_count);

/* The work really went to other threads in the threaded build, and no
   thread was made in the other. */
if (morv_threads()) {
  t_ok, th_tasks() > th_tasks_before,
    swrite(format="workers exist: %d threads, %d before", th_tasks(), th_tasks_before);
} else {
  t_same, th_tasks(), th_tasks_before, "no thread made without FFTW threads";
}

/* Inf, NaN and overflow in threaded transforms: no trap on any thread,
   the non-finite values reach the output, and the interpreter traps again
   afterwards. */
fp_sigfpe = "Floating point interrupt (SIGFPE)";
fp_traps = (rl_run("extern th_y; th_y = 1e308*10.0;") == fp_sigfpe);
fp_dims = th_valgrind ? [2,32,16] : [2,192,128];
for (real = 0; real <= 1; ++real) {
  for (align = 0; align <= 1; ++align) {
    for (planning = 0; planning <= 1; ++planning) {
      op = morv_new(real=real, align=align, planning=planning, nthreads=4);
      for (job = 0; job <= 3; ++job) {
        c2r = real && (job == 1 || job == 2);
        for (kind = 1; kind <= 3; ++kind) {
          for (form = 0; form <= 2; ++form) {
            what = swrite(format="real=%d align=%d planning=%d job=%d %s form=%d",
                          real, align, planning, job, ["Inf", "NaN", "1e308"](kind), form);
            x = rl_input(real, job, fp_dims, (c2r ? 6 : 5));
            if (kind == 3) {
              x = 1e308 + 0*x;
            } else {
              /* A complex-to-real transform drops the imaginary parts of
                 the self-conjugate frequencies, and an Inf elsewhere
                 need not reach every output: it goes to frequency 0. */
              x = rl_special(x, kind, (c2r ? 1 : 1 + numberof(x)/3));
            }
            th_op = op;
            th_x = x;
            th_job = job;
            th_form = form;
            msg = rl_run("extern th_y; th_y = rl_eval(th_op, th_x, th_job, th_form);");
            t_ok, msg == "", what + ": completes, got \"" + msg + "\"";
            if (msg != "") continue;
            fin = rl_finite(th_y);
            if (kind < 3) {
              t_ok, noneof(fin), what + ": reaches every output";
            } else if (job < 2) {
              t_ok, !allof(fin), what + ": overflows";
            }
            if (fp_traps) t_same, rl_run("th_z = 1e308*10.0;"), fp_sigfpe,
                            what + ": traps given back";
            xf = rl_input(real, job, fp_dims, 5);
            t_close, rl_eval(op, xf, job, form), rl_oracle(real, job, xf, fp_dims(2)),
              1e-12, what + ": finite transform after";
          }
        }
      }
    }
  }
}

/* From 2^17 elements on, threaded transforms run on FFTW's own worker
   pool, below on the package's: both sides of the size, every form, real
   and complex, against the oracle; Inf reaches the output there too. */
for (k = 1; k <= 2; ++k) {
  d = (k == 1) ? [2,256,256] : [2,512,256];
  for (real = 0; real <= 1; ++real) {
    op = morv_new(real=real, nthreads=4, align=1, planning=0);
    what = swrite(format="%s real=%d on 4 threads", pr1(d), real);
    x = rl_data(d, (real ? 5 : 6));
    if (real) {
      t_close, op(x), rl_oracle(1, 0, x, d(2)), 1e-12, what + ": forward";
    } else {
      t_close, op(x), rl_c2c(x, 1), 1e-12, what + ": forward";
      z = x;
      op, z, 1;
      t_close, z, rl_c2c(x, 0), 1e-12, what + ": backward in place";
      x = rl_special(x, 1, 1 + numberof(x)/3);
      t_ok, noneof(rl_finite(op(x))), what + ": Inf reaches every output";
    }
  }
}

/* From 16 MB on, a threaded operator also splits the copies and
   conversions around a transform over its threads: every mode, path,
   job and form at that size, on 3 threads so that the slices differ in
   length, against the oracle; real shapes with an even and an odd first
   length (padded rows of two zeros or of one); every input type through
   the forward conversions.  Under valgrind, the workspace paths of one
   complex and one real shape. */
if (th_valgrind) {
  big_shapes = save(c=[2,1024,1024], r=[2,2048,1024]);
  big_aligns = [1];
  big_jobs = 0;
} else {
  big_shapes = save(c=[2,1024,1024], r=[2,2048,1024], o=[2,1025,2048]);
  big_aligns = [0, 1];
  big_jobs = 3;
}
big_count = 0;
for (s = 1; s <= big_shapes(*); ++s) {
  rdims = big_shapes(noop(s));
  real = (big_shapes(*,s) != "c");
  /* Operators bind to their first shape: new ones for each. */
  big_ops = save();
  for (a = 1; a <= numberof(big_aligns); ++a) {
    save, big_ops, string(0),
      morv_new(real=real, align=big_aligns(a), planning=0, nthreads=3);
  }
  for (job = 0; job <= big_jobs; ++job) {
    native = (!real || job == 1 || job == 2) ? 6 : 5;
    types = (job == 0 && !th_valgrind) ? indgen(0:6) : [native];
    for (k = 1; k <= numberof(types); ++k) {
      t = types(k);
      if (real && t == 6 && (job == 0 || job == 3)) continue;
      x = rl_input(real, job, rdims, t);
      want = rl_oracle(real, job, x, rdims(2));
      forms = (t == native && !th_valgrind) ? 2 : 0;
      for (a = 1; a <= numberof(big_aligns); ++a) {
        for (form = 0; form <= forms; ++form) {
          what = swrite(format="%s real=%d align=%d job=%d %s form=%d on 3 threads",
                        pr1(rdims), real, big_aligns(a), job,
                        t_type_names(t + 1), form);
          t_close, rl_eval(big_ops(noop(a)), x, job, form), want, 1e-12, what;
          ++big_count;
        }
      }
    }
  }
}
x = want = big_ops = [];
t_ok, big_count >= (th_valgrind ? 2 : 90),
  swrite(format="%d transforms of 16 MB and more compared", big_count);

/* Interpreter errors between threaded transforms (a bad argument, a
   wrong shape, a failing wisdom call) leave the operators and the
   workers able to go on. */
op = morv_new(nthreads=4, align=1, planning=1, dims=[2,128,64]);
x = rl_data([2,128,64], 6);
errors = ["th_y = th_op(random(3,3));", "th_y = th_op(th_x, 7);", "th_op, th_x + 0;",
          "morv_import_wisdom, \"/nonexistent/wisdom\";",
          "th_y = morv_new(nthreads=0);"];
th_op = op;
th_x = x;
for (i = 1; i <= numberof(errors); ++i) {
  msg = rl_run("extern th_y; " + errors(i));
  t_ok, msg != "" && !strmatch(msg, "syntax"), errors(i) + ": fails, got \"" + msg + "\"";
  t_close, op(x), rl_c2c(x, 1), 1e-12, errors(i) + ": threaded transform after";
}

/* Many operators with different thread counts: created, used and freed
   in a random order, each result checked against the oracle. */
if (th_valgrind) {
  th_shapes = [[2,16,12,0], [1,300,0,0]];
} else {
  th_shapes = [[2,128,96,0], [3,20,18,16], [1,12000,0,0], [2,33,70,0]];
}
th_slots = save();
for (i = 1; i <= 12; ++i) save, th_slots, swrite(format="s%d", i), [];
th_made = th_used = th_freed = 0;
th_steps = th_valgrind ? 60 : 240;
for (step = 1; step <= th_steps; ++step) {
  key = swrite(format="s%d", 1 + long(random()*th_slots(*)));
  action = long(random()*3);
  if (action == 0 || is_void(th_slots(noop(key)))) {
    d = th_shapes(, 1 + long(random()*dimsof(th_shapes)(3)));
    d = d(1:1 + d(1));
    n = [1, 2, 3, 4, 6, 8](1 + long(random()*6));
    real = long(random()*2);
    align = long(random()*2);
    planning = (random() < 0.25);   /* measuring is slow */
    op = morv_new(real=real, align=align, planning=planning, nthreads=n, dims=d);
    t_same, op.nthreads, t_nthreads(n), swrite(format="step %d: nthreads", step);
    save, th_slots, noop(key), save(op=op, real=real, dims=d, n=n);
    ++th_made;
  } else if (action == 1) {
    e = th_slots(noop(key));
    job = long(random()*4);
    x = rl_input(e.real, job, e.dims, 5);
    y = rl_eval(e.op, x, job, long(random()*3));
    t_close, y, rl_oracle(e.real, job, x, e.dims(2)), 1e-12,
      swrite(format="step %d: %s real=%d nthreads=%d job %d", step, pr1(e.dims),
             e.real, e.n, job);
    ++th_used;
  } else {
    save, th_slots, noop(key), [];
    ++th_freed;
  }
  e = op = [];
}
t_ok, min(th_made, th_used, th_freed) >= th_steps/10,
  swrite(format="%d made, %d used, %d freed", th_made, th_used, th_freed);
th_slots = [];
