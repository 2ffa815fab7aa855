/*
 * threads.cpp --
 *
 * FFTW's thread support (built with MORV_THREADS).
 *
 * FFTW hands each parallel loop of a threaded plan to the callback set by
 * fftw_threads_set_callback, or, with none set, to its own pool of
 * workers.  Two dangers come with threads in the interpreter:
 *
 * - Floating-point traps.  Yorick unmasks the invalid, overflow and
 *   divide-by-zero exceptions, and a thread inherits the floating-point
 *   environment of the thread that creates it.  A trap in a worker would
 *   run Yorick's SIGFPE handler, which long-jumps to the interpreter, on
 *   the wrong thread.
 *
 * - Interrupts.  Yorick's alarm handler may long-jump out of running
 *   compiled code.  Out of a parallel loop that would leave workers
 *   computing on the caller's arrays and a pool's lock held.
 *
 * Executions of 2^17 elements and more run on FFTW's own pool, measured
 * faster than the pool here for large transforms (2048x2048 in place on
 * 4 threads: about 3 times the one-thread speed against 2.3); smaller
 * ones on the pool here, whose spinning workers start a loop sooner
 * (64x64 on 4 threads: 27 us against 120).  Around each of the former,
 * the interpreter's thread blocks every signal and masks every exception
 * (threads_execute_begin/end); FFTW creates its workers lazily, inside
 * an execution, so they inherit both for good.
 *
 * Planning runs its loops on the pool here, because a long planning must
 * stay interruptible: each loop blocks the asynchronous signals on the
 * interpreter's thread only while it runs (one that arrives meanwhile is
 * delivered when the loop is over), and the workers here mask every
 * exception themselves and are created with every signal blocked, so no
 * handler of the interpreter ever runs on them.  A child process made by
 * fork, where FFTW's workers are gone, runs every loop on this pool.
 *
 * Only the interpreter's thread plans and executes transforms, so one
 * loop runs at a time; a nested or concurrent call runs its jobs on the
 * calling thread.  Nothing here has a destructor, and no function in this
 * file raises an interpreter error.
 */

#include "threads.h"

#include <unistd.h>

int threads_limit()
{
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  long limit = 4*(cores > 0 ? cores : 1);
  return static_cast<int>(limit < 64 ? 64 : (limit > 4096 ? 4096 : limit));
}

#ifndef MORV_THREADS

int threads_available() { return 0; }
void threads_plan_begin(int) {}
void threads_plan_end() {}
void threads_execute_begin(int, long, threads_execution *e) { e->active = 0; }
void threads_execute_end(threads_execution *) {}
void threads_split(int, long n, size_t, threads_split_body *body, void *ctx)
{
  body(0, n, ctx);
}

#else /* MORV_THREADS */

#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstddef>
#include <fftw3.h>
#include <pthread.h>

/* At most this many workers; a loop with more jobs than threads has its
   jobs taken in turn by whichever thread is free. */
#define MORV_MAX_WORKERS 63

typedef void *(*job_function)(char *);

static pthread_mutex_t pool_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t pool_wake = PTHREAD_COND_INITIALIZER;  /* workers */
static pthread_cond_t pool_done = PTHREAD_COND_INITIALIZER;  /* caller */
static pthread_t workers[MORV_MAX_WORKERS];
static int nworkers = 0;
static int stopping = 0;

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

static thread_local int on_worker = 0;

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

/* Signals that the interpreter's thread holds back during a loop: all but
   those raised synchronously by a faulting instruction. */
static void async_signals(sigset_t *set)
{
  sigfillset(set);
  sigdelset(set, SIGSEGV);
  sigdelset(set, SIGBUS);
  sigdelset(set, SIGFPE);
  sigdelset(set, SIGILL);
  sigdelset(set, SIGTRAP);
  sigdelset(set, SIGABRT);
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

/* ARG: the loop count when the worker was created; a loop begun after
   that is work for it, even one begun before it first takes the lock. */
static void *worker_main(void *arg)
{
  /* Every exception masked, every sticky flag clear: NaN and Inf
     propagate into the results, as on the interpreter's thread during a
     transform. */
  fenv_t inherited;
  feholdexcept(&inherited);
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
      while (generation == seen && !stopping) {
        pthread_cond_wait(&pool_wake, &pool_lock);
      }
    }
    if (stopping) break;
    seen = generation;
    run_jobs();
  }
  pthread_mutex_unlock(&pool_lock);
  return nullptr;
}

