/*
 * The worker pool that runs FFTW's parallel loops in the threaded build:
 * every job runs once, on several threads; workers never trap on
 * floating-point exceptions whatever the creating thread unmasked; an
 * asynchronous signal waits until the loop is over and reaches only the
 * calling thread, whose handler may long-jump away as Yorick's does,
 * after which the pool still works; large threaded executions run on
 * this pool too; idle workers exit; a fork child starts its own; a thread
 * that cannot be started is reported, never waited for.  Each test runs
 * in its own process (ctest runs the discovered tests one by one), so the
 * pool is created by the test that uses it first.
 */

#include <atomic>
#include <cfenv>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "threads.h"

namespace {

/* Each job writes its own record only. */
struct job_record {
  int runs = 0;
  pthread_t thread{};
};

void *record_job(char *item)
{
  job_record *r = reinterpret_cast<job_record *>(item);
  r->thread = pthread_self();
  ++r->runs;
  /* Long enough that the other threads take their share. */
  volatile double s = 0.0;
  for (int k = 0; k < 200000; ++k) s = s + 1e-9*k;
  return nullptr;
}

void run_records(std::vector<job_record> &jobs)
{
  threads_parallel_loop(&record_job, reinterpret_cast<char *>(jobs.data()),
                        sizeof(job_record), static_cast<int>(jobs.size()),
                        nullptr);
}

/* For the loops that must be shared: the calling thread's first job
   waits, one or two seconds at most, for a worker to take one, so that a
   caller running ahead of workers that a loaded machine wakes late
   cannot do every job alone (it takes the next job only after this one:
   one is left for a worker). */
pthread_t spreading_caller;
std::atomic<int> jobs_off_caller{0};
int caller_waited = 0;   /* the calling thread's only */

void *spread_job(char *item)
{
  record_job(item);
  if (!pthread_equal(pthread_self(), spreading_caller)) {
    ++jobs_off_caller;
  } else if (!caller_waited) {
    caller_waited = 1;
    timespec t0, t;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    do {
      usleep(20);
      clock_gettime(CLOCK_MONOTONIC, &t);
    } while (jobs_off_caller.load() == 0 && t.tv_sec - t0.tv_sec < 2);
  }
  return nullptr;
}

/* A loop of at least two jobs, with workers to take them. */
void run_spread(std::vector<job_record> &jobs)
{
  spreading_caller = pthread_self();
  jobs_off_caller = 0;
  caller_waited = 0;
  threads_parallel_loop(&spread_job, reinterpret_cast<char *>(jobs.data()),
                        sizeof(job_record), static_cast<int>(jobs.size()),
                        nullptr);
}

}  // namespace

TEST(Pool, EveryJobRunsOnceOnSeveralThreads)
{
  const int counts[] = {1, 2, 3, 8, 64, 65, 200};
  for (int n : counts) {
    for (int round = 0; round < 3; ++round) {
      std::vector<job_record> jobs(n);
      if (n >= 2) run_spread(jobs);
      else run_records(jobs);
      int distinct = 0;
      for (int j = 0; j < n; ++j) {
        EXPECT_EQ(jobs[j].runs, 1) << "job " << j << " of " << n;
        bool seen = false;
        for (int i = 0; i < j; ++i) {
          if (pthread_equal(jobs[i].thread, jobs[j].thread)) seen = true;
        }
        if (!seen) ++distinct;
      }
      if (n >= 2) {
        EXPECT_GE(distinct, 2) << n << " jobs all ran on one thread";
      }
    }
  }
}

namespace {

struct fp_record {
  int on_caller;
  int enabled;            /* exceptions that trap, seen by the job */
  double result;
};
pthread_t caller_thread;
std::atomic<int> worker_jobs{0};

/* The caller waits, at most a few seconds, for a worker to take a job, so
   that a loop is never done by the caller alone before any worker wakes. */
void wait_for_a_worker()
{
  for (int k = 0; k < 500000 && worker_jobs.load() == 0; ++k) usleep(10);
}

void *fp_job(char *item)
{
  fp_record *r = reinterpret_cast<fp_record *>(item);
  r->on_caller = pthread_equal(pthread_self(), caller_thread);
  r->enabled = fegetexcept();
  if (r->on_caller) {
    wait_for_a_worker();
  } else {
    ++worker_jobs;
    /* Overflow and an invalid operation: a trap here would kill the
       test with SIGFPE. */
    volatile double big = 1e308;
    volatile double inf = big*10.0;
    r->result = inf - inf;
  }
  volatile double s = 0.0;
  for (int k = 0; k < 200000; ++k) s = s + 1e-9*k;
  return nullptr;
}

}  // namespace

