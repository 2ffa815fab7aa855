/*
 * threads_limit.cpp --
 *
 * FFTW alone on the package's worker pool: times an in-place complex
 * transform on an aligned array, planned with FFTW_MEASURE for 1, 2, 4
 * and 8 threads, and prints "case<TAB>fftw N<TAB>seconds" lines (median of
 * several executions), the bound that the operator's `op, z` approaches
 * when nothing but the transform runs on several threads.
 *
 *   morv_bench_threads_limit NAME RANK LEN1 [LEN2 [LEN3]] [--quick]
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

int main(int argc, char **argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s NAME RANK LEN1 [LEN2 [LEN3]] [--quick]\n", argv[0]);
    return 2;
  }
  bool quick = std::strcmp(argv[argc - 1], "--quick") == 0;
  int rank = std::atoi(argv[2]);
  if (rank < 1 || rank > 3 || argc < 3 + rank) return 2;
  int n[3];
  long total = 1;
  for (int i = 0; i < rank; ++i) {
    /* Yorick's first dimension is FFTW's last. */
    n[rank - 1 - i] = std::atoi(argv[3 + i]);
    total *= n[rank - 1 - i];
  }
  fftw_complex *a = fftw_alloc_complex(total);
  double budget = quick ? 0.05 : 1.0;
  const int counts[] = {1, 2, 4, 8};
  for (int nt : counts) {
    threads_plan_begin(nt);
    fftw_plan p = fftw_plan_dft(rank, n, a, a, FFTW_FORWARD, FFTW_MEASURE);
    threads_plan_end();
    std::vector<double> times;
    double start = now();
    while (times.size() < 3 || (times.size() < 101 && now() - start < budget)) {
      for (long i = 0; i < total; ++i) {
        a[i][0] = (i % 7) - 3.0;
        a[i][1] = (i % 5) - 2.0;
      }
      double t0 = now();
      fftw_execute(p);
      times.push_back(now() - t0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s\tfftw %d\t%.6e\n", argv[1], nt, times[(times.size() - 1)/2]);
    fftw_destroy_plan(p);
  }
  fftw_free(a);
  return 0;
}
