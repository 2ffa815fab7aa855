/*
 * conv_raw.cpp --
 *
 * The convolutions of bench/convolution/conv.i done by FFTW alone, without the
 * interpreter: the limit that a convolver's call can reach.  For each
 * case the data are zero padded to the convolver's padded lengths, the
 * kernel's spectrum is made once (scaled by 1/N), and one convolution is
 * an out-of-place real-to-complex transform of the padded array into the
 * spectrum, one complex product pass with the kernel's spectrum and the
 * complex-to-real transform back into the padded array, the plans made
 * with FFTW_MEASURE | FFTW_DESTROY_INPUT on fftw_malloc arrays (as the
 * package makes its own).
 *
 *   morv_bench_conv_raw [--own WISDOM] WORK
 *
 * WORK/cases.txt has one line per case,
 *   LABEL STEM D N1..ND K1..KD P1..PD T1..TD
 * lengths in Yorick's order (fastest first): the data's, the kernel's
 * (1 where it has none), the padded ones, and 1 for a convolved
 * dimension, 0 for a batch one.  WORK/STEM.x and WORK/STEM.k hold the
 * data and the kernel, doubles in that order.
 *
 * Every case is planned at start, from empty wisdom ("raw"); then, with
 * --own, FFTW's wisdom is replaced by WISDOM (what the package exported
 * after its convolvers planned) and each case planned again from it
 * alone ("own": the package's very plans; absent when the wisdom does
 * not give one).  Then commands are read from standard input, one a
 * line, each answered by lines on standard output ending with "done":
 *   check LABEL          writes the convolution in mode "same" (the
 *                        window that Yorick's convoln keeps) to
 *                        WORK/STEM.raw and, with own plans, WORK/STEM.own
 *   time LABEL SECONDS WARM
 *                        times each part below, in turn, in bursts of
 *                        about SECONDS (at least one call, at most 200
 *                        calls each; the first call, when shorter than
 *                        WARM seconds, is not counted), and
 *                        prints one line per call, "LABEL<TAB>WHO<TAB>SECONDS"
 *   quit
 * WHO is
 *   raw       r2c, product pass and c2r, as one convolution (the limit)
 *   own       the same with the package's plans
 *   r2c, pass, c2r   each alone
 *   fill      the padded array cleared and the data's rows copied in
 *   copyout   the output window's rows copied into an existing array
 *   fresh     the same into a new array (malloc, and madvise for huge
 *             pages as the package does for arrays of 4 MiB and more;
 *             its release is not timed)
 * What a part destroys is restored before each call, untimed: the
 * padded input before a transform from it, the spectrum before the pass
 * or the c2r, so that every call sees the data it would see inside a
 * convolution.
 */

