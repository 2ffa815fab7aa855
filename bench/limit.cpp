/*
 * limit.cpp --
 *
 * What the transforms of the morv_fftw3 operator cost without the
 * interpreter: FFTW executing the very plans that the operator makes, plus
 * the memory traffic that each evaluation path cannot avoid.  bench.i
 * builds its "limit" columns from these numbers.
 *
 *   morv_bench_limit [--budget SECONDS] [--wisdom FILE] CASEFILE
 *
 * CASEFILE ("-" for standard input) has one case per line:
 *   ID KIND PLANNING ALIGN N1 [N2 ...]
 * KIND is c2c_f, c2c_b (complex forward, backward), r2c or c2r; PLANNING 0
 * (FFTW_ESTIMATE) or 1 (FFTW_MEASURE); ALIGN 0 (out of place, unaligned,
 * run with the new-array execute functions) or 1 (in place on fftw_malloc
 * memory, run with fftw_execute); N1 ... are the lengths in Yorick's order,
 * fastest varying first.  The plans take the operator's flags, always with
 * FFTW_DESTROY_INPUT.  With --wisdom, FFTW's wisdom is read from FILE
 * just before the first case with PLANNING 1, so that measured plans are
 * the ones the interpreter run chose, while the FFTW_ESTIMATE cases, listed
 * first, are planned from the same empty wisdom as the operators were.
 * Cases with PLANNING 1 then take their plans from the wisdom only.
 *
 * Output: "fftw_version STRING", then one line per case
 *   ID exec copy_in alloc copy_out scale zero
 * in seconds, each the median of many runs:
 *   exec      one execution on a freshly refilled input (the refill is not
 *             timed);
 *   copy_in   align 0: one copy of the input into another buffer;
 *             align 1: the fill of the workspace (rows padded for r2c);
 *   alloc     malloc of the output, one write per page, free;
 *   copy_out  align 1: the copy of the workspace into an output array
 *             (row by row for c2r); 0 for align 0;
 *   scale     one multiplication pass over the input's doubles;
 *   zero      one memset of the output (what the interpreter does to every
 *             array it pushes).
 */

#include <fftw3.h>

#include <algorithm>
#include <chrono>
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
const double side_budget_share = 0.25;  /* share for the other timings */
const double batch_seconds = 2e-4;  /* batch short runs to this length */
const long page = 4096;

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

