/*
 * threads.cpp --
 *
 * FFTW's thread support.
 *
 * FFTW hands each parallel loop of a threaded plan to the callback set by
 * fftw_threads_set_callback, here threads_parallel_loop, which runs it on
 * the package's pool of workers, for planning and execution alike.
 * FFTW's own pool is never used: it ignores a failure of pthread_create
 * and then waits forever for the worker it could not start.  Here a
 * worker that cannot be started leaves its jobs to the threads there
 * are, and threads_ready, called before planning and executing, reports
 * the failure so that the interpreter raises an error instead.  The two
 * pools were measured alike on large transforms (see the notes of
 * bench/threads/REPORT.md).
 *
 * Two more dangers come with threads in the interpreter:
 *
 * - Floating-point traps.  Yorick unmasks the invalid, overflow and
 *   divide-by-zero exceptions, and a thread inherits the floating-point
 *   environment of the thread that creates it.  A trap in a worker would
 *   run Yorick's SIGFPE handler, which long-jumps to the interpreter, on
 *   the wrong thread.  The workers mask every exception themselves.
 *
 * - Interrupts.  Yorick's alarm handler may long-jump out of running
 *   compiled code.  Out of a parallel loop that would leave workers
 *   computing on the caller's arrays and the pool's lock held.  Each loop
 *   blocks the asynchronous signals on the interpreter's thread only
 *   while it runs (one that arrives meanwhile is delivered when the loop
 *   is over), so that a long planning stays interruptible between loops;
 *   the workers are created with every signal blocked, so no handler of
 *   the interpreter ever runs on them.  A transform that must not be cut
 *   off holds the alarm for its whole length.  The masks are the guard's
   (guard.h).
 *
 * What the pool keeps: the workers that ran a loop, or were asked for by
 * threads_ready, within the last threads_idle_seconds; an idle worker
 * exits then, and the next loop that needs it starts one again.  At most
 * threads_limit() - 1 workers exist.  A child process made by fork has
 * none, and starts its own.
 *
 * Only the interpreter's thread plans and executes transforms, so one
 * loop runs at a time; a nested or concurrent call runs its jobs on the
 * calling thread.  Nothing here has a destructor, and no function in this
 * file raises an interpreter error.
 */

#include "threads.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <fftw3.h>
#include <pthread.h>
#include <unistd.h>

#include "guard.h"

/* Read once: sysconf reads a file of the system for it. */
int threads_limit()
{
  static const int limit = [] {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    long n = 4*(cores > 0 ? cores : 1);
    return static_cast<int>(n < 64 ? 64 : (n > 4096 ? 4096 : n));
  }();
  return limit;
}


/* Room for the most workers threads_limit() can ask for. */
#define MORV_MAX_WORKERS 4095

typedef void *(*job_function)(char *);

static pthread_mutex_t pool_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t pool_wake = PTHREAD_COND_INITIALIZER;  /* workers */
static pthread_cond_t pool_done = PTHREAD_COND_INITIALIZER;  /* caller */
static int wake_monotonic = 0;   /* pool_wake's clock: 1 monotonic, 0 real */

/* The live workers are workers[0] to workers[nworkers - 1]; one that
   exits takes itself out.  The last one to exit is kept in `retired'
   until the next one to exit, or the unloading, joins it, so that every
   thread is joined and at most one finished thread keeps its stack. */
static pthread_t workers[MORV_MAX_WORKERS];
static std::atomic<int> nworkers{0};   /* written under pool_lock */
static pthread_t retired;
static int have_retired = 0;
static int stopping = 0;
/* Idle workers beyond this many exit now (see threads_ready). */
static int keep_workers = MORV_MAX_WORKERS;
static pthread_cond_t pool_shrunk = PTHREAD_COND_INITIALIZER;  /* caller */

/* The loop in progress, written under pool_lock.  generation counts the
   loops begun; published and loop_pending may also be read without the
   lock, by a thread that spins before it sleeps. */
static unsigned long generation = 0;
static std::atomic<unsigned long> published{0};
static job_function loop_work = nullptr;
static char *loop_data = nullptr;
static size_t loop_elsize = 0;
static int loop_jobs = 0;      /* jobs in the loop */
static int loop_next = 0;      /* first job not yet taken */
static std::atomic<int> loop_pending{0};   /* jobs not yet finished */
static int loop_active = 0;

