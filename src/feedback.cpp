/*
 * feedback.cpp --
 *
 * The planning line (feedback.h).  One watcher thread serves every
 * planning of the process: started by the first planning at level 1,
 * with every signal blocked, it sleeps until a planning has run for two
 * seconds and writes its line with write(2) only; it never allocates, so
 * it never gets an allocator arena of its own.
 *
 * The interpreter's thread and the watcher agree through atomic words
 * only, since the interpreter may long-jump out of a planning at any
 * point and a planning may thus never end:
 *
 * - watched: 2*ticket of the planning being watched, +1 once the watcher
 *   claims its line; 0 while none is, and while feedback_begin writes the
 *   next planning's line, start time and interrupt count (a sequence
 *   lock: the watcher copies them, and its claim, a compare-and-swap on
 *   the ticket it read, fails if a newer planning began meanwhile;
 *   tickets never repeat).
 * - A planning left by a long jump changes the guard's count of
 *   interrupted plannings; the watcher, seeing the count differ from the
 *   one the planning began with, leaves it without a word.  The next
 *   planning simply replaces it.
 * - bell: the watcher waits on it (a futex) with no time limit when it
 *   has nothing to watch, after setting `asleep'; a planning rings it only
 *   then, so a burst of plannings costs about one system call per two
 *   seconds, and a planning that ends before its two seconds costs none.
 *
 * A fork child has no watcher and starts its own.  The watcher is
 * stopped and joined when the library is unloaded or the process exits.
 */

#include "feedback.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include "guard.h"