/* A buffer of doubles from malloc, written once so that its pages exist. */
double *new_doubles(long n)
{
  double *p = static_cast<double *>(std::malloc(8*std::max(n, 1L)));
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

struct bench_case {
  std::string id, kind;
  int planning = 0, align = 0;
  std::vector<int> dims;   /* Yorick order, fastest first */
};

struct result {
  double exec = 0, copy_in = 0, alloc = 0, copy_out = 0, scale = 0,
    zero = 0;
};

result run_case(const bench_case &c, bool from_wisdom)
{
  int rank = static_cast<int>(c.dims.size());
  std::vector<int> shape(rank);   /* FFTW order, slowest first */
  long n = 1;
  for (int i = 0; i < rank; ++i) {
    shape[i] = c.dims[rank - 1 - i];
    n *= c.dims[i];
  }
  long first = c.dims[0];
  long half = first/2 + 1;
  long rows = n/first;
  bool cplx = (c.kind == "c2c_f" || c.kind == "c2c_b");
  /* Sizes in doubles: input, output and the shared workspace. */
  long nin = cplx ? 2*n : (c.kind == "r2c" ? n : 2*rows*half);
  long nout = cplx ? 2*n : (c.kind == "r2c" ? 2*rows*half : n);
  long wsize = cplx ? 2*n : 2*rows*half;

  unsigned flags = FFTW_DESTROY_INPUT
    | (c.planning ? FFTW_MEASURE : FFTW_ESTIMATE)
    | (c.align ? 0u : static_cast<unsigned>(FFTW_UNALIGNED));

  double *src = new_doubles(nin);
  std::srand(12345);
  for (long k = 0; k < nin; ++k) src[k] = std::rand()/(RAND_MAX + 1.0) - 0.5;
  /* One spare double, so that the arrays can start 8 bytes further. */
  double *in_raw = new_doubles(nin + 1);
  double *out_raw = new_doubles(nout + 1);
  double *in = in_raw, *out = out_raw;
  double *ws = nullptr;
  if (c.align) {
    ws = static_cast<double *>(fftw_malloc(8*wsize));
    std::memset(ws, 0, 8*wsize);
  }
  auto make_plan = [&](double *pi, double *po, unsigned f) {
    fftw_complex *zi = reinterpret_cast<fftw_complex *>(pi);
    fftw_complex *zo = reinterpret_cast<fftw_complex *>(po);
    if (cplx) {
      return fftw_plan_dft(rank, shape.data(), zi, zo,
                           c.kind == "c2c_f" ? FFTW_FORWARD : FFTW_BACKWARD, f);
    } else if (c.kind == "r2c") {
      return fftw_plan_dft_r2c(rank, shape.data(), pi, zo, f);
    }
    return fftw_plan_dft_c2r(rank, shape.data(), zi, po, f);
  };
  /* FFTW files wisdom under the alignment of the planning arrays, even
     for FFTW_UNALIGNED plans, and the interpreter's planning arrays may
     start at 8 modulo 16: with wisdom, only a plan found in it is taken,
     at either alignment, so that a measured plan is never remade here. */
  fftw_plan plan = nullptr;
  if (c.align) {
    plan = make_plan(ws, ws, flags | (from_wisdom ? FFTW_WISDOM_ONLY : 0u));
  } else if (from_wisdom) {
    for (int off = 0; off < 2 && plan == nullptr; ++off) {
      in = in_raw + off;
      out = out_raw + off;
      plan = make_plan(in, out, flags | FFTW_WISDOM_ONLY);
    }
  } else {
    plan = make_plan(in, out, flags);
  }
  if (plan == nullptr) {
    std::fprintf(stderr, "morv_bench_limit: no plan for %s%s\n", c.id.c_str(),
                 from_wisdom ? " in the wisdom" : "");
    std::exit(1);
  }

  bool r2c = (c.kind == "r2c");
  auto fill_ws = [&]() {
    if (r2c) pad_rows(ws, src, first, rows);
    else std::memcpy(ws, src, 8*nin);
  };
  auto fill_in = [&]() { std::memcpy(in, src, 8*nin); };

  result r;
  double side = budget*side_budget_share;
  if (c.align) {
    r.exec = measure([&]() { fftw_execute(plan); }, fill_ws, budget);
    r.copy_in = measure(fill_ws, nothing, side);
    if (c.kind == "c2r") {
      r.copy_out = measure([&]() {
        for (long row = 0; row < rows; ++row) {
          std::memcpy(out + row*first, ws + row*2*half, 8*first);
        }
      }, nothing, side);
    } else {
      r.copy_out = measure([&]() { std::memcpy(out, ws, 8*nout); },
                           nothing, side);
    }
  } else {
    std::function<void()> exec;
    if (cplx) {
      exec = [&]() {
        fftw_execute_dft(plan, reinterpret_cast<fftw_complex *>(in),
                         reinterpret_cast<fftw_complex *>(out));
      };
    } else if (r2c) {
      exec = [&]() {
        fftw_execute_dft_r2c(plan, in, reinterpret_cast<fftw_complex *>(out));
      };
    } else {
      exec = [&]() {
        fftw_execute_dft_c2r(plan, reinterpret_cast<fftw_complex *>(in), out);
      };
    }
    r.exec = measure(exec, fill_in, budget);
    r.copy_in = measure(fill_in, nothing, side);
  }
  r.alloc = measure([&]() {
    volatile char *p = static_cast<char *>(std::malloc(8*nout));
    for (long b = 0; b < 8*nout; b += page) p[b] = 1;
    std::free(const_cast<char *>(p));
  }, nothing, side);
  r.scale = measure([&]() {
    for (long k = 0; k < nin; ++k) in[k] *= 0.5;
  }, fill_in, side);
  r.zero = measure([&]() { std::memset(out, 0, 8*nout); }, nothing, side);

  fftw_destroy_plan(plan);
  if (ws) fftw_free(ws);
  std::free(src);
  std::free(in_raw);
  std::free(out_raw);
  return r;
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
#ifdef MORV_THREADS
  /* Wisdom of the threaded package names FFTW's thread solvers, which
     exist only once its thread support is set up. */
  fftw_init_threads();
#endif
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

  std::printf("fftw_version %s\n", fftw_version);
  std::fflush(stdout);
  std::string line;
  bool imported = false;
  while (std::getline(is, line)) {
    std::istringstream ls(line);
    bench_case c;
    if (!(ls >> c.id)) continue;
    if (c.id[0] == '#') continue;
    ls >> c.kind >> c.planning >> c.align;
    int d;
    while (ls >> d) c.dims.push_back(d);
    bool known = c.kind == "c2c_f" || c.kind == "c2c_b" || c.kind == "r2c"
      || c.kind == "c2r";
    if (!known || c.dims.empty() || c.dims.size() > 10) {
      std::fprintf(stderr, "morv_bench_limit: bad case line: %s\n",
                   line.c_str());
      return 1;
    }
    if (c.planning && !wisdom.empty() && !imported) {
      if (!fftw_import_wisdom_from_filename(wisdom.c_str())) {
        std::fprintf(stderr, "morv_bench_limit: cannot import wisdom from %s\n",
                     wisdom.c_str());
        return 1;
      }
      imported = true;
    }
    result r = run_case(c, c.planning && imported);
    std::printf("%s %.9g %.9g %.9g %.9g %.9g %.9g\n", c.id.c_str(), r.exec,
                r.copy_in, r.alloc, r.copy_out, r.scale, r.zero);
    std::fflush(stdout);
  }
  return 0;
}
