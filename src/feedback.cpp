/*
 * feedback.cpp --
 *
 * The planning line (feedback.h).  The watcher is a detached thread with
 * every signal blocked that sleeps in short steps and writes with
 * write(2) only; the interpreter's thread and the watcher agree through
 * one atomic word, the ticket of the planning being watched, with its low
 * bit set once the line is claimed.  A planning left by a long jump
 * changes the guard's count of interrupted plannings, and its watcher,
 * seeing the count move, exits without a word.
 */

#include "feedback.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

#include "guard.h"

namespace morv {

namespace {

std::atomic<long> watched{0};   /* 2*ticket, +1 once claimed; 0 none */
std::atomic<long> written{0};   /* the ticket whose line is out */
long last_ticket = 0;

const long wait_ms = 2000, step_ms = 20;

struct watch {
  long ticket;
  long interrupts;   /* the guard's count when the planning began */
  char line[256];
};

void write_all(const char *text)
{
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void *watcher(void *arg)
{
  watch *w = static_cast<watch *>(arg);
  timespec step = {0, step_ms*1000000L};
  for (long t = 0; t < wait_ms; t += step_ms) {
    nanosleep(&step, nullptr);
    if (watched.load() != 2*w->ticket || planning_interrupts() != w->interrupts) break;
  }
  long expect = 2*w->ticket;
  if (planning_interrupts() == w->interrupts &&
      watched.compare_exchange_strong(expect, 2*w->ticket + 1)) {
    write_all(w->line);
    written.store(w->ticket);
  }
  delete w;
  return nullptr;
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
  const char *format = "morv_fftw3: planning %s ...\n";
  if (level >= 2) {
    char line[256];
    std::snprintf(line, sizeof line, format, what);
    write_all(line);
    note->written = 1;
    return;
  }
  watch *w = new (std::nothrow) watch;
  if (w == nullptr) return;
  w->ticket = ++last_ticket;
  w->interrupts = planning_interrupts();
  std::snprintf(w->line, sizeof w->line, format, what);
  watched.store(2*w->ticket);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64*1024);
  sigset_t saved;
  guard_block_all(&saved);
  pthread_t id;
  int failed = pthread_create(&id, &attr, &watcher, w);
  guard_restore_signals(&saved);
  pthread_attr_destroy(&attr);
  if (failed) {
    /* No watcher: the planning goes on without its line. */
    watched.store(0);
    delete w;
    return;
  }
  note->ticket = w->ticket;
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