#include <fftw3.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now()
{
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void fail(const std::string &what)
{
  std::fprintf(stderr, "morv_bench_conv_raw: %s\n", what.c_str());
  std::exit(1);
}

double *new_doubles(size_t n)
{
  double *p = static_cast<double *>(fftw_malloc(8*(n > 2 ? n : 2)));
  if (p == nullptr) fail("out of memory");
  std::memset(p, 0, 8*(n > 2 ? n : 2));
  return p;
}

std::vector<double> read_doubles(const std::string &name, size_t n)
{
  std::vector<double> v(n);
  std::ifstream f(name, std::ios::binary);
  if (!f.read(reinterpret_cast<char *>(v.data()), 8*static_cast<std::streamsize>(n))) {
    fail("cannot read " + std::to_string(n) + " doubles from " + name);
  }
  return v;
}

void write_doubles(const std::string &name, const double *p, size_t n)
{
  std::ofstream f(name, std::ios::binary);
  if (!f.write(reinterpret_cast<const char *>(p), 8*static_cast<std::streamsize>(n))) {
    fail("cannot write " + name);
  }
}

struct conv_case {
  std::string label, stem;
  int rank = 0;
  long n[8], k[8], p[8], t[8];     /* by dimension, fastest first */
  long off[8];                     /* where the "same" window starts */
  size_t nx = 1, nk = 1, np = 1, nz = 1;  /* data, kernel, padded, spectrum pairs */
  std::vector<double> x, kernel;
  double *padded = nullptr, *pristine = nullptr;  /* padded data, and a copy */
  double *z = nullptr;             /* the spectrum workspace */
  double *zr2c = nullptr, *zpass = nullptr;  /* the spectrum after r2c, after the pass */
  double *kspec = nullptr;         /* the kernel's spectrum, scaled by 1/N */
  double *out = nullptr;           /* an output array for copyout */
  fftw_plan fwd = nullptr, back = nullptr, own_fwd = nullptr, own_back = nullptr;
};

/* The guru dimensions of a case, slowest first, as the package lays
   them out: the first convolved dimension is halved in the complex
   array; out of place, both arrays are dense. */
void guru_dims(const conv_case &c, int forward, std::vector<fftw_iodim64> &dims,
               std::vector<fftw_iodim64> &batch)
{
  int halved = 0;
  while (halved < c.rank && !c.t[halved]) ++halved;
  ptrdiff_t sr = 1, sc = 1, rs[8], cs[8];
  for (int d = 0; d < c.rank; ++d) {
    rs[d] = sr;
    cs[d] = sc;
    sr *= c.p[d];
    sc *= (d == halved) ? c.p[d]/2 + 1 : c.p[d];
  }
  dims.clear();
  batch.clear();
  for (int d = c.rank - 1; d >= 0; --d) {
    fftw_iodim64 io;
    io.n = c.p[d];
    io.is = forward ? rs[d] : cs[d];
    io.os = forward ? cs[d] : rs[d];
    (c.t[d] ? dims : batch).push_back(io);
  }
}

void make_plans(conv_case &c, unsigned extra, fftw_plan *fwd, fftw_plan *back)
{
  std::vector<fftw_iodim64> dims, batch;
  unsigned flags = FFTW_MEASURE | FFTW_DESTROY_INPUT | extra;
  /* The planner computes on its arrays: plan on scratch copies so that
     the data stay as they are. */
  double *a = new_doubles(c.np), *b = new_doubles(2*c.nz);
  guru_dims(c, 1, dims, batch);
  *fwd = fftw_plan_guru64_dft_r2c(static_cast<int>(dims.size()), dims.data(),
                                  static_cast<int>(batch.size()), batch.data(),
                                  a, reinterpret_cast<fftw_complex *>(b), flags);
  guru_dims(c, 0, dims, batch);
  *back = fftw_plan_guru64_dft_c2r(static_cast<int>(dims.size()), dims.data(),
                                   static_cast<int>(batch.size()), batch.data(),
                                   reinterpret_cast<fftw_complex *>(b), a, flags);
  fftw_free(a);
  fftw_free(b);
}

/* SRC's rows, dense with lengths N, into the start of the padded rows of
   DST, cleared first: the fill of a convolution. */
void fill(const conv_case &c, const double *src, const long *n, double *dst)
{
  std::memset(dst, 0, 8*c.np);
  size_t rows = 1;
  for (int d = 1; d < c.rank; ++d) rows *= n[d];
  long idx[8] = {0};
  for (size_t r = 0; r < rows; ++r) {
    size_t at = 0, stride = c.p[0];
    for (int d = 1; d < c.rank; ++d) {
      at += idx[d]*stride;
      stride *= c.p[d];
    }
    std::memcpy(dst + at, src + r*n[0], 8*n[0]);
    for (int d = 1; d < c.rank; ++d) {
      if (++idx[d] < n[d]) break;
      idx[d] = 0;
    }
  }
}

/* The "same" window of the padded result into DST, row by row. */
void copy_out(const conv_case &c, const double *src, double *dst)
{
  size_t rows = 1;
  for (int d = 1; d < c.rank; ++d) rows *= c.n[d];
  long idx[8] = {0};
  for (size_t r = 0; r < rows; ++r) {
    size_t at = c.off[0], stride = c.p[0];
    for (int d = 1; d < c.rank; ++d) {
      at += (c.off[d] + idx[d])*stride;
      stride *= c.p[d];
    }
    std::memcpy(dst + r*c.n[0], src + at, 8*c.n[0]);
    for (int d = 1; d < c.rank; ++d) {
      if (++idx[d] < c.n[d]) break;
      idx[d] = 0;
    }
  }
}

/* The product pass, written as the package writes its own. */
void multiply(double *z, const double *kspec, size_t pairs)
{
  double *__restrict a = z;
  const double *__restrict b = kspec;
  for (size_t k = 0; k < pairs; ++k) {
    double re = a[2*k]*b[2*k] - a[2*k + 1]*b[2*k + 1];
    double im = a[2*k]*b[2*k + 1] + a[2*k + 1]*b[2*k];
    a[2*k] = re;
    a[2*k + 1] = im;
  }
}

void convolve(conv_case &c, fftw_plan fwd, fftw_plan back)
{
  fftw_execute_dft_r2c(fwd, c.padded, reinterpret_cast<fftw_complex *>(c.z));
  multiply(c.z, c.kspec, c.nz);
  fftw_execute_dft_c2r(back, reinterpret_cast<fftw_complex *>(c.z), c.padded);
}

conv_case read_case(const std::string &line, const std::string &work)
{
  std::istringstream in(line);
  conv_case c;
  if (!(in >> c.label >> c.stem >> c.rank) || c.rank < 1 || c.rank > 8) {
    fail("bad case line: " + line);
  }
  for (long *v : {c.n, c.k, c.p, c.t}) {
    for (int d = 0; d < c.rank; ++d) {
      if (!(in >> v[d])) fail("bad case line: " + line);
    }
  }
  int halved = -1;
  for (int d = 0; d < c.rank; ++d) {
    c.nx *= c.n[d];
    c.nk *= c.k[d];
    c.np *= c.p[d];
    if (c.t[d] && halved < 0) halved = d;
    c.nz *= (d == halved) ? c.p[d]/2 + 1 : c.p[d];
    c.off[d] = c.t[d] ? (1 + c.k[d])/2 - 1 : 0;
  }
  c.x = read_doubles(work + "/" + c.stem + ".x", c.nx);
  c.kernel = read_doubles(work + "/" + c.stem + ".k", c.nk);
  c.padded = new_doubles(c.np);
  c.pristine = new_doubles(c.np);
  c.z = new_doubles(2*c.nz);
  c.zr2c = new_doubles(2*c.nz);
  c.zpass = new_doubles(2*c.nz);
  c.kspec = new_doubles(2*c.nz);
  c.out = new_doubles(c.nx);
  return c;
}

/* After the plans: the kernel's spectrum, the padded data and the
   spectra that the parts start from. */
void prepare(conv_case &c)
{
  fill(c, c.kernel.data(), c.k, c.padded);
  fftw_execute_dft_r2c(c.fwd, c.padded, reinterpret_cast<fftw_complex *>(c.kspec));
  double s = 1.0;
  for (int d = 0; d < c.rank; ++d) {
    if (c.t[d]) s *= c.p[d];
  }
  s = 1.0/s;
  for (size_t k = 0; k < 2*c.nz; ++k) c.kspec[k] *= s;
  /* The kernel lies in the first slice of every batch dimension: each
     slice takes that slice's spectrum. */
  int halved = 0;
  while (halved < c.rank && !c.t[halved]) ++halved;
  long zl[8];
  for (int d = 0; d < c.rank; ++d) zl[d] = (d == halved) ? c.p[d]/2 + 1 : c.p[d];
  for (size_t i = 0; i < c.nz; ++i) {
    size_t rest = i, from = 0, stride = 1;
    for (int d = 0; d < c.rank; ++d) {
      size_t j = rest % zl[d];
      rest /= zl[d];
      if (c.t[d]) from += j*stride;
      stride *= zl[d];
    }
    c.kspec[2*i] = c.kspec[2*from];
    c.kspec[2*i + 1] = c.kspec[2*from + 1];
  }
  fill(c, c.x.data(), c.n, c.pristine);
  std::memcpy(c.padded, c.pristine, 8*c.np);
  fftw_execute_dft_r2c(c.fwd, c.padded, reinterpret_cast<fftw_complex *>(c.zr2c));
  std::memcpy(c.zpass, c.zr2c, 16*c.nz);
  multiply(c.zpass, c.kspec, c.nz);
}

/* The output of a new array, as the package makes a result. */
double *fresh_output(size_t n)
{
  size_t bytes = 8*n;
  double *p = static_cast<double *>(std::malloc(bytes));
  if (p == nullptr) fail("out of memory");
  if (bytes >= (4u << 20)) {
    const uintptr_t huge = 2u << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
  }
  return p;
}

void check(conv_case &c, const std::string &work)
{
  fill(c, c.x.data(), c.n, c.padded);
  convolve(c, c.fwd, c.back);
  copy_out(c, c.padded, c.out);
  write_doubles(work + "/" + c.stem + ".raw", c.out, c.nx);
  if (c.own_fwd != nullptr && c.own_back != nullptr) {
    fill(c, c.x.data(), c.n, c.padded);
    convolve(c, c.own_fwd, c.own_back);
    copy_out(c, c.padded, c.out);
    write_doubles(work + "/" + c.stem + ".own", c.out, c.nx);
  }
}

enum part { RAW, OWN, R2C, PASS, C2R, FILL, COPYOUT, FRESH, PARTS };
const char *const part_name[PARTS] = {"raw", "own", "r2c", "pass", "c2r",
                                      "fill", "copyout", "fresh"};

/* One call of part P, with its untimed restore; its seconds. */
double run_part(conv_case &c, int p)
{
  double t0 = 0, t1 = 0;
  double *fresh = nullptr;
  switch (p) {
  case RAW:
  case OWN:
    std::memcpy(c.padded, c.pristine, 8*c.np);
    t0 = now();
    if (p == RAW) convolve(c, c.fwd, c.back);
    else convolve(c, c.own_fwd, c.own_back);
    t1 = now();
    break;
  case R2C:
    std::memcpy(c.padded, c.pristine, 8*c.np);
    t0 = now();
    fftw_execute_dft_r2c(c.fwd, c.padded, reinterpret_cast<fftw_complex *>(c.z));
    t1 = now();
    break;
  case PASS:
    std::memcpy(c.z, c.zr2c, 16*c.nz);
    t0 = now();
    multiply(c.z, c.kspec, c.nz);
    t1 = now();
    break;
  case C2R:
    std::memcpy(c.z, c.zpass, 16*c.nz);
    t0 = now();
    fftw_execute_dft_c2r(c.back, reinterpret_cast<fftw_complex *>(c.z), c.padded);
    t1 = now();
    break;
  case FILL:
    t0 = now();
    fill(c, c.x.data(), c.n, c.padded);
    t1 = now();
    break;
  case COPYOUT:
    t0 = now();
    copy_out(c, c.padded, c.out);
    t1 = now();
    break;
  case FRESH:
    t0 = now();
    fresh = fresh_output(c.nx);
    copy_out(c, c.padded, fresh);
    t1 = now();
    std::free(fresh);
    break;
  }
  return t1 - t0;
}

/* Calls of one part in a burst, at most: enough for a median. */
const int max_calls = 200;

void time_case(conv_case &c, double seconds, double warm)
{
  for (int p = 0; p < PARTS; ++p) {
    if (p == OWN && (c.own_fwd == nullptr || c.own_back == nullptr)) continue;
    /* The copy-outs read a padded array that holds a convolution. */
    if (p == COPYOUT) {
      std::memcpy(c.padded, c.pristine, 8*c.np);
      convolve(c, c.fwd, c.back);
    }
    /* The first call, when shorter than WARM, is not counted: it pays
       for what the turn before it left in the caches (or for a change
       of core). */
    double start = now();
    int calls = 0;
    bool first = true;
    for (;;) {
      double t = run_part(c, p);
      if (first && t < warm) {
        first = false;
        start = now();
        continue;
      }
      first = false;
      std::printf("%s\t%s\t%.9g\n", c.label.c_str(), part_name[p], t);
      if (++calls >= max_calls || now() - start >= seconds) break;
    }
  }
}

}  // namespace

