/*
 * Keyboard interrupts during FFTW's planning: the interpreter's alarm
 * handler, which long-jumps away, is only ever entered from FFTW's own
 * code, never from the C library's allocator, so that the heap survives
 * any number of interrupted plannings; outside a planning the
 * interpreter's handler is back in place.  A stand-in for the
 * interpreter's handler records where each alarm landed and jumps back
 * to the test, as Yorick's does.
 */

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/time.h>
#include <ucontext.h>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "guard.h"

namespace {

sigjmp_buf back_to_test;
const int max_landings = 4096;
void *landed_at[max_landings];
volatile int landings = 0;

void *pc_of(void *context)
{
  ucontext_t *uc = static_cast<ucontext_t *>(context);
#if defined(__x86_64__)
  return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void *>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return nullptr;
#endif
}

void interpreter_stand_in(int, siginfo_t *, void *context)
{
  if (landings < max_landings) landed_at[landings] = pc_of(context);
  landings = landings + 1;
  siglongjmp(back_to_test, 1);
}

void install_stand_in()
{
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = &interpreter_stand_in;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
}

void arm(long us)
{
  struct itimerval t = {{0, 0}, {us/1000000, us%1000000}};
  setitimer(ITIMER_REAL, &t, nullptr);
}

/* The name of the object that holds ADDRESS. */
std::string object_of(void *address)
{
  Dl_info info;
  if (address == nullptr || !dladdr(address, &info) || info.dli_fname == nullptr) {
    return "(unknown)";
  }
  return info.dli_fname;
}

}  // namespace

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))

TEST(PlanningAlarm, LandsInFftwOnlyAndTheHeapSurvives)
{
  install_stand_in();
  const int n = 1 << 14;
  fftw_complex *in = fftw_alloc_complex(n), *out = fftw_alloc_complex(n);
  std::memset(in, 0, sizeof(fftw_complex)*n);
  std::srand(12345);
  int interrupted = 0, completed = 0;
  volatile int round = 0;
  for (round = 0; round < 400; round = round + 1) {
    fftw_forget_wisdom();
    morv::planning_guard hold;
    if (sigsetjmp(back_to_test, 1) == 0) {
      morv::enter_planning(&hold);
      ASSERT_TRUE(hold.alarm_taken);
      /* Anywhere in the first few milliseconds of the planning. */
      arm(50 + std::rand()%3000);
      fftw_plan p = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_PATIENT);
      arm(0);
      morv::leave_planning(&hold);
      fftw_destroy_plan(p);
      ++completed;
    } else {
      ++interrupted;
    }
    /* The allocator keeps working: a heap that an interrupt left
       half-updated aborts here sooner or later. */
    std::vector<void *> blocks;
    for (int k = 0; k < 64; ++k) blocks.push_back(std::malloc(16 + 97*k));
    for (void *b : blocks) std::free(b);
  }
  fftw_free(in);
  fftw_free(out);
  EXPECT_GT(interrupted, 300) << completed << " plannings completed";
  int outside = 0;
  for (int k = 0; k < landings && k < max_landings; ++k) {
    std::string where = object_of(landed_at[k]);
    if (where.find("libfftw3") == std::string::npos) {
      if (++outside <= 5) ADD_FAILURE() << "an interrupt landed in " << where;
    }
  }
  EXPECT_EQ(outside, 0) << "of " << landings << " interrupts";
}

TEST(PlanningAlarm, OutsidePlanningTheInterpretersHandlerIsBack)
{
  install_stand_in();
  morv::planning_guard hold;
  morv::enter_planning(&hold);
  ASSERT_TRUE(hold.alarm_taken);
  struct sigaction during;
  sigaction(SIGALRM, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, &interpreter_stand_in);
  morv::leave_planning(&hold);
  EXPECT_FALSE(hold.alarm_taken);
  struct sigaction after;
  sigaction(SIGALRM, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, &interpreter_stand_in);
  EXPECT_TRUE(after.sa_flags & SA_SIGINFO);

  /* An alarm that fires outside FFTW's code during the hold is only
     put off; once the hold is released it reaches the interpreter. */
  landings = 0;
  volatile int jumped = 0;
  if (sigsetjmp(back_to_test, 1) == 0) {
    morv::enter_planning(&hold);
    arm(1000);
    struct timespec wait = {0, 20000000};
    while (nanosleep(&wait, &wait) != 0) {}
    EXPECT_EQ(landings, 0) << "the alarm reached the interpreter outside FFTW";
    morv::leave_planning(&hold);
    struct timespec more = {0, 50000000};
    while (nanosleep(&more, &more) != 0) {}
  } else {
    jumped = 1;
  }
  EXPECT_TRUE(jumped);
  EXPECT_EQ(landings, 1);
  arm(0);
}

#endif