/* Called with pool_lock held and every signal blocked, which the new
   workers inherit.  A worker that cannot be
   created leaves its jobs to the others. */
static void add_workers(int wanted)
{
  if (wanted > MORV_MAX_WORKERS) wanted = MORV_MAX_WORKERS;
  while (nworkers < wanted) {
    void *start = reinterpret_cast<void *>(generation);
    if (pthread_create(&workers[nworkers], nullptr, &worker_main, start) != 0) {
      break;
    }
    ++nworkers;
  }
}

void threads_parallel_loop(void *(*work)(char *), char *jobdata,
                           size_t elsize, int njobs, void *)
{
  if (njobs <= 0) return;
  if (njobs == 1 || on_worker) {
    for (int j = 0; j < njobs; ++j) {
      work(jobdata + static_cast<size_t>(j)*elsize);
    }
    return;
  }

  sigset_t async, saved;
  async_signals(&async);
  pthread_sigmask(SIG_BLOCK, &async, &saved);
  pthread_mutex_lock(&pool_lock);
  if (loop_active) {
    /* Not expected (one interpreter thread), but never share the pool. */
    pthread_mutex_unlock(&pool_lock);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    for (int j = 0; j < njobs; ++j) {
      work(jobdata + static_cast<size_t>(j)*elsize);
    }
    return;
  }
  if (nworkers < njobs - 1 && nworkers < MORV_MAX_WORKERS) {
    sigset_t all, current;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &current);
    add_workers(njobs - 1);
    pthread_sigmask(SIG_SETMASK, &current, nullptr);
  }

  loop_active = 1;
  loop_work = work;
  loop_data = jobdata;
  loop_elsize = elsize;
  loop_jobs = njobs;
  loop_next = 0;
  loop_pending = njobs;
  ++generation;
  published.store(generation);
  int helpers = njobs - 1 < nworkers ? njobs - 1 : nworkers;
  for (int i = 0; i < helpers; ++i) pthread_cond_signal(&pool_wake);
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
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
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
  pthread_mutex_unlock(&pool_lock);
  for (int i = 0; i < count; ++i) pthread_join(workers[i], nullptr);
  pthread_mutex_lock(&pool_lock);
  nworkers = 0;
  pthread_mutex_unlock(&pool_lock);
}

/* 0 in a child process made by fork, which has none of FFTW's workers
   although FFTW still counts them: the child runs every loop on the
   package's pool. */
static int fftw_pool_usable = 1;

/* A child process made by fork has none of the workers. */
static void forget_workers()
{
  fftw_pool_usable = 0;
  pthread_mutex_init(&pool_lock, nullptr);
  pthread_cond_init(&pool_wake, nullptr);
  pthread_cond_init(&pool_done, nullptr);
  nworkers = 0;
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
  if (fftw_init_threads()) {
    fftw_threads_set_callback(&threads_parallel_loop, nullptr);
    pthread_atfork(nullptr, nullptr, &forget_workers);
    thread_state = 1;
  } else {
    thread_state = -1;
  }
}

int threads_available() { return 1; }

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

void threads_execute_begin(int nthreads, long elements, threads_execution *e)
{
  e->active = 0;
  if (thread_state <= 0 || nthreads <= 1 || !fftw_pool_usable ||
      elements < threads_fftw_pool_min) {
    return;
  }
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &e->saved);
  feholdexcept(&e->env);
  fftw_threads_set_callback(nullptr, nullptr);
  e->active = 1;
}

void threads_execute_end(threads_execution *e)
{
  if (!e->active) return;
  fftw_threads_set_callback(&threads_parallel_loop, nullptr);
  fesetenv(&e->env);
  pthread_sigmask(SIG_SETMASK, &e->saved, nullptr);
  e->active = 0;
}

#endif /* MORV_THREADS */