TEST(Pool, WorkersMaskExceptionsTheCreatorUnmasked)
{
  caller_thread = pthread_self();
  const int traps = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;
  feenableexcept(traps);
  std::vector<fp_record> jobs(32);
  threads_parallel_loop(&fp_job, reinterpret_cast<char *>(jobs.data()),
                        sizeof(fp_record), 32, nullptr);
  EXPECT_EQ(fegetexcept(), traps) << "the caller's traps were changed";
  fedisableexcept(traps);
  int on_workers = 0;
  for (const fp_record &r : jobs) {
    if (r.on_caller) {
      EXPECT_EQ(r.enabled, traps);
    } else {
      ++on_workers;
      EXPECT_EQ(r.enabled, 0) << "a worker runs with traps enabled";
      EXPECT_NE(r.result, r.result) << "Inf - Inf is NaN";
    }
  }
  EXPECT_GT(on_workers, 0);
}

namespace {

std::atomic<int> finished{0};
std::atomic<int> signalled_early{0};
std::atomic<int> signalled_on_worker{0};
std::atomic<int> handled{0};
sigjmp_buf jump_back;

void alarm_handler(int)
{
  if (finished.load() < 16) ++signalled_early;
  if (!pthread_equal(pthread_self(), caller_thread)) ++signalled_on_worker;
  ++handled;
  siglongjmp(jump_back, 1);
}

void *signalling_job(char *item)
{
  int j = *reinterpret_cast<int *>(item);
  /* Process-directed: any thread that does not block it may take it. */
  if (j == 3 || j == 11) kill(getpid(), SIGALRM);
  volatile double s = 0.0;
  for (int k = 0; k < 400000; ++k) s = s + 1e-9*k;
  ++finished;
  return nullptr;
}

}  // namespace

TEST(Pool, SignalsWaitForTheLoopAndReachOnlyTheCaller)
{
  caller_thread = pthread_self();
  struct sigaction action {};
  action.sa_handler = &alarm_handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
  int index[16];
  for (int j = 0; j < 16; ++j) index[j] = j;
  for (int round = 0; round < 4; ++round) {
    finished = 0;
    if (sigsetjmp(jump_back, 1) == 0) {
      threads_parallel_loop(&signalling_job, reinterpret_cast<char *>(index),
                            sizeof(int), 16, nullptr);
      /* Reached only if no signal came, which would be a fault too. */
      ADD_FAILURE() << "no signal was delivered after the loop";
    }
    /* The handler jumped here, out of the loop's exit: every job had
       finished, and the pool must take the next loop. */
    EXPECT_EQ(finished.load(), 16);
  }
  EXPECT_EQ(signalled_early.load(), 0) << "a handler ran during a loop";
  EXPECT_EQ(signalled_on_worker.load(), 0) << "a handler ran on a worker";
  EXPECT_GE(handled.load(), 4);
  std::vector<job_record> jobs(40);
  run_records(jobs);
  for (const job_record &r : jobs) EXPECT_EQ(r.runs, 1);
}

namespace {

void *nesting_job(char *item)
{
  std::vector<job_record> *inner = reinterpret_cast<std::vector<job_record> *>(item);
  run_records(*inner);
  return nullptr;
}

}  // namespace

TEST(Pool, NestedLoopsRunOnTheCallingThread)
{
  std::vector<std::vector<job_record>> outer(6, std::vector<job_record>(5));
  threads_parallel_loop(&nesting_job, reinterpret_cast<char *>(outer.data()),
                        sizeof(outer[0]), 6, nullptr);
  for (const auto &inner : outer) {
    for (const job_record &r : inner) {
      EXPECT_EQ(r.runs, 1);
      EXPECT_TRUE(pthread_equal(r.thread, inner[0].thread))
        << "a nested loop was spread over threads";
    }
  }
}

namespace {

/* Threads of this process that are not exiting, from Linux's task list.
   A thread stays listed for a moment after pthread_join has returned
   (the kernel wakes the joiner before it takes the thread off the list),
   so a plain count made just after the pool joins its workers may see
   one more; such a thread has the kernel's PF_EXITING flag (0x4, the
   ninth field of its stat file) from the start of its exit on, and is not
   counted. */
int tasks()
{
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = std::string("/proc/self/task/") + e->d_name + "/stat";
      FILE *f = std::fopen(path.c_str(), "r");
      if (f == nullptr) continue;   /* gone meanwhile */
      char text[1024];
      size_t len = std::fread(text, 1, sizeof text - 1, f);
      std::fclose(f);
      text[len] = '\0';
      /* The command name, in parentheses, may hold spaces. */
      const char *rest = std::strrchr(text, ')');
      char state;
      int ppid, pgrp, session, tty, tpgid;
      unsigned flags;
      if (rest != nullptr &&
          std::sscanf(rest + 1, " %c %d %d %d %d %d %u", &state, &ppid, &pgrp,
                      &session, &tty, &tpgid, &flags) == 7 &&
          !(flags & 0x4u)) {
        ++n;
      }
    }
    closedir(d);
  }
  return n;
}

