/*
 * r2r_raw.cpp --
 *
 * FFTW's real-to-real transforms alone, without the interpreter, for
 * bench/r2r/run: the plans a C program would make for the cases of
 * bench/r2r/r2r.i, timed, or run once so that r2r.i can check their results.
 *
 *   morv_bench_r2r_raw [--check] [--budget SECONDS] [--wisdom FILE]
 *                      [--own FILE] [--case LABEL] [--kind KIND] DIR
 *
 * DIR/cases.txt has one line per case and kind, written by r2r.i:
 *   LABEL STEM KIND N1 [N2 ...]
 * KIND "dct2" (REDFT10) or "dst2" (RODFT10) on every dimension, N1 ... the
 * lengths in Yorick's order, fastest varying first; DIR/STEM.x holds the
 * input, N1*N2*... doubles in that order.  --case LABEL and --kind KIND
 * keep the lines of that case and kind only.
 *
 * Every case is planned with FFTW_MEASURE on fftw_malloc arrays: in place,
 * and out of place with FFTW_PRESERVE_INPUT (the input is left as it was,
 * as y = op(x) leaves x).  --wisdom FILE imports FILE first when it
 * exists and exports the wisdom there after planning, so that later runs
 * of a benchmark use the same plans.  --own FILE (the package's wisdom)
 * then forgets that wisdom, imports FILE and makes the package's own
 * in-place plan from it alone (FFTW_WISDOM_ONLY), if FILE holds one.
 *
 * --check writes the results of the in-place and out-of-place plans to
 * DIR/STEM.KIND.raw-in and DIR/STEM.KIND.raw-out, and prints one line per
 * case, "LABEL<TAB>KIND<TAB>PLAN", PLAN "same" when the package's
 * in-place plan is the one made here (as fftw_sprint_plan shows them),
 * "other" when it is not, "-" without --own or when FILE has none.
 * Otherwise it prints one line per timed execution,
 * "LABEL<TAB>KIND<TAB>WHO<TAB>SECONDS":
 *   raw-in     in place on the aligned array, refilled untimed before
 *              each execution: the limit;
 *   raw-out    out of place into a second array allocated once;
 *   raw-fresh  out of place into an array allocated by fftw_malloc just
 *              before (allocation timed, release not): what a program
 *              that makes a new result at each call pays, as y = op(x);
 *   raw-own    the package's in-place plan, as raw-in.
 * The contenders of one case take turns, a burst of executions each per
 * round (about 20 ms, at least one execution), for at least two rounds
 * and SECONDS per contender (default 0.4), so that a change of the
 * machine's load weighs on all alike.
 */

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double budget = 0.4;                 /* seconds per contender, case and kind */
const double burst_seconds = 0.02;   /* length of one burst, at least 1 */
const int min_rounds = 2;

double now()
{
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch())
    .count();
}

void fail(const std::string &message)
{
  std::fprintf(stderr, "morv_bench_r2r_raw: %s\n", message.c_str());
  std::exit(1);
}

double *new_doubles(long n)
{
  double *p = static_cast<double *>(fftw_malloc(8*std::max(n, 1L)));
  if (p == nullptr) fail("out of memory");
  std::memset(p, 0, 8*n);
  return p;
}

struct bench_case {
  std::string label, stem, kind;
  std::vector<int> dims;   /* Yorick order, fastest first */
  long n = 1;
};

std::vector<bench_case> read_cases(const std::string &dir,
                                   const std::string &only,
                                   const std::string &only_kind)
{
  std::ifstream f(dir + "/cases.txt");
  if (!f) fail("cannot read " + dir + "/cases.txt");
  std::vector<bench_case> cases;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream ls(line);
    bench_case c;
    if (!(ls >> c.label >> c.stem >> c.kind)) continue;
    int d;
    while (ls >> d) c.dims.push_back(d);
    if ((c.kind != "dct2" && c.kind != "dst2") || c.dims.empty()) {
      fail("bad case line: " + line);
    }
    for (int k : c.dims) c.n *= k;
    if ((only.empty() || c.label == only)
        && (only_kind.empty() || c.kind == only_kind)) {
      cases.push_back(c);
    }
  }
  return cases;
}

void read_doubles(const std::string &name, double *x, long n)
{
  FILE *f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) fail("cannot read " + name);
  size_t got = std::fread(x, 8, n, f);
  std::fclose(f);
  if (got != static_cast<size_t>(n)) fail("short input file " + name);
}

void write_doubles(const std::string &name, const double *x, long n)
{
  FILE *f = std::fopen(name.c_str(), "wb");
  if (f == nullptr || std::fwrite(x, 8, n, f) != static_cast<size_t>(n)) {
    fail("cannot write " + name);
  }
  std::fclose(f);
}

/* The plan of case C, IN and OUT the same array for an in-place plan. */
fftw_plan make_plan(const bench_case &c, double *in, double *out,
                    unsigned flags)
{
  int rank = static_cast<int>(c.dims.size());
  std::vector<int> shape(c.dims.rbegin(), c.dims.rend());   /* slowest first */
  std::vector<fftw_r2r_kind> kinds(rank,
                                   c.kind == "dct2" ? FFTW_REDFT10 : FFTW_RODFT10);
  return fftw_plan_r2r(rank, shape.data(), in, out, kinds.data(), flags);
}

/* One contender: its name, its plan, its times and the number of
   executions in each of its bursts. */
struct contender {
  const char *who;
  fftw_plan plan;
  std::vector<double> times;
  long burst = 1;
};

int usage()
{
  std::fprintf(stderr, "usage: morv_bench_r2r_raw [--check] [--budget SECONDS] "
               "[--wisdom FILE] [--own FILE] [--case LABEL] [--kind KIND] DIR\n");
  return 2;
}

} /* namespace */

