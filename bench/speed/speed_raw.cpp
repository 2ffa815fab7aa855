/*
 * speed_raw.cpp --
 *
 * FFTW alone on the plans of the package's operators, for bench/speed/run:
 * every plan is made FFTW_WISDOM_ONLY from the wisdom that the package
 * saved, so that it is the very plan the operator runs.
 *
 *   morv_bench_speed_raw [--quick] WISDOM CASEFILE OUT
 *
 * CASEFILE is bench/speed/cases.txt's format.  For each case, appends to
 * OUT lines "ID|KEY|SECONDS", each the median of many runs:
 *   out, outu, in, inu  one execute of the case's transform in that layout
 *                (aligned, or FFTW_UNALIGNED), on preplanned arrays whose
 *                pages exist, the input refilled outside the timed region;
 *                absent when the wisdom holds no such plan;
 *   fill         the pass that writes the input where FFTW reads it: the
 *                padded rows of an in-place r2c, else a copy;
 *   fresh        a new result as the package makes one: malloc, huge pages
 *                asked for from 4 MiB as the package does, one write per
 *                page, free: the first touch of fresh pages, next to
 *                nothing when the C library reuses freed memory.
 */

#include <fftw3.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

double budget = 0.3;

double now()
{
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return (n & 1) ? v[n/2] : 0.5*(v[n/2 - 1] + v[n/2]);
}

/* Median time of BODY, REFILL untimed before each; short bodies in
   batches of K pairs from which K refills alone are subtracted. */
double measure(const std::function<void()> &body,
               const std::function<void()> &refill)
{
  refill();
  double t0 = now();
  body();
  double once = std::max(now() - t0, 1e-9);
  long k = once < 2e-4 ? static_cast<long>(2e-4/once) + 1 : 1;
  long samples = std::max(5L, std::min(301L, static_cast<long>(budget/(k*once))));
  std::vector<double> t(samples);
  for (long s = 0; s < samples; ++s) {
    if (k == 1) {
      refill();
      double a = now();
      body();
      t[s] = now() - a;
    } else {
      double a = now();
      for (long i = 0; i < k; ++i) {
        refill();
        body();
      }
      double b = now();
      for (long i = 0; i < k; ++i) refill();
      t[s] = std::max(0.0, ((b - a) - (now() - b))/k);
    }
  }
  return median(t);
}

double *new_doubles(long n)
{
  n = std::max(n, 2L);
  double *p = static_cast<double *>(fftw_malloc(8*n));
  if (p == nullptr) {
    std::fprintf(stderr, "morv_bench_speed_raw: out of memory\n");
    std::exit(1);
  }
  std::memset(p, 0, 8*n);
  return p;
}

void advise_huge(void *data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
  if (bytes < (4u << 20)) return;
  const uintptr_t huge = 2u << 20;
  uintptr_t start = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#endif
}

struct speed_case {
  std::string id, kind;
  int job = 0;
  std::vector<int> dims;   /* fastest first */
};