/* When the pool was last asked for workers (a loop begun, or
   threads_ready), in nanoseconds of pool_wake's clock. */
static std::atomic<long long> last_use{0};

/* In the static TLS block: a dlopened library's other thread-locals are
   allocated with malloc on a thread's first use, and a worker's first
   malloc makes it a 64 MB arena of address space that outlives it. */
static thread_local int on_worker __attribute__((tls_model("initial-exec"))) = 0;

/* A thread that waits spins this many rounds before it sleeps: a
   transform runs several loops in a row, and a sleeping worker takes
   tens of microseconds to wake. */
static const int spin_rounds = 4000;

static inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

static long long wake_clock_ns()
{
  timespec t;
  clock_gettime(wake_monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &t);
  return 1000000000LL*t.tv_sec + t.tv_nsec;
}

/* pool_wake waits on the monotonic clock where it can, so that a change
   of the system's time neither keeps idle workers nor ends busy ones. */
static void init_pool_sync()
{
  pthread_mutex_init(&pool_lock, nullptr);
  pthread_cond_init(&pool_done, nullptr);
  pthread_cond_init(&pool_shrunk, nullptr);
  keep_workers = MORV_MAX_WORKERS;
  pthread_condattr_t attr;
  wake_monotonic = 0;
  if (pthread_condattr_init(&attr) == 0) {
    if (pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
        pthread_cond_init(&pool_wake, &attr) == 0) {
      wake_monotonic = 1;
    }
    pthread_condattr_destroy(&attr);
  }
  if (!wake_monotonic) pthread_cond_init(&pool_wake, nullptr);
  last_use = wake_clock_ns();
}

/* Takes and runs jobs of the current loop until none is left; called and
   returns with pool_lock held. */
static void run_jobs()
{
  while (loop_next < loop_jobs) {
    int j = loop_next++;
    job_function work = loop_work;
    char *item = loop_data + static_cast<size_t>(j)*loop_elsize;
    pthread_mutex_unlock(&pool_lock);
    work(item);
    pthread_mutex_lock(&pool_lock);
    if (--loop_pending == 0) pthread_cond_signal(&pool_done);
  }
}

/* Sleeps until a loop begins, the pool stops or the worker has been idle
   threads_idle_seconds (counted from the pool's last use) or is one too
   many; returns 0 in those last cases.  Called and returns with
   pool_lock held. */
static int wait_for_loop(unsigned long seen)
{
  while (generation == seen && !stopping) {
    if (nworkers > keep_workers) return 0;
    long long end = last_use.load() + 1000000000LL*threads_idle_seconds;
    if (wake_clock_ns() >= end) return 0;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(end/1000000000LL);
    deadline.tv_nsec = static_cast<long>(end%1000000000LL);
    pthread_cond_timedwait(&pool_wake, &pool_lock, &deadline);
  }
  return 1;
}

/* ARG: the loop count when the worker was created; a loop begun after
   that is work for it, even one begun before it first takes the lock. */
static void *worker_main(void *arg)
{
  /* Every exception masked, every sticky flag clear: NaN and Inf
     propagate into the results, as on the interpreter's thread during a
     transform. */
  morv::guard_worker_start();
  on_worker = 1;
  unsigned long seen = reinterpret_cast<unsigned long>(arg);
  pthread_mutex_lock(&pool_lock);
  for (;;) {
    if (generation == seen && !stopping) {
      pthread_mutex_unlock(&pool_lock);
      for (int k = 0; k < spin_rounds && published.load() == seen; ++k) {
        spin_pause();
      }
      pthread_mutex_lock(&pool_lock);
      if (!wait_for_loop(seen)) break;
    }
    if (stopping) {
      /* The unloading joins the live workers. */
      pthread_mutex_unlock(&pool_lock);
      return nullptr;
    }
    seen = generation;
    run_jobs();
  }
  /* Idle: out of the live list, into `retired'; the one retired before
     is joined here. */
  pthread_t self = pthread_self();
  for (int i = 0; i < nworkers; ++i) {
    if (pthread_equal(workers[i], self)) {
      workers[i] = workers[--nworkers];
      break;
    }
  }
  pthread_t previous = retired;
  int join_previous = have_retired;
  retired = self;
  have_retired = 1;
  if (nworkers <= keep_workers) pthread_cond_signal(&pool_shrunk);
  pthread_mutex_unlock(&pool_lock);
  if (join_previous) pthread_join(previous, nullptr);
  return nullptr;
}

