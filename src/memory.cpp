/*
 * memory.cpp --
 *
 * Memory checks made before FFTW is entered.  FFTW's internal allocator
 * does not return on failure: it aborts the whole process.  So the
 * planner, and a large transform, run only when the memory they may take
 * at their peak can be had: the check maps that much address space,
 * without touching it, and gives it back at once.  A refusal is an
 * ordinary interpreter error, raised before anything has changed.
 *
 * The peaks were measured on FFTW 3.3.10, every allocation counted, for
 * complex, real-to-complex and complex-to-real plans of ranks 1 to 3 and
 * lengths from 1024 to 2^26.  With W the workspace bytes: estimating and
 * measuring take at most 1.3 W plus 1 MB when every length has only
 * prime factors up to 64, patient and exhaustive planning at most 1.9 W
 * plus 15 MB; a length L with a larger prime factor (Rader's and
 * Bluestein's algorithms) adds up to 80 bytes per element of L.  A
 * transform takes at most 1 MB of buffers for smooth lengths, again plus
 * up to 80 bytes per element of a length with a large prime factor.  The
 * bounds below keep a margin over these figures.
 */

#include <sys/mman.h>
#include <cstddef>
#include <cstdint>

#include "hold.h"
#include "morv.h"

/* Sum of the lengths that have a prime factor above 64: FFTW transforms
   those with Rader's or Bluestein's algorithm, whose buffers grow with
   the length. */
static double rough_lengths(const xform *op)
{
  double sum = 0.0;
  for (long i = 1; i <= op->dims[0]; ++i) {
    long rest = op->dims[i];
    for (long f = 2; f <= 64 && rest > 1; ++f) {
      while (rest % f == 0) rest /= f;
    }
    if (rest > 1) sum += static_cast<double>(op->dims[i]);
  }
  return sum;
}

/* Maps BYTES of address space and releases them: 1 when the mapping was
   granted.  SIGALRM, by which the interpreter breaks out of a builtin
   after a keyboard interrupt, is held in between, so that the mapping
   can never be left behind. */
static int can_map(double bytes)
{
  if (bytes >= static_cast<double>(SIZE_MAX/2)) return 0;
  size_t n = static_cast<size_t>(bytes);
  morv::interrupt_hold hold;
  hold.active = 0;
  morv::hold_interrupts(&hold);
  void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  int granted = (p != MAP_FAILED);
  if (granted) munmap(p, n);
  morv::release_interrupts(&hold);
  return granted;
}

static const double megabyte = 1048576.0;

void check_planner_memory(const xform *op, int forward)
{
  double w = 8.0*static_cast<double>(op->wsize);
  double need = (op->planning < 2 ? 1.5 : 2.5)*w
    + 128.0*rough_lengths(op) + 16.0*megabyte;
  if (!can_map(need)) {
    y_error(forward ? "failed to allocate FFTW plan for forward transform"
            : "failed to allocate FFTW plan for backward transform");
  }
}

/* The check costs about 10 microseconds (mapping, unmapping, holding the
   alarm), so it is kept for the transforms where FFTW's buffers may
   matter: those of a workspace of 16 MB or more (whose transforms take
   tens of milliseconds), and those of 1 MB or more with a length that has
   a large prime factor.  Below that FFTW takes about 1 MB at most. */
static const double small_workspace = 1.0*megabyte;
static const double large_workspace = 16.0*megabyte;

void check_transform_memory(const xform *op)
{
  double w = 8.0*static_cast<double>(op->wsize);
  if (w < small_workspace) return;
  double rough = rough_lengths(op);
  if (w < large_workspace && rough == 0.0) return;
  double need = 0.0625*w + 128.0*rough + 2.0*megabyte;
  if (!can_map(need)) y_error("failed to allocate FFTW workspace");
}
