/*
 * alarm.cpp --
 *
 * The package's alarm handler during FFTW's planning (see alarm.h).
 */

#include "alarm.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))

#include <csignal>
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
#ifdef MORV_THREADS
  add_code_of(reinterpret_cast<const void *>(&fftw_init_threads));
#endif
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
  if (interpreter_action.sa_flags & SA_SIGINFO) {
    interpreter_action.sa_sigaction(sig, info, context);
  } else if (interpreter_action.sa_handler != SIG_IGN) {
    if (interpreter_action.sa_handler == SIG_DFL) raise(sig);
    else interpreter_action.sa_handler(sig);
  }
}

}  // namespace

void hold_planning_alarm(planning_alarm *a)
{
  a->active = 0;
  find_fftw_code();
  if (ranges_known < 0) return;
  struct sigaction ours;
  if (sigaction(SIGALRM, nullptr, &interpreter_action) != 0) return;
  ours = interpreter_action;
  ours.sa_sigaction = &planning_alarm_handler;
  ours.sa_flags = (interpreter_action.sa_flags & ~SA_RESETHAND) | SA_SIGINFO;
  if (sigaction(SIGALRM, &ours, nullptr) != 0) return;
  a->active = 1;
}

void release_planning_alarm(planning_alarm *a)
{
  if (!a->active) return;
  sigaction(SIGALRM, &interpreter_action, nullptr);
  a->active = 0;
}

#else

void hold_planning_alarm(planning_alarm *a) { a->active = 0; }
void release_planning_alarm(planning_alarm *) {}

#endif
