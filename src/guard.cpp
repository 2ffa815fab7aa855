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

struct sigaction interpreter_action;

/* Only async-signal-safe calls here: sigaction, setitimer, and the
   interpreter's own handler, which may long-jump away. */
void planning_alarm_handler(int sig, siginfo_t *info, void *context)
{
  if (!in_fftw(interrupted_at(context))) {
    struct itimerval again = {{0, 0}, {0, retry_us}};
    setitimer(ITIMER_REAL, &again, nullptr);
    return;
  }
  sigaction(SIGALRM, &interpreter_action, nullptr);
  interrupted_plannings.fetch_add(1);
  if (interpreter_action.sa_flags & SA_SIGINFO) {
    interpreter_action.sa_sigaction(sig, info, context);
  } else if (interpreter_action.sa_handler != SIG_IGN) {
    if (interpreter_action.sa_handler == SIG_DFL) raise(sig);
    else interpreter_action.sa_handler(sig);
  }
}

}  // namespace
#endif

namespace morv {

/* ---- planning ---- */

long planning_interrupts() { return interrupted_plannings.load(); }

void enter_planning(planning_guard *g)
{
  feholdexcept(&g->env);
  /* A planning cut off by an interrupt leaves its time limit behind. */
  fftw_set_timelimit(FFTW_NO_TIMELIMIT);
  g->alarm_taken = 0;
#ifdef MORV_READS_PC
  find_fftw_code();
  if (ranges_known < 0) return;
  struct sigaction ours;
  if (sigaction(SIGALRM, nullptr, &interpreter_action) != 0) return;
  ours = interpreter_action;
  ours.sa_sigaction = &planning_alarm_handler;
  ours.sa_flags = (interpreter_action.sa_flags & ~SA_RESETHAND) | SA_SIGINFO;
  if (sigaction(SIGALRM, &ours, nullptr) != 0) return;
  g->alarm_taken = 1;
#endif
}

void leave_planning(planning_guard *g)
{
#ifdef MORV_READS_PC
  if (g->alarm_taken) {
    sigaction(SIGALRM, &interpreter_action, nullptr);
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
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, saved);
}

void guard_restore_signals(const sigset_t *saved)
{
  pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

} /* namespace morv */
