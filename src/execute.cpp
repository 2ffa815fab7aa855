/*
 * execute.cpp --
 *
 * The scaling of an array in place (execute.h), split among threads:
 * several cores draw more memory bandwidth than one.
 */

#include "execute.h"
#include "threads.h"

namespace {

struct scaling {
  double *x;
  double s;
};

void scale_body(long first, long last, void *ctx)
{
  const scaling *c = static_cast<const scaling *>(ctx);
  double *__restrict x = c->x;
  const double s = c->s;
  for (long k = first; k < last; ++k) x[k] *= s;
}

} /* namespace */

void morv::scale_in_place(int nthreads, double *x, long count, double s)
{
  if (s == 1.0) return;
  scaling c{x, s};
  threads_split(nthreads, count, 8*static_cast<size_t>(count), &scale_body, &c);
}