double seconds()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9*t.tv_nsec;
}

}  // namespace

/* A large threaded plan, its workers started by a thread whose traps are
   unmasked, executed as in the interpreter: sums of 1e308 overflow on
   every thread, and nothing traps (a trap would kill the test with
   SIGFPE).  Its loops run on the
   package's pool alone: no thread beyond the 3 workers of 4 threads. */
TEST(Execution, LargeOnesNeverTrapAndStayOnThePool)
{
  const int n0 = 512, n1 = 256;
  int before = tasks();
  const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
  fftw_complex *a = fftw_alloc_complex(n0*n1);
  /* The workers are started by a thread that traps. */
  feenableexcept(traps);
  ASSERT_EQ(threads_ready(4), 1);
  fedisableexcept(traps);
  threads_plan_begin(4);
  fftw_plan p = fftw_plan_dft_2d(n0, n1, a, a, FFTW_FORWARD, FFTW_ESTIMATE);
  threads_plan_end();
  ASSERT_NE(p, nullptr);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < n0*n1; ++i) {
      a[i][0] = 1e308;
      a[i][1] = (i % 3 == round) ? -1e308 : 1e308;
    }
    /* The caller holds its own traps, as the interpreter's thread does
       around a transform. */
    feenableexcept(traps);
    fenv_t held;
    feholdexcept(&held);
    fftw_execute(p);
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&held);
    EXPECT_EQ(fegetexcept(), traps);
    fedisableexcept(traps);
    EXPECT_FALSE(std::isfinite(a[0][0])) << "round " << round;
  }
  EXPECT_LE(tasks(), before + 3) << "threads beyond the pool's workers";
  fftw_destroy_plan(p);
  fftw_free(a);
}

/* Workers idle for threads_idle_seconds exit, those still asked for stay,
   and the next loop starts them again. */
TEST(Pool, IdleWorkersExit)
{
  int before = tasks();
  ASSERT_EQ(threads_ready(8), 1);
  EXPECT_EQ(tasks(), before + 7);
  std::vector<job_record> jobs(8);
  run_records(jobs);
  EXPECT_EQ(tasks(), before + 7);

  /* Asked for again before the delay is over: kept past it. */
  double start = seconds();
  while (seconds() - start < 0.6*threads_idle_seconds) usleep(10000);
  ASSERT_EQ(threads_ready(8), 1);
  double asked = seconds();
  while (seconds() - start < 1.2*threads_idle_seconds) usleep(10000);
  EXPECT_EQ(tasks(), before + 7) << "workers in use exited";

  /* Then left alone: gone within a little more than the delay, and not
     before it. */
  while (tasks() > before && seconds() - asked < threads_idle_seconds + 10) {
    usleep(20000);
  }
  EXPECT_EQ(tasks(), before) << "idle workers kept";
  EXPECT_GE(seconds() - asked, 0.9*threads_idle_seconds) << "exited too early";

  for (int round = 0; round < 3; ++round) {
    std::vector<job_record> again(40);
    run_spread(again);
    int off_caller = 0;
    for (const job_record &r : again) {
      EXPECT_EQ(r.runs, 1);
      if (!pthread_equal(r.thread, pthread_self())) ++off_caller;
    }
    EXPECT_GT(off_caller, 0) << "no worker started again";
  }
}

/* A fork child has none of the parent's workers: it starts its own, and
   a loop there completes on several threads. */
TEST(Pool, ForkChildStartsItsOwnWorkers)
{
  std::vector<job_record> jobs(16);
  run_records(jobs);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = (tasks() == 1) ? 0 : 1;
    if (threads_ready(4) != 1) status |= 2;
    std::vector<job_record> mine(16);
    run_spread(mine);
    int off_caller = 0;
    for (const job_record &r : mine) {
      if (r.runs != 1) status |= 4;
      if (!pthread_equal(r.thread, pthread_self())) ++off_caller;
    }
    if (off_caller == 0) status |= 8;
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
    << "1: parent's threads in the child, 2: no worker started, "
       "4: a job not run once, 8: all jobs on the caller";
}