/* Starts workers until there are WANTED; returns 0 if one could not be
   started.  Called with pool_lock held and
   every signal blocked, which the new workers inherit. */
static int add_workers(int wanted)
{
  while (nworkers < wanted) {
    void *start = reinterpret_cast<void *>(generation);
    if (pthread_create(&workers[nworkers], nullptr, &worker_main, start) != 0) {
      return 0;
    }
    ++nworkers;
  }
  return 1;
}

/* The workers for a loop of NJOBS: NJOBS - 1, at most
   threads_limit() - 1. */
static int workers_for(int njobs)
{
  int most = threads_limit() - 1;
  if (most > MORV_MAX_WORKERS) most = MORV_MAX_WORKERS;
  return njobs - 1 < most ? njobs - 1 : most;
}

/* Under pool_lock, with the caller's signals as they are: starts the
   workers missing for a loop of NJOBS, with every signal blocked. */
static int ensure_workers(int njobs)
{
  last_use = wake_clock_ns();
  int wanted = workers_for(njobs);
  if (nworkers >= wanted) return 1;
  sigset_t current;
  morv::guard_block_all(&current);
  int ok = add_workers(wanted);
  morv::guard_restore_signals(&current);
  return ok;
}

static void run_here(job_function work, char *jobdata, size_t elsize,
                     int njobs)
{
  for (int j = 0; j < njobs; ++j) {
    work(jobdata + static_cast<size_t>(j)*elsize);
  }
}

void threads_parallel_loop(void *(*work)(char *), char *jobdata,
                           size_t elsize, int njobs, void *)
{
  if (njobs <= 0) return;
  if (njobs == 1 || on_worker) {
    run_here(work, jobdata, elsize, njobs);
    return;
  }

  sigset_t saved;
  morv::guard_block_async(&saved);
  pthread_mutex_lock(&pool_lock);
  if (loop_active) {
    /* Not expected (one interpreter thread), but never share the pool. */
    pthread_mutex_unlock(&pool_lock);
    morv::guard_restore_signals(&saved);
    run_here(work, jobdata, elsize, njobs);
    return;
  }
  /* Workers that exited idle since threads_ready are started again; if
     one cannot be, the threads there are share its jobs. */
  ensure_workers(njobs);

  loop_active = 1;
  loop_work = work;
  loop_data = jobdata;
  loop_elsize = elsize;
  loop_jobs = njobs;
  loop_next = 0;
  loop_pending = njobs;
  ++generation;
  published.store(generation);
  int helpers = njobs - 1 < nworkers ? njobs - 1 : nworkers.load();
  for (int i = 0; i < helpers; ++i) pthread_cond_signal(&pool_wake);
  /* The caller takes jobs too, so the loop ends even with no worker:
     only the jobs a worker has taken are waited for. */
  run_jobs();
  if (loop_pending.load() > 0) {
    pthread_mutex_unlock(&pool_lock);
    for (int k = 0; k < spin_rounds && loop_pending.load() > 0; ++k) {
      spin_pause();
    }
    pthread_mutex_lock(&pool_lock);
    while (loop_pending.load() > 0) {
      pthread_cond_wait(&pool_done, &pool_lock);
    }
  }
  loop_active = 0;
  pthread_mutex_unlock(&pool_lock);
  morv::guard_restore_signals(&saved);
}

/* The workers are stopped and joined when the library is unloaded or the
   process exits, so that none outlives the code it runs. */
