/* Times OpenBLAS's zgemm alone, on one thread, for the matrix products
 * of a zoom operator's matrix passes:
 *   zgemm_time BUDGET M1 N1 K1 [M2 N2 K2 ...]
 * One call is the sequence of products C(M x N) = A(M x K) B(K x N),
 * column-major, on operands made once and filled with random values.
 * Prints the median seconds of a call over about BUDGET seconds (at
 * least 3 calls, after one warm-up call).
 */
#define _POSIX_C_SOURCE 199309L
#include <complex.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <cblas.h>

extern void openblas_set_num_threads(int);

static double now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

static int cmp(const void *a, const void *b)
{
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
  if (argc < 5 || (argc - 2) % 3) {
    fprintf(stderr, "usage: zgemm_time BUDGET M1 N1 K1 [M2 N2 K2 ...]\n");
    return 2;
  }
  double budget = atof(argv[1]);
  int np = (argc - 2) / 3;
  int *m = malloc(np * sizeof *m), *n = malloc(np * sizeof *n), *k = malloc(np * sizeof *k);
  double complex **a = malloc(np * sizeof *a), **b = malloc(np * sizeof *b),
                 **c = malloc(np * sizeof *c);
  openblas_set_num_threads(1);
  srand(1);
  for (int p = 0; p < np; ++p) {
    m[p] = atoi(argv[2 + 3 * p]);
    n[p] = atoi(argv[3 + 3 * p]);
    k[p] = atoi(argv[4 + 3 * p]);
    size_t la = (size_t)m[p] * k[p], lb = (size_t)k[p] * n[p], lc = (size_t)m[p] * n[p];
    a[p] = malloc(la * sizeof **a);
    b[p] = malloc(lb * sizeof **b);
    c[p] = malloc(lc * sizeof **c);
    if (!a[p] || !b[p] || !c[p]) {
      fprintf(stderr, "zgemm_time: out of memory\n");
      return 1;
    }
    for (size_t i = 0; i < la; ++i) a[p][i] = rand() / (double)RAND_MAX + I * (rand() / (double)RAND_MAX);
    for (size_t i = 0; i < lb; ++i) b[p][i] = rand() / (double)RAND_MAX + I * (rand() / (double)RAND_MAX);
  }
  const double complex one = 1.0, zero = 0.0;
  double one_call = 0.0;
  for (int rep = 0; rep < 2; ++rep) {
    double t0 = now();
    for (int p = 0; p < np; ++p)
      cblas_zgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m[p], n[p], k[p], &one,
                  a[p], m[p], b[p], k[p], &zero, c[p], m[p]);
    one_call = now() - t0;
  }
  int calls = (int)(budget / (one_call > 1e-6 ? one_call : 1e-6));
  if (calls < 3) calls = 3;
  if (calls > 200) calls = 200;
  double *s = malloc(calls * sizeof *s);
  for (int r = 0; r < calls; ++r) {
    double t0 = now();
    for (int p = 0; p < np; ++p)
      cblas_zgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m[p], n[p], k[p], &one,
                  a[p], m[p], b[p], k[p], &zero, c[p], m[p]);
    s[r] = now() - t0;
  }
  qsort(s, calls, sizeof *s, cmp);
  printf("%.6g\n", calls % 2 ? s[calls / 2] : 0.5 * (s[calls / 2 - 1] + s[calls / 2]));
  return 0;
}
