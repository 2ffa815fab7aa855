/*
 * limit.cpp --
 *
 * What the transforms of the morv_fftw3 operator cost without the
 * interpreter: FFTW executing the operator's own plans, the fastest plan
 * that FFTW itself finds over every layout and planner mode, and the
 * memory traffic that each evaluation path adds.  bench.i builds its
 * ratios from these numbers.
 *
 *   morv_bench_limit [--budget SECONDS] [--wisdom FILE] CASEFILE
 *
 * CASEFILE ("-" for standard input) has one case per line:
 *   ID KIND N1 [N2 ...]
 * KIND is c2c_f, c2c_b (complex forward, backward), r2c or c2r; N1 ... are
 * the lengths in Yorick's order, fastest varying first.
 *
 * Every case is planned in four layouts: out of place ("out") and in
 * place ("in"), each aligned (planned on fftw_malloc arrays, without
 * FFTW_UNALIGNED) or unaligned (with FFTW_UNALIGNED: "outu", "inu"), all
 * with FFTW_DESTROY_INPUT, as the operator plans them.  Every plan runs
 * on 16-byte aligned arrays, which an FFTW_UNALIGNED plan accepts too.
 * The planner modes, in this order:
 *   est   FFTW_ESTIMATE, from empty wisdom: the plans of an operator with
 *         planning 0 in a fresh session;
 *   own   FFTW_MEASURE taken from FILE's wisdom only (the wisdom that the
 *         interpreter exported after its operators planned): the very
 *         plans of an operator with planning 1; a layout that the
 *         operator never planned is absent;
 *   meas  FFTW_MEASURE made here, after FILE's wisdom was read, for the
 *         layouts that the operator did not plan (the others would give
 *         the operator's plan again: "-").
 *
 * Output: "fftw_version STRING", then lines "ID KEY SECONDS" (SECONDS "-"
 * for an absent plan), each time the median of many runs:
 *   MODE.LAYOUT  one execution on a freshly refilled input (the refill is
 *                not timed), MODE est, own or meas;
 *   copy     one copy of the input into another array (the conversion
 *            into the workspace);
 *   pad      the fill of an in-place workspace: rows padded for r2c, else
 *            the copy;
 *   copyout  the copy of an in-place workspace into the result: row by
 *            row for c2r, else whole;
 *   scale    one multiplication pass over the input's doubles;
 *   alloc    malloc of the result, one write per page, free: the cost of
 *            fresh pages when the C library maps the result anew (32 MiB
 *            and more), next to nothing when it reuses freed memory;
 *   hugealloc  the same with madvise(MADV_HUGEPAGE) on the result before
 *            its first write: what transparent huge pages (in "madvise"
 *            mode) would save.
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
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double budget = 0.15;   /* seconds spent on each execution time */
const double side_budget_share = 0.5;  /* share for the other timings */
const double batch_seconds = 2e-4;  /* batch short runs to this length */
const uintptr_t page = 4096;

enum layout { OUT, OUT_U, IN, IN_U, LAYOUTS };
const char *const layout_name[LAYOUTS] = {"out", "outu", "in", "inu"};

double now()
{
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch())
    .count();
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return (n & 1) ? v[n/2] : 0.5*(v[n/2 - 1] + v[n/2]);
}

/* Median time of BODY.  REFILL restores what BODY destroys and is never
   part of the time: long bodies are timed one by one, short ones in
   batches of K (refill, body) pairs from which a batch of K refills alone
   is subtracted. */
double measure(const std::function<void()> &body,
               const std::function<void()> &refill, double seconds)
{
  refill();
  double t0 = now();
  body();
  double once = now() - t0;       /* also the warm-up run */
  long k = 1;
  if (once < batch_seconds) {
    k = static_cast<long>(batch_seconds/std::max(once, 1e-9)) + 1;
  }
  long samples = static_cast<long>(seconds/(k*std::max(once, 1e-9)));
  samples = std::max(5L, std::min(samples, 1001L));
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
      double c = now();
      t[s] = std::max(0.0, ((b - a) - (c - b))/k);
    }
  }
  return median(t);
}

void nothing() {}

/* N doubles from FFTW's allocator, cleared so that their pages exist. */
double *new_doubles(long n)
{
  n = std::max(n, 2L);
  double *p = static_cast<double *>(fftw_malloc(8*n));
  if (p == nullptr) {
    std::fprintf(stderr, "morv_bench_limit: out of memory\n");
    std::exit(1);
  }
  std::memset(p, 0, 8*n);
  return p;
}

/* Rows of n doubles, each followed by one zero (odd n) or two (even n):
   the input layout of an in-place real-to-complex transform. */