__attribute__((destructor)) static void stop_workers()
{
  pthread_mutex_lock(&pool_lock);
  stopping = 1;
  published.store(++generation);
  pthread_cond_broadcast(&pool_wake);
  int count = nworkers;
  pthread_t live[MORV_MAX_WORKERS];
  for (int i = 0; i < count; ++i) live[i] = workers[i];
  pthread_mutex_unlock(&pool_lock);
  for (int i = 0; i < count; ++i) pthread_join(live[i], nullptr);
  /* No worker is left to retire another: the last one retired is the
     only one not joined. */
  pthread_mutex_lock(&pool_lock);
  nworkers = 0;
  int join_retired = have_retired;
  have_retired = 0;
  pthread_mutex_unlock(&pool_lock);
  if (join_retired) pthread_join(retired, nullptr);
}

/* A child process made by fork has none of the workers, and none retired
   to join. */
static void forget_workers()
{
  init_pool_sync();
  nworkers = 0;
  have_retired = 0;
  loop_active = 0;
}

/* 1 once FFTW's thread support is set up, -1 if that failed (plans are
   then made for one thread). */
static int thread_state = 0;

/* Set up when the library is loaded, before any planning and before any
   wisdom is read: wisdom saved by this build names FFTW's thread
   solvers, which FFTW knows only once its thread support is set up.  No
   thread is created here. */
__attribute__((constructor)) static void start_threads()
{
  init_pool_sync();
  if (fftw_init_threads()) {
    fftw_threads_set_callback(&threads_parallel_loop, nullptr);
    pthread_atfork(nullptr, nullptr, &forget_workers);
    thread_state = 1;
  } else {
    thread_state = -1;
  }
}

int threads_available() { return 1; }

/* After a failed start, under pool_lock and outside any loop: every
   worker, idle, exits, and all are joined, so that their stacks are given
   back before the caller goes on (a start fails when memory is short). */
static void stop_idle_workers()
{
  keep_workers = 0;
  pthread_cond_broadcast(&pool_wake);
  while (nworkers > 0) pthread_cond_wait(&pool_shrunk, &pool_lock);
  keep_workers = MORV_MAX_WORKERS;
  /* The last one to exit joined the one before it, and so on. */
  if (have_retired) {
    pthread_t last = retired;
    have_retired = 0;
    pthread_mutex_unlock(&pool_lock);
    pthread_join(last, nullptr);
    pthread_mutex_lock(&pool_lock);
  }
}

int threads_ready(int nthreads)
{
  if (thread_state <= 0 || nthreads <= 1 || on_worker) return 1;
  /* Most calls find their workers there: no lock, no system call.  A
     worker that exits meanwhile is started again by the loop. */
  last_use = wake_clock_ns();
  if (nworkers.load() >= workers_for(nthreads)) return 1;
  /* No handler of the interpreter may jump out while the lock is held. */
  sigset_t saved;
  morv::guard_block_async(&saved);
  pthread_mutex_lock(&pool_lock);
  int ok = loop_active ? 1 : ensure_workers(nthreads);
  if (!ok) stop_idle_workers();
  pthread_mutex_unlock(&pool_lock);
  morv::guard_restore_signals(&saved);
  return ok;
}

void threads_plan_begin(int nthreads)
{
  if (thread_state > 0) fftw_plan_with_nthreads(nthreads);
}

void threads_plan_end()
{
  if (thread_state > 0) fftw_plan_with_nthreads(1);
}

struct split_job {
  threads_split_body *body;
  void *ctx;
  long first, last;
};

static void *run_split_job(char *item)
{
  split_job *job = reinterpret_cast<split_job *>(item);
  job->body(job->first, job->last, job->ctx);
  return nullptr;
}

void threads_split(int nthreads, long n, size_t bytes,
                   threads_split_body *body, void *ctx)
{
  const int most = 64;
  int k = nthreads < most ? nthreads : most;
  if (thread_state <= 0 || k <= 1 || bytes < threads_split_min_bytes ||
      n < k) {
    body(0, n, ctx);
    return;
  }
  /* Slice j starts at j*(n/k) plus one for each earlier slice that takes
     one of the n%k items left over. */
  split_job jobs[most];
  long base = n/k, extra = n%k, first = 0;
  for (int j = 0; j < k; ++j) {
    long last = first + base + (j < extra ? 1 : 0);
    jobs[j] = split_job{body, ctx, first, last};
    first = last;
  }
  threads_parallel_loop(&run_split_job, reinterpret_cast<char *>(jobs),
                        sizeof(split_job), k, nullptr);
}