int main(int argc, char **argv)
{
  /* Wisdom of the package names FFTW's thread solvers, which exist only
     once its thread support is set up. */
  fftw_init_threads();
  std::string own, work;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--own" && i + 1 < argc) own = argv[++i];
    else if (work.empty() && a[0] != '-') work = a;
    else fail("usage: morv_bench_conv_raw [--own WISDOM] WORK");
  }
  if (work.empty()) fail("usage: morv_bench_conv_raw [--own WISDOM] WORK");

  std::vector<conv_case> cases;
  std::ifstream list(work + "/cases.txt");
  if (!list) fail("cannot read " + work + "/cases.txt");
  for (std::string line; std::getline(list, line);) {
    if (line.find_first_not_of(" \t") != std::string::npos) {
      cases.push_back(read_case(line, work));
    }
  }
  for (conv_case &c : cases) make_plans(c, 0, &c.fwd, &c.back);
  if (!own.empty()) {
    fftw_forget_wisdom();
    if (!fftw_import_wisdom_from_filename(own.c_str())) fail("cannot import " + own);
    for (conv_case &c : cases) make_plans(c, FFTW_WISDOM_ONLY, &c.own_fwd, &c.own_back);
  }
  for (conv_case &c : cases) {
    if (c.fwd == nullptr || c.back == nullptr) fail("no plan for " + c.label);
    prepare(c);
  }

  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string cmd, label;
    double seconds = 0, warm = 0;
    in >> cmd >> label;
    if (cmd == "quit") break;
    conv_case *c = nullptr;
    for (conv_case &k : cases) {
      if (k.label == label) c = &k;
    }
    if (c == nullptr) fail("unknown case " + label);
    if (cmd == "check") {
      check(*c, work);
      std::printf("%s\town\t%s\n", c->label.c_str(),
                  (c->own_fwd != nullptr && c->own_back != nullptr) ? "yes" : "no");
    } else if (cmd == "time" && (in >> seconds >> warm)) {
      time_case(*c, seconds, warm);
    } else {
      fail("bad command: " + line);
    }
    std::printf("done\n");
    std::fflush(stdout);
  }
  return 0;
}