void pad_rows(double *dst, const double *src, long n, long rows)
{
  long stride = 2*(n/2 + 1);
  for (long r = 0; r < rows; ++r) {
    std::memcpy(dst + r*stride, src + r*n, 8*n);
    for (long j = n; j < stride; ++j) dst[r*stride + j] = 0.0;
  }
}

/* One case: its arrays and the timings of its plans. */
class bench_case {
public:
  std::string id, kind;
  std::vector<int> dims;   /* Yorick order, fastest first */
  std::vector<std::pair<std::string, double>> times;  /* < 0: absent */

  void setup();
  void time_plans(const char *mode, unsigned rigour, bool own);
  void time_traffic();
  void release();

private:
  bool planned[LAYOUTS] = {false, false, false, false};  /* own plans */
  int rank = 0;
  std::vector<int> shape;   /* FFTW order, slowest first */
  long first = 0, rows = 0, half = 0;
  long nin = 0, nout = 0, nip = 0;   /* doubles: input, output, in place */
  bool cplx = false, r2c = false;
  double *src = nullptr, *in = nullptr, *out = nullptr, *ip = nullptr;

  fftw_plan make_plan(layout l, unsigned flags);
  void refill(layout l);
  void execute(fftw_plan p, layout l);
};

void bench_case::setup()
{
  rank = static_cast<int>(dims.size());
  shape.resize(rank);
  long n = 1;
  for (int i = 0; i < rank; ++i) {
    shape[i] = dims[rank - 1 - i];
    n *= dims[i];
  }
  first = dims[0];
  half = first/2 + 1;
  rows = n/first;
  cplx = (kind == "c2c_f" || kind == "c2c_b");
  r2c = (kind == "r2c");
  nin = cplx ? 2*n : (r2c ? n : 2*rows*half);
  nout = cplx ? 2*n : (r2c ? 2*rows*half : n);
  nip = cplx ? 2*n : 2*rows*half;
  src = new_doubles(nin);
  std::srand(12345);
  for (long k = 0; k < nin; ++k) src[k] = std::rand()/(RAND_MAX + 1.0) - 0.5;
  in = new_doubles(nin);
  out = new_doubles(nout);
  ip = new_doubles(nip);
}

void bench_case::release()
{
  fftw_free(src);
  fftw_free(in);
  fftw_free(out);
  fftw_free(ip);
}

fftw_plan bench_case::make_plan(layout l, unsigned flags)
{
  bool inplace = (l == IN || l == IN_U);
  if (l == OUT_U || l == IN_U) flags |= FFTW_UNALIGNED;
  flags |= FFTW_DESTROY_INPUT;
  double *pi = inplace ? ip : in;
  double *po = inplace ? ip : out;
  fftw_complex *zi = reinterpret_cast<fftw_complex *>(pi);
  fftw_complex *zo = reinterpret_cast<fftw_complex *>(po);
  if (cplx) {
    return fftw_plan_dft(rank, shape.data(), zi, zo,
                         kind == "c2c_f" ? FFTW_FORWARD : FFTW_BACKWARD, flags);
  } else if (r2c) {
    return fftw_plan_dft_r2c(rank, shape.data(), pi, zo, flags);
  }
  return fftw_plan_dft_c2r(rank, shape.data(), zi, po, flags);
}

void bench_case::refill(layout l)
{
  if (l == OUT || l == OUT_U) {
    std::memcpy(in, src, 8*nin);
  } else if (r2c) {
    pad_rows(ip, src, first, rows);
  } else {
    std::memcpy(ip, src, 8*nin);
  }
}

void bench_case::execute(fftw_plan p, layout l)
{
  bool inplace = (l == IN || l == IN_U);
  double *pi = inplace ? ip : in;
  double *po = inplace ? ip : out;
  if (cplx) {
    fftw_execute_dft(p, reinterpret_cast<fftw_complex *>(pi),
                     reinterpret_cast<fftw_complex *>(po));
  } else if (r2c) {
    fftw_execute_dft_r2c(p, pi, reinterpret_cast<fftw_complex *>(po));
  } else {
    fftw_execute_dft_c2r(p, reinterpret_cast<fftw_complex *>(pi), po);
  }
}

/* Times the plans of MODE in the four layouts.  OWN: the operator's plans,
   taken from the wisdom only (absent where it holds none); otherwise each
   layout is planned here, except those already timed as the operator's. */
void bench_case::time_plans(const char *mode, unsigned rigour, bool own)
{
  for (int k = 0; k < LAYOUTS; ++k) {
    layout l = static_cast<layout>(k);
    double t = -1.0;
    if (own || !planned[k]) {
      fftw_plan p = make_plan(l, rigour | (own ? FFTW_WISDOM_ONLY : 0u));
      if (p == nullptr && !own) {
        std::fprintf(stderr, "morv_bench_limit: no %s plan for %s %s\n",
                     mode, id.c_str(), layout_name[k]);
        std::exit(1);
      }
      if (p != nullptr) {
        if (own) planned[k] = true;
        t = measure([&]() { execute(p, l); }, [&]() { refill(l); }, budget);
        fftw_destroy_plan(p);
      }
    }
    times.emplace_back(std::string(mode) + "." + layout_name[k], t);
  }
}