void run_case(const speed_case &c, FILE *out)
{
  int rank = static_cast<int>(c.dims.size());
  std::vector<int> shape(rank);
  long n = 1;
  for (int i = 0; i < rank; ++i) {
    shape[i] = c.dims[rank - 1 - i];
    n *= c.dims[i];
  }
  long first = c.dims[0], half = first/2 + 1, rows = n/first;
  bool cplx = c.kind == "c2c", r2c = c.kind == "r2c";
  int sign = (c.job == 0 || c.job == 3) ? FFTW_FORWARD : FFTW_BACKWARD;
  long nin = cplx ? 2*n : (r2c ? n : 2*rows*half);
  long nout = cplx ? 2*n : (r2c ? 2*rows*half : n);
  long nip = cplx ? 2*n : 2*rows*half;
  double *src = new_doubles(nin), *in = new_doubles(nin);
  double *res = new_doubles(nout), *ip = new_doubles(nip);
  std::srand(12345);
  for (long k = 0; k < nin; ++k) src[k] = std::rand()/(RAND_MAX + 1.0) - 0.5;
  auto pad = [&]() {
    long stride = 2*half;
    for (long r = 0; r < rows; ++r) {
      std::memcpy(ip + r*stride, src + r*first, 8*first);
      for (long j = first; j < stride; ++j) ip[r*stride + j] = 0.0;
    }
  };
  const char *names[4] = {"out", "outu", "in", "inu"};
  for (int l = 0; l < 4; ++l) {
    bool inplace = l >= 2;
    unsigned flags = FFTW_MEASURE | FFTW_WISDOM_ONLY | FFTW_DESTROY_INPUT
      | ((l & 1) ? FFTW_UNALIGNED : 0u);
    double *pi = inplace ? ip : in, *po = inplace ? ip : res;
    fftw_complex *zi = reinterpret_cast<fftw_complex *>(pi);
    fftw_complex *zo = reinterpret_cast<fftw_complex *>(po);
    fftw_plan p = cplx ? fftw_plan_dft(rank, shape.data(), zi, zo, sign, flags)
      : r2c ? fftw_plan_dft_r2c(rank, shape.data(), pi, zo, flags)
      : fftw_plan_dft_c2r(rank, shape.data(), zi, po, flags);
    if (p == nullptr) continue;
    auto refill = [&]() {
      if (inplace && r2c) pad();
      else std::memcpy(pi, src, 8*nin);
    };
    double t = measure([&]() { fftw_execute(p); }, refill);
    std::fprintf(out, "%s|%s|%.6g\n", c.id.c_str(), names[l], t);
    fftw_destroy_plan(p);
  }
  double fill = r2c ? measure(pad, []() {})
    : measure([&]() { std::memcpy(in, src, 8*nin); }, []() {});
  std::fprintf(out, "%s|fill|%.6g\n", c.id.c_str(), fill);
  double fresh = measure([&]() {
    size_t bytes = 8*static_cast<size_t>(nout);
    char *p = static_cast<char *>(std::malloc(bytes));
    advise_huge(p, bytes);
    volatile char *q = p;
    for (size_t b = 0; b < bytes; b += 4096) q[b] = 1;
    std::free(p);
  }, []() {});
  std::fprintf(out, "%s|fresh|%.6g\n", c.id.c_str(), fresh);
  fftw_free(src);
  fftw_free(in);
  fftw_free(res);
  fftw_free(ip);
}

} /* namespace */

int main(int argc, char **argv)
{
  /* The package's wisdom may name FFTW's thread solvers. */
  fftw_init_threads();
  int a = 1;
  if (a < argc && std::strcmp(argv[a], "--quick") == 0) {
    budget = 0.02;
    ++a;
  }
  if (argc - a != 3) {
    std::fprintf(stderr, "usage: morv_bench_speed_raw [--quick] WISDOM CASEFILE OUT\n");
    return 2;
  }
  if (!fftw_import_wisdom_from_filename(argv[a])) {
    std::fprintf(stderr, "morv_bench_speed_raw: cannot import wisdom from %s\n", argv[a]);
    return 1;
  }
  std::ifstream f(argv[a + 1]);
  FILE *out = std::fopen(argv[a + 2], "a");
  if (!f || out == nullptr) {
    std::fprintf(stderr, "morv_bench_speed_raw: cannot open %s or %s\n",
                 argv[a + 1], argv[a + 2]);
    return 1;
  }
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream ls(line);
    speed_case c;
    std::string form;
    int align = 0, d = 0;
    if (!(ls >> c.id) || c.id[0] == '#') continue;
    ls >> c.kind >> c.job >> form >> align;
    while (ls >> d) c.dims.push_back(d);
    if (c.dims.empty()) {
      std::fprintf(stderr, "morv_bench_speed_raw: bad case line: %s\n", line.c_str());
      return 1;
    }
    run_case(c, out);
  }
  std::fclose(out);
  return 0;
}