namespace morv {

namespace {

const long long wait_ns = 2000000000LL;   /* before the line is written */
const int line_size = 256;

std::atomic<long> watched{0};           /* see above */
std::atomic<long> written{0};           /* the ticket whose line is out */
std::atomic<long long> began_ns{0};     /* the watched planning's start */
std::atomic<long> began_interrupts{0};  /* the guard's count then */
std::atomic<char> shared_line[line_size];
long last_ticket = 0;                   /* the interpreter's thread only */

std::atomic<int> bell{0};
std::atomic<int> asleep{0};
std::atomic<int> stopping{0};
std::atomic<int> watcher_running{0};
pthread_t watcher_id;

static_assert(sizeof(std::atomic<int>) == sizeof(int) &&
              std::atomic<int>::is_always_lock_free,
              "the bell is waited on as a plain int");

long long now_ns()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return 1000000000LL*t.tv_sec + t.tv_nsec;
}

/* Sleeps until the bell moves from SEEN, a ring, or TIMEOUT_NS (no limit
   when negative).  Without futexes it sleeps in steps of 20 ms. */
void wait_bell(int seen, long long timeout_ns)
{
#ifdef __linux__
  timespec t, *limit = nullptr;
  if (timeout_ns >= 0) {
    t.tv_sec = static_cast<time_t>(timeout_ns/1000000000LL);
    t.tv_nsec = static_cast<long>(timeout_ns%1000000000LL);
    limit = &t;
  }
  syscall(SYS_futex, reinterpret_cast<int *>(&bell), FUTEX_WAIT_PRIVATE, seen,
          limit, nullptr, 0);
#else
  const long long step = 20000000LL;
  (void)seen;
  if (timeout_ns < 0 || timeout_ns > step) timeout_ns = step;
  timespec t = {0, static_cast<long>(timeout_ns)};
  nanosleep(&t, nullptr);
#endif
}

void ring_bell(int all)
{
  bell.fetch_add(1);
#ifdef __linux__
  syscall(SYS_futex, reinterpret_cast<int *>(&bell), FUTEX_WAKE_PRIVATE,
          all ? INT_MAX : 1, nullptr, nullptr, 0);
#else
  (void)all;
#endif
}

void write_all(const char *text)
{
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

/* The watcher's own copy of the line, taken under the sequence lock;
   returns 1 when the line was claimed for ticket W. */
int claim(long w, char *line)
{
  for (int i = 0; i < line_size; ++i) {
    line[i] = shared_line[i].load(std::memory_order_relaxed);
  }
  line[line_size - 1] = '\0';
  long interrupts = began_interrupts.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (planning_interrupts() != interrupts) return 0;
  return watched.compare_exchange_strong(w, w + 1);
}

void *watcher_main(void *)
{
  char line[line_size];
  long done = 0;   /* a ticket written, or left because interrupted */
  while (!stopping.load()) {
    long w = watched.load();
    if (w == 0 || (w & 1) || w == done) {
      /* Nothing to watch: sleep until a planning rings. */
      asleep.store(1);
      int seen = bell.load();
      if (watched.load() == w && !stopping.load()) wait_bell(seen, -1);
      asleep.store(0);
      continue;
    }
    long long left = began_ns.load() + wait_ns - now_ns();
    if (watched.load() != w) continue;
    if (left > 0) {
      /* Until this planning's two seconds are up; a newer planning
         found then has its own start time. */
      int seen = bell.load();
      if (!stopping.load()) wait_bell(seen, left);
      continue;
    }
    done = w;
    if (claim(w, line)) {
      write_all(line);
      written.store(w/2);
    }
  }
  return nullptr;
}

/* A fork child has none of the parent's threads. */
void forget_watcher()
{
  watcher_running.store(0);
  watched.store(0);
  asleep.store(0);
  stopping.store(0);
}

/* On the interpreter's thread; 1 when the watcher runs. */
int start_watcher()
{
  if (watcher_running.load()) return 1;
  static int fork_handler = 0;
  if (!fork_handler) {
    if (pthread_atfork(nullptr, nullptr, &forget_watcher) != 0) return 0;
    fork_handler = 1;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  pthread_attr_setstacksize(&attr, 64*1024);
  /* Blocked here, blocked in the watcher for good; and no long jump can
     land between its start and its record. */
  sigset_t saved;
  guard_block_all(&saved);
  if (pthread_create(&watcher_id, &attr, &watcher_main, nullptr) == 0) {
    watcher_running.store(1);
  }
  guard_restore_signals(&saved);
  pthread_attr_destroy(&attr);
  return watcher_running.load();
}

/* The watcher must not outlive the code it runs.  It may be stuck in a
   write to a stopped terminal: the wait is bounded. */
__attribute__((destructor)) void stop_watcher()
{
  if (!watcher_running.load()) return;
  stopping.store(1);
  ring_bell(1);
  timespec limit;
  clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec += 2;
  if (pthread_timedjoin_np(watcher_id, nullptr, &limit) == 0) {
    watcher_running.store(0);
  }
}

/* Yorick's batch flag, read from the interpreter when it exports it. */
int batch_mode()
{
  static int *flag = reinterpret_cast<int *>(dlsym(RTLD_DEFAULT, "yBatchMode"));
  return flag == nullptr || *flag != 0;
}

}  // namespace

int feedback_level(int asked)
{
  if (asked >= 0) return asked;
  return batch_mode() ? 0 : 1;
}

void feedback_begin(planning_note *note, int level, const char *what)
{
  note->ticket = 0;
  note->written = 0;
  if (level <= 0) return;
  char line[line_size];
  std::snprintf(line, sizeof line, "morv_fftw3: planning %s ...\n", what);
  if (level >= 2) {
    write_all(line);
    note->written = 1;
    return;
  }
  /* Without a watcher the planning goes on without its line. */
  if (!start_watcher()) return;
  long ticket = ++last_ticket;
  watched.store(0);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < line_size; ++i) {
    shared_line[i].store(line[i], std::memory_order_relaxed);
  }
  began_interrupts.store(planning_interrupts(), std::memory_order_relaxed);
  began_ns.store(now_ns(), std::memory_order_relaxed);
  watched.store(2*ticket);
  if (asleep.load()) ring_bell(0);
  note->ticket = ticket;
}

void feedback_end(planning_note *note, double seconds)
{
  if (note->ticket != 0) {
    long expect = 2*note->ticket;
    if (!watched.compare_exchange_strong(expect, 0) && expect == 2*note->ticket + 1) {
      /* The watcher claimed the line: let it finish writing first. */
      timespec step = {0, 1000000L};
      for (int i = 0; i < 200 && written.load() != note->ticket; ++i) {
        nanosleep(&step, nullptr);
      }
      note->written = 1;
      watched.store(0);
    }
  }
  if (note->written) {
    char line[96];
    std::snprintf(line, sizeof line, "morv_fftw3: planned in %.3g s\n", seconds);
    write_all(line);
  }
}

}  // namespace morv