void bench_case::time_traffic()
{
  double side = budget*side_budget_share;
  times.emplace_back("copy", measure([&]() {
    std::memcpy(in, src, 8*nin);
  }, nothing, side));
  times.emplace_back("pad", measure([&]() { refill(IN); }, nothing, side));
  if (kind == "c2r") {
    times.emplace_back("copyout", measure([&]() {
      for (long r = 0; r < rows; ++r) {
        std::memcpy(out + r*first, ip + r*2*half, 8*first);
      }
    }, nothing, side));
  } else {
    times.emplace_back("copyout", measure([&]() {
      std::memcpy(out, ip, 8*nout);
    }, nothing, side));
  }
  times.emplace_back("scale", measure([&]() {
    for (long k = 0; k < nin; ++k) in[k] *= 0.5;
  }, [&]() { std::memcpy(in, src, 8*nin); }, side));
  for (int huge = 0; huge < 2; ++huge) {
    times.emplace_back(huge ? "hugealloc" : "alloc", measure([&]() {
      char *p = static_cast<char *>(std::malloc(8*nout));
      if (huge) {
        uintptr_t a = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
        uintptr_t e = (reinterpret_cast<uintptr_t>(p) + 8*nout) & ~(page - 1);
        if (e > a) madvise(reinterpret_cast<void *>(a), e - a, MADV_HUGEPAGE);
      }
      volatile char *q = p;
      for (long b = 0; b < 8*nout; b += page) q[b] = 1;
      std::free(p);
    }, nothing, side));
  }
}

int usage()
{
  std::fprintf(stderr,
               "usage: morv_bench_limit [--budget SECONDS] [--wisdom FILE] "
               "CASEFILE\n");
  return 2;
}

} /* namespace */

int main(int argc, char **argv)
{
  /* Wisdom of the package names FFTW's thread solvers, which exist only
     once its thread support is set up. */
  fftw_init_threads();
  std::string wisdom, file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--budget" && i + 1 < argc) {
      budget = std::atof(argv[++i]);
    } else if (a == "--wisdom" && i + 1 < argc) {
      wisdom = argv[++i];
    } else if (file.empty() && (a == "-" || a[0] != '-')) {
      file = a;
    } else {
      return usage();
    }
  }
  if (file.empty() || budget <= 0) return usage();

  std::ifstream f;
  if (file != "-") {
    f.open(file);
    if (!f) {
      std::fprintf(stderr, "morv_bench_limit: cannot read %s\n", file.c_str());
      return 1;
    }
  }
  std::istream &is = (file == "-") ? std::cin : f;

  std::vector<bench_case> cases;
  std::string line;
  while (std::getline(is, line)) {
    std::istringstream ls(line);
    bench_case c;
    if (!(ls >> c.id) || c.id[0] == '#') continue;
    ls >> c.kind;
    int d;
    while (ls >> d) c.dims.push_back(d);
    bool known = c.kind == "c2c_f" || c.kind == "c2c_b" || c.kind == "r2c"
      || c.kind == "c2r";
    bool lengths = !c.dims.empty() && c.dims.size() <= 10
      && std::all_of(c.dims.begin(), c.dims.end(), [](int n) { return n > 0; });
    if (!known || !lengths) {
      std::fprintf(stderr, "morv_bench_limit: bad case line: %s\n",
                   line.c_str());
      return 1;
    }
    cases.push_back(c);
  }
  for (bench_case &c : cases) c.setup();

  /* FFTW_ESTIMATE follows wisdom too: every estimated plan is made before
     any wisdom exists. */
  for (bench_case &c : cases) c.time_plans("est", FFTW_ESTIMATE, false);
  if (!wisdom.empty()) {
    if (!fftw_import_wisdom_from_filename(wisdom.c_str())) {
      std::fprintf(stderr, "morv_bench_limit: cannot import wisdom from %s\n",
                   wisdom.c_str());
      return 1;
    }
    for (bench_case &c : cases) c.time_plans("own", FFTW_MEASURE, true);
  }
  for (bench_case &c : cases) {
    c.time_plans("meas", FFTW_MEASURE, false);
    c.time_traffic();
  }

  std::printf("fftw_version %s\n", fftw_version);
  for (bench_case &c : cases) {
    for (const auto &t : c.times) {
      if (t.second < 0) std::printf("%s %s -\n", c.id.c_str(), t.first.c_str());
      else std::printf("%s %s %.9g\n", c.id.c_str(), t.first.c_str(), t.second);
    }
    c.release();
  }
  return 0;
}