int main(int argc, char **argv)
{
  /* Wisdom of the package names FFTW's thread solvers, which exist only
     once its thread support is set up. */
  fftw_init_threads();
  std::string dir, wisdom, own, only, only_kind;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--check") {
      check = true;
    } else if (a == "--budget" && i + 1 < argc) {
      budget = std::atof(argv[++i]);
    } else if (a == "--wisdom" && i + 1 < argc) {
      wisdom = argv[++i];
    } else if (a == "--own" && i + 1 < argc) {
      own = argv[++i];
    } else if (a == "--case" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--kind" && i + 1 < argc) {
      only_kind = argv[++i];
    } else if (dir.empty() && a[0] != '-') {
      dir = a;
    } else {
      return usage();
    }
  }
  if (dir.empty() || budget <= 0) return usage();
  std::vector<bench_case> cases = read_cases(dir, only, only_kind);
  if (cases.empty()) fail("no case in " + dir + "/cases.txt");

  if (!wisdom.empty()) {
    FILE *f = std::fopen(wisdom.c_str(), "r");
    if (f != nullptr) {
      std::fclose(f);
      if (!fftw_import_wisdom_from_filename(wisdom.c_str())) {
        fail("cannot import wisdom from " + wisdom);
      }
    }
  }

  for (const bench_case &c : cases) {
    double *src = new_doubles(c.n), *ip = new_doubles(c.n);
    double *in = new_doubles(c.n), *out = new_doubles(c.n);
    read_doubles(dir + "/" + c.stem + ".x", src, c.n);

    /* Planning may write the arrays: the input is filled afterwards. */
    fftw_plan p_in = make_plan(c, ip, ip, FFTW_MEASURE);
    fftw_plan p_out = make_plan(c, in, out, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    if (p_in == nullptr || p_out == nullptr) fail("no plan for " + c.label);
    fftw_plan p_own = nullptr;
    if (!own.empty()) {
      if (!wisdom.empty() && !fftw_export_wisdom_to_filename(wisdom.c_str())) {
        fail("cannot export wisdom to " + wisdom);
      }
      fftw_forget_wisdom();
      if (!fftw_import_wisdom_from_filename(own.c_str())) {
        fail("cannot import wisdom from " + own);
      }
      p_own = make_plan(c, ip, ip,
                        FFTW_MEASURE | FFTW_DESTROY_INPUT | FFTW_WISDOM_ONLY);
      fftw_forget_wisdom();
      if (!wisdom.empty()) fftw_import_wisdom_from_filename(wisdom.c_str());
    }
    std::memcpy(in, src, 8*c.n);

    if (check) {
      std::memcpy(ip, src, 8*c.n);
      fftw_execute_r2r(p_in, ip, ip);
      fftw_execute_r2r(p_out, in, out);
      if (std::memcmp(in, src, 8*c.n) != 0) fail("input changed: " + c.label);
      std::string base = dir + "/" + c.stem + "." + c.kind;
      write_doubles(base + ".raw-in", ip, c.n);
      write_doubles(base + ".raw-out", out, c.n);
      const char *plan = "-";
      if (p_own != nullptr) {
        char *a = fftw_sprint_plan(p_in), *b = fftw_sprint_plan(p_own);
        plan = std::strcmp(a, b) == 0 ? "same" : "other";
        std::free(a);
        std::free(b);
      }
      std::printf("%s\t%s\t%s\n", c.label.c_str(), c.kind.c_str(), plan);
    } else {
      std::vector<contender> who = {{"raw-in", p_in, {}},
                                    {"raw-out", p_out, {}},
                                    {"raw-fresh", p_out, {}}};
      if (p_own != nullptr) who.push_back({"raw-own", p_own, {}});
      /* One warm-up call each sets its burst length. */
      for (contender &w : who) {
        bool inplace = (w.plan == p_in || w.plan == p_own);
        std::memcpy(ip, src, 8*c.n);
        double t0 = now();
        if (inplace) fftw_execute_r2r(w.plan, ip, ip);
        else fftw_execute_r2r(w.plan, in, out);
        double once = std::max(now() - t0, 1e-7);
        w.burst = std::max(1L, std::min(50L, static_cast<long>(burst_seconds/once)));
      }
      double start = now();
      for (int round = 0;
           round < min_rounds || now() - start < budget*who.size(); ++round) {
        for (contender &w : who) {
          bool inplace = (w.plan == p_in || w.plan == p_own);
          bool fresh = std::strcmp(w.who, "raw-fresh") == 0;
          for (long b = 0; b < w.burst; ++b) {
            double *dst = out;
            if (inplace) std::memcpy(ip, src, 8*c.n);
            double t0 = now();
            if (fresh) {
              dst = static_cast<double *>(fftw_malloc(8*c.n));
              if (dst == nullptr) fail("out of memory");
            }
            if (inplace) fftw_execute_r2r(w.plan, ip, ip);
            else fftw_execute_r2r(w.plan, in, dst);
            w.times.push_back(now() - t0);
            if (fresh) fftw_free(dst);
          }
        }
      }
      for (const contender &w : who) {
        for (double t : w.times) {
          std::printf("%s\t%s\t%s\t%.9g\n", c.label.c_str(), c.kind.c_str(),
                      w.who, t);
        }
      }
      std::fflush(stdout);
    }

    fftw_destroy_plan(p_in);
    fftw_destroy_plan(p_out);
    if (p_own != nullptr) fftw_destroy_plan(p_own);
    fftw_free(src);
    fftw_free(ip);
    fftw_free(in);
    fftw_free(out);
  }
  if (!wisdom.empty() && !fftw_export_wisdom_to_filename(wisdom.c_str())) {
    fail("cannot export wisdom to " + wisdom);
  }
  return 0;
}
