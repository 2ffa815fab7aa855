/*
 * The planning line's watcher: the lines each level writes and when; one
 * watcher thread for the whole process, however many plannings, and no
 * address space kept per planning; a planning replaced by the next, or
 * left by an interrupt's long jump, never writes its line, and the
 * watcher goes on serving the plannings after it; a fork child has a
 * watcher of its own.  The line goes to file descriptor 2, which each
 * test sends to a file of its own.  Each test runs in its own process
 * (ctest runs the discovered tests one by one).
 */

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "feedback.h"
#include "guard.h"

namespace {

/* Threads of this process, from Linux's task list. */
int tasks()
{
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

long vm_size_kb()
{
  long kb = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "VmSize: %ld", &kb) == 1) break;
    }
    std::fclose(f);
  }
  return kb;
}

void sleep_s(double s)
{
  if (s <= 0) return;
  timespec t = {static_cast<time_t>(s), static_cast<long>((s - static_cast<long>(s))*1e9)};
  while (nanosleep(&t, &t) != 0) {}
}

/* Descriptor 2 goes to a fresh file until the end of the test. */
int capture_fd = -1;
int saved_stderr = -1;

void capture_stderr()
{
  char path[] = "/tmp/morv-feedback.XXXXXX";
  capture_fd = mkstemp(path);
  ASSERT_GE(capture_fd, 0);
  unlink(path);
  saved_stderr = dup(2);
  ASSERT_EQ(dup2(capture_fd, 2), 2);
}

