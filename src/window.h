/*
 * window.h --
 *
 * How a smaller array sits in a padded one (window_map, runner.h): the
 * row offsets and the row copies that a convolution's steps and the
 * staged passes share.
 */

#ifndef MORV_WINDOW_H
#define MORV_WINDOW_H

#include "runner.h"
#include "stream.h"

/* Element count of the padded array of MAP. */
inline long padded_count(const window_map &map)
{
  long n = 1;
  for (long d = 1; d <= map.dims[0]; ++d) n *= map.pdims[d];
  return n;
}

/* Offset, in elements, of the padded row that holds row INDEX (the
   indices of dimensions 2 and up, 0-based) of the small array.  A
   circular kernel may be longer than twice the period: the index wraps
   as often as it must. */
inline long padded_row(const window_map &map, const long *index)
{
  return shifted_row(map.dims[0], map.pdims, map.offset, map.pdims[1], index);
}

/* Whether the window of MAP, WORDS doubles an element, is written past
   the caches (stream.h): a window beyond them. */
inline int window_streams(const window_map &map, long words)
{
  size_t bytes = 8*static_cast<size_t>(words);
  for (long d = 1; d <= map.dims[0]; ++d) bytes *= static_cast<size_t>(map.dims[d]);
  return bytes >= morv::stream_threshold();
}

/* The window's row from the padded row ROW into TO: at most two runs of
   the padded row, up to the end of the period and from its start. */
inline void copy_window_row(const window_map &map, long words, const double *row,
                            double *to, int stream)
{
  long n = map.dims[0] >= 1 ? map.dims[1] : 1;
  long p1 = map.dims[0] >= 1 ? map.pdims[1] : 1;
  long o1 = map.dims[0] >= 1 ? map.offset[1] : 0;
  long head = (p1 - o1 < n) ? p1 - o1 : n;
  morv::copy_row(to, row + words*o1, words*head, stream);
  if (head < n) morv::copy_row(to + words*head, row, words*(n - head), stream);
}

#endif /* MORV_WINDOW_H */
