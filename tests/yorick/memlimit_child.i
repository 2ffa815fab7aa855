/* Child of test_memory.i: one operator call on a large array, in a
 * process that the parent runs under an address-space limit.
 *   yorick -batch memlimit_child.i BUILD SOURCE OUT MODE REAL ALIGN PLANNING JOB FORM N1 [N2]
 * MODE "measure" writes the process's peak size (VmPeak, kB) once the
 * input is made, and stops; MODE "refillK" (K a number) first makes one
 * call that must complete, then takes all the memory the limit leaves in
 * blocks of 1 MB and gives K of them back, so that the call under test
 * finds its plan made and only about K MB free; MODE "budgetK" first
 * makes one call that must complete, frees its result, then fills the
 * address space that the limit leaves with one block so that exactly K
 * kB stay free; MODE "run" then makes the call and writes one line:
 *   STATUS NEVALS INTACT CHECK MESSAGE
 * STATUS is ok or error; INTACT 1 when the input (for a failed call) is
 * unchanged; CHECK 1 when a completed call's result matches the
 * analytic transform at sampled frequencies.  FORM is 0 for y = op(x, job),
 * 1 for op, x, job and 2 for y = op(x + 0, job), whose input is a
 * temporary that the call may overwrite.
 */
ml_argv = get_argv();
ml_argv = ml_argv(2:);
plug_dir, _(ml_argv(1), plug_dir());
include, ml_argv(2) + "morv_fftw3.i", 1;
ml_out = ml_argv(3);
ml_mode = ml_argv(4);
ml_p = long(tonum(ml_argv(5:)));
ml_real = ml_p(1);
ml_align = ml_p(2);
ml_planning = ml_p(3);
ml_job = ml_p(4);
ml_form = ml_p(5);
ml_rdims = _(numberof(ml_p) - 5, ml_p(6:));

/* A size in kB from /proc/self/status: KEY "VmPeak:" or "VmSize:". */
func ml_vmsize(key)
{
  if (is_void(key)) key = "VmPeak:";
  f = open("/proc/self/status", "r");
  lines = rdline(f, 200);
  close, f;
  i = where(strpart(lines, 1:strlen(key)) == key)(1);
  kb = 0;
  sread, strpart(lines(i), strlen(key) + 1:), kb;
  return kb;
}

/* The process's address-space limit, in kB. */
func ml_limit(void)
{
  f = open("/proc/self/limits", "r");
  lines = rdline(f, 40);
  close, f;
  i = where(strpart(lines, 1:17) == "Max address space")(1);
  bytes = 0.0;
  sread, strpart(lines(i), 27:), bytes;
  return long(bytes/1024);
}

/* Input: 1 + cos(2 pi 3 k / n1) along the first dimension, constant along
   the others; its spectrum is known in closed form.  For a backward job
   the input is that spectrum, whose transform is the cosine again. */
n1 = ml_rdims(2);
ntot = 1;
for (i = 2; i <= numberof(ml_rdims); ++i) ntot *= ml_rdims(i);
rest = ntot / n1;
backward = (ml_job == 1 || ml_job == 2);
if (!backward) {
  x = array(1.0, ml_rdims);
  x += cos((2.0*pi*3.0/n1)*indgen(0:n1-1));
  if (!ml_real) x = complex(x);
} else {
  zd = ml_rdims;
  if (ml_real) zd(2) = n1/2 + 1;
  x = array(0.0i, zd);
  x(1, 1) = ntot;
  x(4, 1) = 0.5*ntot;
  if (!ml_real) x(n1 - 2, 1) = 0.5*ntot;
}
op = morv_new(real=ml_real, align=ml_align, planning=ml_planning, dims=ml_rdims);
/* Samples of the input, to find it unchanged after a failed call: near
   the memory limit nothing as large as the input can be made. */
dims0 = dimsof(x);
sample0 = x(1:9);
stride0 = x(::101);

f = create(ml_out);
if (ml_mode == "measure") {
  write, f, format="%d\n", ml_vmsize();
  close, f;
  quit;
}

func ml_call(void)
{
  extern x, y;
  if (catch(-1)) return catch_message;
  if (ml_form == 1) op, x, ml_job;
  else if (ml_form == 2) y = op(x + 0, ml_job);
  else y = op(x, ml_job);
  return "";
}

func ml_check(y)
/* the result at sampled frequencies (backward: positions) against the
   closed form, and a strided sample in which at most the three peaks of
   the spectrum may be large */
{
  if (catch(-1)) return 0;
  s = (ml_job >= 2) ? 1.0/ntot : 1.0;
  tol = 1e-6*ntot*s;
  if (backward) {
    k = indgen(0:8);
    want = s*ntot*(1.0 + cos((2.0*pi*3.0/n1)*k));
    return max(abs(double(y(1:9)) - want)) < tol &&
      abs(y(0) - s*ntot*(1.0 + cos(2.0*pi*3.0*(n1 - 1)/n1))) < tol;
  }
  want = array(0.0, 9);
  want(1) = s*ntot;
  want(4) = 0.5*s*ntot;
  ok = max(abs(y(1:9) - want)) < tol;
  if (!ml_real) ok = ok && abs(y(n1 - 2) - 0.5*s*ntot) < tol && abs(y(n1)) < tol;
  big = abs(y(::7919)) > tol;
  return ok && big(1) && sum(big) <= 3;
}

func ml_fill(void)
{
  extern ml_blocks;
  for (;;) {
    if (catch(-1)) return;
    save, ml_blocks, string(0), array(char, 2^20);
  }
}
if (strpart(ml_mode, 1:6) == "refill") {
  first = ml_call();
  if (first != "") {
    write, f, format="setup 0 0 0 %s\n", first;
    close, f;
    quit;
  }
  y = [];
  /* the subroutine form left the transform in x: the samples follow it,
     and the closed-form check no longer applies */
  sample0 = x(1:9);
  stride0 = x(::101);
  ml_blocks = save();
  ml_fill;
  k = long(tonum(strpart(ml_mode, 7:))) + 1;   /* one more for this code */
  ml_blocks = ml_blocks(1:max(ml_blocks(*) - k, 1));
  ml_nocheck = 1;
}

if (strpart(ml_mode, 1:6) == "budget") {
  /* the first call in the function form, so that x keeps the input */
  form = ml_form;
  ml_form = 0;
  first = ml_call();
  ml_form = form;
  if (first != "") {
    write, f, format="setup 0 0 0 %s\n", first;
    close, f;
    quit;
  }
  y = [];
  ballast = ml_limit() - ml_vmsize("VmSize:") - long(tonum(strpart(ml_mode, 7:)));
  if (ballast > 0) ballast = array(char, 1024*ballast);
}

n0 = op.nevals;
msg = ml_call();
ballast = [];   /* room for the checks below */
if (msg == "") {
  /* the result without a copy, and the input freed, for the checks */
  if (ml_form == 1) eq_nocopy, r, x;
  else eq_nocopy, r, y;
  x = y = [];
  write, f, format="ok %d 1 %d -\n", op.nevals - n0,
    (is_void(ml_nocheck) ? ml_check(r) : 1);
} else {
  intact = (typeof(x) == typeof(sample0)) && allof(dimsof(x) == dims0) &&
    allof(x(1:9) == sample0) && allof(x(::101) == stride0);
  write, f, format="error %d %d 0 %s\n", op.nevals - n0, intact, msg;
}
close, f;
quit;