std::string captured()
{
  std::string text;
  char buf[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(capture_fd, buf, sizeof buf, at)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

void release_stderr()
{
  dup2(saved_stderr, 2);
  close(saved_stderr);
  close(capture_fd);
}

int count_of(const std::string &text, const std::string &part)
{
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string begin_of = "morv_fftw3: planning ";

/* One planning of SECONDS at LEVEL, with feedback_begin and
   feedback_end around it as the planner has them. */
void plan_for(int level, const char *what, double seconds)
{
  morv::planning_note note;
  morv::feedback_begin(&note, level, what);
  sleep_s(seconds);
  morv::feedback_end(&note, seconds);
}

}  // namespace

TEST(Feedback, LinesByLevelAndLength)
{
  struct line_case {
    int level;
    double seconds;
    int lines;   /* 0 none, 2 the begin line then the end line */
  } cases[] = {
    {0, 2.4, 0}, {1, 0.3, 0}, {1, 2.4, 2}, {2, 0.1, 2},
  };
  capture_stderr();
  for (const line_case &c : cases) {
    std::string what = "case level " + std::to_string(c.level) + ", " +
                       std::to_string(c.seconds) + " s";
    off_t start = lseek(capture_fd, 0, SEEK_END);
    morv::planning_note note;
    morv::feedback_begin(&note, c.level, what.c_str());
    if (c.seconds > 2.0) {
      /* Level 1 writes nothing before its two seconds are up. */
      sleep_s(1.5);
      std::string early = captured().substr(static_cast<size_t>(start));
      EXPECT_EQ(early.empty(), c.level != 2) << what << ": " << early;
      sleep_s(c.seconds - 1.5);
    } else {
      sleep_s(c.seconds);
    }
    morv::feedback_end(&note, c.seconds);
    std::string text = captured().substr(static_cast<size_t>(start));
    char end_line[96];
    std::snprintf(end_line, sizeof end_line, "morv_fftw3: planned in %.3g s\n", c.seconds);
    std::string want = c.lines ? "morv_fftw3: planning " + what + " ...\n" + end_line : "";
    EXPECT_EQ(text, want) << what;
  }
  release_stderr();
}

/* The cost of the line when it is not written: 10000 short plannings at
   level 1 keep at most one thread beyond the test's own, and no
   address space beyond its stack. */
TEST(Feedback, BurstKeepsOneWatcher)
{
  capture_stderr();
  int before = tasks();
  plan_for(1, "first", 0.0);
  long vm_before = vm_size_kb();
  int most = tasks();
  for (int i = 0; i < 10000; ++i) {
    plan_for(1, "burst", 0.0);
    if (i % 50 == 0) most = std::max(most, tasks());
  }
  long vm_after = vm_size_kb();
  std::string text = captured();
  release_stderr();
  EXPECT_LE(most, before + 1) << "threads during the burst";
  EXPECT_LE(tasks(), before + 1);
  EXPECT_LT(vm_after - vm_before, 1024) << "kB of address space kept by the burst";
  EXPECT_EQ(text, "");
}

/* A planning that never ends, as one left by a long jump from outside
   FFTW's code, is replaced by the next: only the next one's line is
   written. */
TEST(Feedback, ReplacedPlanningStaysSilent)
{
  capture_stderr();
  morv::planning_note left, next;
  morv::feedback_begin(&left, 1, "left behind");
  sleep_s(1.0);
  /* The next one's two seconds count from its own start. */
  morv::feedback_begin(&next, 1, "the next one");
  sleep_s(1.5);
  std::string early = captured();
  sleep_s(0.9);
  morv::feedback_end(&next, 2.4);
  sleep_s(1.5);
  std::string text = captured();
  release_stderr();
  EXPECT_EQ(early, "") << "a line before the next one's two seconds";
  EXPECT_EQ(count_of(text, "left behind"), 0) << text;
  EXPECT_EQ(count_of(text, begin_of + "the next one ...\n"), 1) << text;
  EXPECT_EQ(count_of(text, begin_of), 1) << text;
  EXPECT_EQ(count_of(text, "morv_fftw3: planned in 2.4 s\n"), 1) << text;
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))

namespace {

sigjmp_buf back_to_test;

/* Stands for the interpreter's alarm handler, which long-jumps away. */
void interpreter_stand_in(int) { siglongjmp(back_to_test, 1); }

}  // namespace

/* A planning left by the interpreter's long jump out of FFTW's planner,
   the guard counting it, never writes its line even when nothing
   replaces it; the watcher then serves the next planning. */
TEST(Feedback, InterruptedPlanningStaysSilent)
{
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = &interpreter_stand_in;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, nullptr), 0);
  const int n = 1 << 14;
  fftw_complex *in = fftw_alloc_complex(n), *out = fftw_alloc_complex(n);
  std::memset(in, 0, sizeof(fftw_complex)*n);
  capture_stderr();
  long counted = morv::planning_interrupts();
  volatile int tries = 0;
  while (morv::planning_interrupts() == counted && tries < 50) {
    tries = tries + 1;
    fftw_forget_wisdom();
    static morv::planning_note note;
    static morv::planning_guard hold;
    if (sigsetjmp(back_to_test, 1) == 0) {
      morv::feedback_begin(&note, 1, "interrupted");
      morv::enter_planning(&hold);
      struct itimerval t = {{0, 0}, {0, 2000}};
      setitimer(ITIMER_REAL, &t, nullptr);
      fftw_plan p = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_PATIENT);
      struct itimerval off = {{0, 0}, {0, 0}};
      setitimer(ITIMER_REAL, &off, nullptr);
      morv::leave_planning(&hold);
      morv::feedback_end(&note, 0.0);
      fftw_destroy_plan(p);
    }
  }
  ASSERT_GT(morv::planning_interrupts(), counted) << "no planning was interrupted";
  /* Nothing replaces the interrupted planning for longer than the
     delay. */
  sleep_s(2.6);
  std::string silent = captured();
  plan_for(1, "after the interrupt", 2.4);
  std::string text = captured();
  release_stderr();
  fftw_free(in);
  fftw_free(out);
  EXPECT_EQ(silent, "") << "the interrupted planning wrote its line";
  EXPECT_EQ(text, begin_of + "after the interrupt ...\nmorv_fftw3: planned in 2.4 s\n");
}

#endif

/* A fork child has none of its parent's threads: its long planning
   still gets its line, from a watcher of its own. */
TEST(Feedback, ForkChildHasItsOwnWatcher)
{
  plan_for(1, "in the parent", 0.0);
  capture_stderr();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = tasks() == 1 ? 0 : 1;
    plan_for(1, "in the child", 2.4);
    if (captured() != begin_of + "in the child ...\nmorv_fftw3: planned in 2.4 s\n") {
      status |= 2;
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::string text = captured();
  release_stderr();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
    << "1: the parent's watcher in the child, 2: not the child's lines: " << text;
}
