/*
 * memory.cpp --
 *
 * The memory probe and FFTW's peaks (memory.h), and the operator's checks
 * made with them before FFTW is entered: a refusal is an ordinary
 * interpreter error, raised before anything has changed.
 */

#include <sys/mman.h>
#include <cstddef>
#include <cstdint>

#include "guard.h"
#include "memory.h"
#include "morv.h"
#include "messages.h"

static const double megabyte = 1048576.0;

namespace morv {

double rough_lengths(const long *dims)
{
  double sum = 0.0;
  for (long i = 1; i <= dims[0]; ++i) {
    long rest = dims[i];
    for (long f = 2; f <= 64 && rest > 1; ++f) {
      while (rest % f == 0) rest /= f;
    }
    if (rest > 1) sum += static_cast<double>(dims[i]);
  }
  return sum;
}

int can_map(double bytes)
{
  if (bytes <= 0.0) return 1;
  if (bytes >= static_cast<double>(SIZE_MAX/2)) return 0;
  size_t n = static_cast<size_t>(bytes);
  alarm_hold hold;
  hold_alarm(&hold);
  void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  int granted = (p != MAP_FAILED);
  if (granted) munmap(p, n);
  release_hold(&hold);
  return granted;
}

double planner_need(double w, int planning, double rough)
{
  return (planning < 2 ? 1.5 : 2.5)*w + 128.0*rough + 16.0*megabyte;
}

double transform_need(double w, double rough)
{
  return 0.0625*w + 128.0*rough + 2.0*megabyte;
}

void advise_huge_pages(void *data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
  if (bytes < (4u << 20)) return;
  const uintptr_t huge = 2u << 20;
  uintptr_t start = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > start) {
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

} /* namespace morv */

void check_planner_memory(const xform *op, int forward)
{
  double w = 8.0*static_cast<double>(op->wsize);
  if (!morv::can_map(morv::planner_need(w, op->planning,
                                        morv::rough_lengths(op->dims)))) {
    morv::raise_message(forward ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN);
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
  double rough = morv::rough_lengths(op->dims);
  if (w < large_workspace && rough == 0.0) return;
  if (!morv::can_map(morv::transform_need(w, rough))) {
    morv::raise_message(M_NO_WORKSPACE);
  }
}
