/*
 * guard.cpp --
 *
 * The two brackets around FFTW, and the thread pool's masks (guard.h).
 */

#include "guard.h"

#include <atomic>
#include <cfenv>
#include <csignal>
#include <fftw3.h>
#include <pthread.h>
#if defined(__x86_64__) && defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {
/* Plannings left by the interpreter's long jump, counted just before it
   (a lock-free atomic: the handler may touch nothing else). */
std::atomic<long> interrupted_plannings{0};
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define MORV_READS_PC 1
#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <sys/time.h>
#include <ucontext.h>

#include <fftw3.h>

namespace {

/* The executable segments of FFTW's libraries: the core, and in the
   threaded build its threads library, whose solvers plan too. */
struct code_range {
  uintptr_t begin, end;
};
const int max_ranges = 4;
code_range fftw_code[max_ranges];
int fftw_ranges = 0;
int ranges_known = 0;   /* 1 found, -1 not found */

/* Microseconds before a deferred alarm fires again. */
const long retry_us = 1000;

/* Records the executable segment holding the address at DATA. */
int find_segment(struct dl_phdr_info *info, size_t, void *data)
{
  uintptr_t address = *static_cast<uintptr_t *>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    uintptr_t end = begin + ph.p_memsz;
    if (address >= begin && address < end) {
      if (fftw_ranges < max_ranges) fftw_code[fftw_ranges++] = {begin, end};
      return 1;
    }
  }
  return 0;
}

void add_code_of(const void *function)
{
  uintptr_t address = reinterpret_cast<uintptr_t>(function);
  dl_iterate_phdr(&find_segment, &address);
}

void find_fftw_code()
{
  if (ranges_known) return;
  add_code_of(reinterpret_cast<const void *>(&fftw_execute));
  add_code_of(reinterpret_cast<const void *>(&fftw_init_threads));
  ranges_known = fftw_ranges > 0 ? 1 : -1;
}

uintptr_t interrupted_at(void *context)
{
  const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#else
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#endif
}

int in_fftw(uintptr_t pc)
{
  for (int i = 0; i < fftw_ranges; ++i) {
    if (pc >= fftw_code[i].begin && pc < fftw_code[i].end) return 1;
  }
  return 0;
}

}  // namespace
#endif

#include <dlfcn.h>
#include <sys/time.h>

/* The interpreter's interrupt flag and jump (play.h), weak: the unit
   tests link this file without the interpreter. */
extern "C" {
extern volatile int p_signalling __attribute__((weak));
void p_abort(void) __attribute__((weak));
}
#ifndef PSIG_INT
#define PSIG_INT 2
#endif

namespace {

/* The alarm router.  The interpreter's alarm handler long-jumps to the
   interpreter's stack, so it must run on the interpreter's thread.  The
   kernel gives a process's alarm to any thread that does not block it:
   to the interpreter's thread while it takes signals, but to another
   thread while it holds the alarm back.  Threads of the package's own
   pool block every signal; the threads that an MPI library starts (its
   progress and transport threads, under mpy) do not, and a long jump on
   one of them crashes the process.  So the router, in place of the
   interpreter's handler, passes an alarm taken on any other thread on to
   the interpreter's thread (where it waits while that thread holds it),
   and on the interpreter's thread calls the interpreter's handler --
   during a planning only once FFTW's own code runs. */

pthread_t interpreter_thread;
volatile sig_atomic_t thread_known = 0;
struct sigaction interpreter_action;   /* what the router stands for */
volatile sig_atomic_t routed = 0;      /* the router is in place */
volatile sig_atomic_t planning_mode = 0;

void alarm_router(int sig, siginfo_t *info, void *context);

/* Puts the router in place of the current handler, saved in *SAVED
   (and as the interpreter's).  Returns 0 when it cannot. */
int install_router(struct sigaction *saved)
{
  if (!thread_known) {
    interpreter_thread = pthread_self();
    thread_known = 1;
  }
  struct sigaction current;
  if (sigaction(SIGALRM, nullptr, &current) != 0) return 0;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &alarm_router) {
    *saved = current;
    return 1;
  }
  interpreter_action = current;
  *saved = current;
  struct sigaction ours = current;
  ours.sa_sigaction = &alarm_router;
  /* Yorick's handler keeps the alarm unblocked while it runs (it jumps
     away): the router keeps that flag, and stays installed. */
  ours.sa_flags = (current.sa_flags & ~SA_RESETHAND) | SA_SIGINFO;
  return sigaction(SIGALRM, &ours, nullptr) == 0;
}

/* Whether the process runs threads that the package did not start and
   that may take signals: an MPI library's.  Decided once. */
int foreign_threads()
{
  static int known = -1;
  if (known < 0) known = dlsym(RTLD_DEFAULT, "MPI_Init") != nullptr;
  return known;
}

/* Only async-signal-safe calls here: pthread_kill, sigaction, setitimer,
   and the interpreter's own handler, which may long-jump away. */
