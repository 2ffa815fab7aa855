/*
 * threads_limit.cpp --
 *
 * What the machine gives a threaded transform, without the interpreter:
 * times an in-place complex transform on an aligned array, planned with
 * FFTW_MEASURE for 1, 2, 4 and 8 threads, and a plain copy of the same
 * number of bytes split over as many threads.  Prints lines
 * "case<TAB>what N<TAB>seconds" (median of executions), what being
 *
 *   fftw       FFTW on the package's worker pool;
 *   copy       a copy on the package's pool: the memory bandwidth that
 *              N threads get, which bounds a transform too large for the
 *              caches;
 *   rows       the 1-D transforms along the contiguous dimension alone, in
 *              N blocks of rows, one per thread of the package's pool, on
 *              one-thread plans: work the threads share nothing in, whose
 *              speed-up shows what the machine gives N threads on an
 *              array of that size (rank 2 and 3 only);
 *   with --fftw-pool, instead of the three: the same plans on the
 *   package's pool and on FFTW's own (the parallel-loop callback unset),
 *   in turn in the same process, so that a change of the machine's load
 *   weighs on both alike; the package runs every loop on its own pool,
 *   and this measures what that costs:
 *   pool-package  FFTW on the package's worker pool;
 *   pool-fftw     FFTW on its own pool.
 *
 * Everything is timed in turn, a short burst of executions of each per
 * round, so that a change of the machine's load during the run weighs on
 * all alike.
 *
 *   morv_bench_threads_limit NAME RANK LEN1 [LEN2 [LEN3]] [--fftw-pool] [--quick]
 */

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <fftw3.h>

#include "threads.h"

static double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9*t.tv_nsec;
}

static double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1)/2];
}

/* One job of the parallel copy: a slice of the source into the same
   slice of the destination. */
struct copy_job {
  const char *from;
  char *to;
  size_t bytes;
};

static void *copy_slice(char *item)
{
  copy_job *job = reinterpret_cast<copy_job *>(item);
  std::memcpy(job->to, job->from, job->bytes);
  return nullptr;
}

static void parallel_copy(char *to, const char *from, size_t bytes, int n)
{
  std::vector<copy_job> jobs(n);
  size_t slice = (bytes/n + 63) & ~static_cast<size_t>(63);
  for (int j = 0; j < n; ++j) {
    size_t start = std::min(bytes, j*slice);
    jobs[j] = {from + start, to + start, std::min(slice, bytes - start)};
  }
  threads_parallel_loop(&copy_slice, reinterpret_cast<char *>(jobs.data()),
                        sizeof(copy_job), n, nullptr);
}

/* One job of the rows pass: a one-thread plan run on a block of rows. */
struct rows_job {
  fftw_plan plan;
  fftw_complex *rows;
};

static void *rows_block(char *item)
{
  rows_job *job = reinterpret_cast<rows_job *>(item);
  fftw_execute_dft(job->plan, job->rows, job->rows);
  return nullptr;
}

static void fill(fftw_complex *a, long total)
{
  for (long i = 0; i < total; ++i) {
    a[i][0] = (i % 7) - 3.0;
    a[i][1] = (i % 5) - 2.0;
  }
}