/* Threads that cannot be started, their stacks beyond the address-space
   limit: threads_ready reports it at once and gives back the workers it
   started (their stacks are what is short), a loop of as many jobs runs
   each job once on the threads there are, without waiting for the
   missing ones, and once the limit is lifted the workers start. */
TEST(Pool, StartFailureIsReportedAndNeverWaits)
{
  const int wanted = 64;
  ASSERT_LE(wanted, threads_limit());
  /* Room for a few default stacks (8 MB or the stack limit) above what
     the process holds now. */
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  long vm_kb = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "VmSize: %ld", &vm_kb) == 1) break;
    }
    std::fclose(f);
  }
  ASSERT_GT(vm_kb, 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(vm_kb + 40*1024)*1024;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);

  int before = tasks();
  double start = seconds();
  int ready = threads_ready(wanted);
  int after_failure = tasks();
  std::vector<job_record> jobs(wanted);
  run_records(jobs);
  double elapsed = seconds() - start;
  int live = tasks();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

  EXPECT_EQ(ready, 0) << "all " << wanted << " threads started under the limit";
  EXPECT_EQ(after_failure, before) << "workers kept after a failed start";
  EXPECT_LT(live, wanted) << "threads under the limit";
  for (int j = 0; j < wanted; ++j) EXPECT_EQ(jobs[j].runs, 1) << "job " << j;
  EXPECT_LT(elapsed, 20.0) << "the loop waited for threads";
  EXPECT_EQ(threads_ready(wanted), 1) << "workers after the limit is lifted";
  EXPECT_EQ(tasks(), wanted);
}

namespace {

/* Each item counts its visits; each call records its range and thread. */
struct split_record {
  std::vector<std::atomic<int>> visits;
  std::atomic<int> calls{0};
  std::atomic<long> shortest{0}, longest{0};
  std::atomic<int> off_caller{0};
  pthread_t caller;
  explicit split_record(long n) : visits(n), caller(pthread_self()) {}
};

void record_split(long first, long last, void *ctx)
{
  split_record *r = static_cast<split_record *>(ctx);
  for (long k = first; k < last; ++k) ++r->visits[k];
  long len = last - first;
  if (r->calls++ == 0) {
    r->shortest = r->longest = len;
  } else {
    if (len < r->shortest) r->shortest = len;
    if (len > r->longest) r->longest = len;
  }
  if (!pthread_equal(pthread_self(), r->caller)) ++r->off_caller;
  volatile double s = 0.0;
  for (int k = 0; k < 200000; ++k) s = s + 1e-9*k;
}

}  // namespace

/* The copies around a transform: every item exactly once, in slices of
   lengths that differ by one at most, one per thread and at most 64; on
   the calling thread alone below the size, on one thread, or with fewer
   items than threads. */
TEST(Split, EveryItemOnceInNearlyEqualSlices)
{
  const size_t big = threads_split_min_bytes;
  struct split_case {
    int nthreads;
    long n;
    size_t bytes;
    int slices;       /* calls expected */
  } cases[] = {
    {3, 1000, big, 3}, {4, 1001, big, 4}, {8, 7, big, 1},
    {100, 1000, big, 64}, {2147483647, 640, big, 64},
    {4, 1000, big - 1, 1}, {1, 1000, big, 1}, {4, 0, big, 1},
  };
  for (const split_case &c : cases) {
    std::string what = "nthreads " + std::to_string(c.nthreads) + ", " +
                       std::to_string(c.n) + " items, " +
                       std::to_string(c.bytes) + " bytes";
    /* Whichever thread is free takes the next slice, so a worker still
       waking up may leave them all to the caller once: several rounds. */
    int rounds_off_caller = 0;
    for (int round = 0; round < 10; ++round) {
      split_record r(c.n);
      threads_split(c.nthreads, c.n, c.bytes, &record_split, &r);
      for (long k = 0; k < c.n; ++k) {
        ASSERT_EQ(r.visits[k].load(), 1) << what << ": item " << k;
      }
      EXPECT_EQ(r.calls.load(), c.slices) << what;
      EXPECT_LE(r.longest - r.shortest, 1) << what;
      if (r.off_caller.load() > 0) ++rounds_off_caller;
    }
    if (c.slices > 1) {
      EXPECT_GT(rounds_off_caller, 0) << what << ": always all on the caller";
    } else {
      EXPECT_EQ(rounds_off_caller, 0) << what << ": a worker ran it";
    }
  }
}