void alarm_router(int sig, siginfo_t *info, void *context)
{
  if (thread_known && !pthread_equal(pthread_self(), interpreter_thread)) {
    pthread_kill(interpreter_thread, sig);
    return;
  }
#ifdef MORV_READS_PC
  if (planning_mode && !in_fftw(interrupted_at(context))) {
    struct itimerval again = {{0, 0}, {0, retry_us}};
    setitimer(ITIMER_REAL, &again, nullptr);
    return;
  }
  if (planning_mode) interrupted_plannings.fetch_add(1);
#endif
  /* A jump leaves the planning. */
  planning_mode = 0;
  /* Where the router stays in place, it does what Yorick's handler does
     but for putting itself back in place, which would leave the
     interpreter's handler to the next alarm, whatever thread takes it:
     the jump when an interrupt is pending. */
  if (routed && &p_abort != nullptr && &p_signalling != nullptr) {
    if (p_signalling == PSIG_INT) p_abort();
    return;
  }
  /* The interpreter's handler, as the kernel would have called it (it
     puts itself back in place). */
  int stays = routed;
  routed = 0;
  sigaction(SIGALRM, &interpreter_action, nullptr);
  if (interpreter_action.sa_flags & SA_SIGINFO) {
    interpreter_action.sa_sigaction(sig, info, context);
  } else if (interpreter_action.sa_handler != SIG_IGN) {
    if (interpreter_action.sa_handler == SIG_DFL) raise(sig);
    else interpreter_action.sa_handler(sig);
  }
  /* No jump (no interrupt was pending): the router goes back. */
  if (stays) {
    struct sigaction saved;
    routed = install_router(&saved);
  }
}

}  // namespace

namespace morv {

/* ---- the router ---- */

void guard_route_alarm()
{
  if (routed || !foreign_threads()) return;
  struct sigaction saved;
  routed = install_router(&saved);
}

/* ---- planning ---- */

long planning_interrupts() { return interrupted_plannings.load(); }

void enter_planning(planning_guard *g)
{
  feholdexcept(&g->env);
  /* A planning cut off by an interrupt leaves its time limit behind. */
  fftw_set_timelimit(FFTW_NO_TIMELIMIT);
  g->alarm_taken = 0;
  g->was_planning = planning_mode;
#ifdef MORV_READS_PC
  find_fftw_code();
  if (ranges_known < 0) return;
  if (foreign_threads()) {
    /* The router stays in place after the planning. */
    guard_route_alarm();
    if (!routed) return;
  } else if (!install_router(&g->saved)) {
    return;
  }
  g->alarm_taken = 1;
  planning_mode = 1;
#endif
}

void leave_planning(planning_guard *g)
{
#ifdef MORV_READS_PC
  if (g->alarm_taken) {
    planning_mode = g->was_planning;
    if (!foreign_threads()) sigaction(SIGALRM, &g->saved, nullptr);
    g->alarm_taken = 0;
  }
#endif
  feclearexcept(FE_ALL_EXCEPT);
  fesetenv(&g->env);
}

/* ---- transform ---- */

#if defined(__x86_64__) && defined(__SSE2__)
static const unsigned mxcsr_masks = 0x1F80u;  /* all exceptions masked */
static const unsigned mxcsr_flags = 0x003Fu;  /* sticky exception flags */
#endif

void enter_transform(transform_guard *g, int hold_alarm)
{
  if (hold_alarm && !g->alarm_held) {
    guard_route_alarm();
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &g->saved_mask);
    g->alarm_held = 1;
  }
#if defined(__x86_64__) && defined(__SSE2__)
  g->mxcsr = _mm_getcsr();
  _mm_setcsr((g->mxcsr | mxcsr_masks) & ~mxcsr_flags);
#else
  feholdexcept(&g->env);
#endif
}

void leave_transform(transform_guard *g)
{
#if defined(__x86_64__) && defined(__SSE2__)
  _mm_setcsr(g->mxcsr);
#else
  feclearexcept(FE_ALL_EXCEPT);
  fesetenv(&g->env);
#endif
}

void release_alarm(transform_guard *g)
{
  if (!g->alarm_held) return;
  g->alarm_held = 0;
  pthread_sigmask(SIG_SETMASK, &g->saved_mask, nullptr);
}

/* ---- the thread pool ---- */

void guard_worker_start()
{
  /* NaN and Inf propagate into the results, as on the interpreter's
     thread during a transform. */
  fenv_t inherited;
  feholdexcept(&inherited);
}

void guard_block_async(sigset_t *saved)
{
  guard_route_alarm();
  sigset_t async;
  sigfillset(&async);
  sigdelset(&async, SIGSEGV);
  sigdelset(&async, SIGBUS);
  sigdelset(&async, SIGFPE);
  sigdelset(&async, SIGILL);
  sigdelset(&async, SIGTRAP);
  sigdelset(&async, SIGABRT);
  pthread_sigmask(SIG_BLOCK, &async, saved);
}

void guard_block_all(sigset_t *saved)
{
  guard_route_alarm();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, saved);
}

void guard_restore_signals(const sigset_t *saved)
{
  pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

} /* namespace morv */