int main(int argc, char **argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s NAME RANK LEN1 [LEN2 [LEN3]] [--fftw-pool] [--quick]\n",
                 argv[0]);
    return 2;
  }
  bool quick = false, fftw_pool = false;
  while (argc > 4 && std::strncmp(argv[argc - 1], "--", 2) == 0) {
    if (std::strcmp(argv[argc - 1], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[argc - 1], "--fftw-pool") == 0) fftw_pool = true;
    else return 2;
    --argc;
  }
  int rank = std::atoi(argv[2]);
  if (rank < 1 || rank > 3 || argc != 3 + rank) return 2;
  int n[3];
  long total = 1;
  for (int i = 0; i < rank; ++i) {
    /* Yorick's first dimension is FFTW's last. */
    n[rank - 1 - i] = std::atoi(argv[3 + i]);
    total *= n[rank - 1 - i];
  }
  const int counts[] = {1, 2, 4, 8};
  const int ncounts = 4;
  fftw_complex *a = fftw_alloc_complex(total);
  fill(a, total);
  fftw_plan plans[ncounts];
  for (int k = 0; k < ncounts; ++k) {
    threads_plan_begin(counts[k]);
    plans[k] = fftw_plan_dft(rank, n, a, a, FFTW_FORWARD, FFTW_MEASURE);
    threads_plan_end();
    if (plans[k] == nullptr) return 1;
  }

  /* Rows pass: N blocks of rows/N rows each (every count divides the
     number of rows of the cases timed). */
  long length = n[rank - 1], nrows = total/length;
  bool by_rows = rank > 1 && !fftw_pool;
  std::vector<rows_job> row_jobs[ncounts];
  for (int k = 0; k < ncounts && by_rows; ++k) {
    if (nrows % counts[k] != 0) return 2;
    int howmany = static_cast<int>(nrows/counts[k]), len = static_cast<int>(length);
    threads_plan_begin(1);
    fftw_plan p = fftw_plan_many_dft(1, &len, howmany, a, nullptr, 1, len,
                                     a, nullptr, 1, len, FFTW_FORWARD, FFTW_MEASURE);
    threads_plan_end();
    if (p == nullptr) return 1;
    for (int j = 0; j < counts[k]; ++j) row_jobs[k].push_back({p, a + j*howmany*length});
  }

  size_t bytes = sizeof(fftw_complex)*static_cast<size_t>(total);
  char *copy_to = static_cast<char *>(fftw_malloc(bytes));
  std::memset(copy_to, 0, bytes);
  std::vector<double> times[ncounts], copies[ncounts], rows[ncounts], own[ncounts];
  /* Rounds of a burst of executions per thread count: the first of a
     burst may still feel the run before it (caches, clock), the median
     over all does not. */
  const int burst = 4;
  double budget = quick ? 0.05 : 4.0;
  double start = now();
  for (int round = 0;
       round < 2 || (round < 30 && now() - start < budget); ++round) {
    for (int k = 0; k < ncounts; ++k) {
      /* With --fftw-pool the same plan also runs on FFTW's own pool, its
         workers made by FFTW in the first of those executions; the two
         pools take turns first from round to round. */
      for (int turn = 0; turn < (fftw_pool ? 2 : 1); ++turn) {
        bool on_fftw = fftw_pool && (turn + round) % 2 == 1;
        fftw_threads_set_callback(on_fftw ? nullptr : &threads_parallel_loop, nullptr);
        for (int b = 0; b < burst; ++b) {
          fill(a, total);
          double t0 = now();
          fftw_execute(plans[k]);
          (on_fftw ? own : times)[k].push_back(now() - t0);
        }
      }
      fftw_threads_set_callback(&threads_parallel_loop, nullptr);
      for (int b = 0; b < burst && !fftw_pool; ++b) {
        double t0 = now();
        parallel_copy(copy_to, reinterpret_cast<char *>(a), bytes, counts[k]);
        copies[k].push_back(now() - t0);
      }
      for (int b = 0; b < burst && by_rows; ++b) {
        fill(a, total);
        double t0 = now();
        threads_parallel_loop(&rows_block, reinterpret_cast<char *>(row_jobs[k].data()),
                              sizeof(rows_job), counts[k], nullptr);
        rows[k].push_back(now() - t0);
      }
    }
  }
  for (int k = 0; k < ncounts; ++k) {
    std::printf("%s\t%s %d\t%.6e\n", argv[1], fftw_pool ? "pool-package" : "fftw",
                counts[k], median(times[k]));
  }
  for (int k = 0; k < ncounts && fftw_pool; ++k) {
    std::printf("%s\tpool-fftw %d\t%.6e\n", argv[1], counts[k], median(own[k]));
  }
  for (int k = 0; k < ncounts && !fftw_pool; ++k) {
    std::printf("%s\tcopy %d\t%.6e\n", argv[1], counts[k], median(copies[k]));
  }
  for (int k = 0; k < ncounts && by_rows; ++k) {
    std::printf("%s\trows %d\t%.6e\n", argv[1], counts[k], median(rows[k]));
  }
  fftw_free(copy_to);
  for (int k = 0; k < ncounts && by_rows; ++k) fftw_destroy_plan(row_jobs[k][0].plan);
  for (int k = 0; k < ncounts; ++k) fftw_destroy_plan(plans[k]);
  fftw_free(a);
  return 0;
}
