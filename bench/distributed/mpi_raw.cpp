/*
 * mpi_raw.cpp --
 *
 * What a distributed 3-D transform costs in FFTW's MPI library alone, with
 * no interpreter: the in-place plans that morv_fftw3_mpi makes for a
 * Yorick array of dimensions (N1, N2, N3), executed on this job's ranks.
 * bench/distributed/side compares the operator's calls with these.
 *
 *   mpirun ... -np R morv_bench_mpi_raw N1 N2 N3 KIND PLANNING REPS \
 *          [howmany=K] [import=FILE] [export=FILE]
 *
 * KIND is c2c (complex forward and backward) or real (r2c forward, c2r
 * backward, in place on the padded array); PLANNING is 0 (FFTW_ESTIMATE)
 * or 1 (FFTW_MEASURE), with FFTW_DESTROY_INPUT as the operator plans.
 * FFTW's row-major order is Yorick's reversed, so the plans are of
 * n = {N3, N2, N1} (last length N1/2+1 on the complex side of a real
 * transform), split along N3.  howmany=K makes the plan_many plans of K
 * interleaved arrays, as the operator's howmany=K.  import=FILE reads
 * FFTW's wisdom on rank 0 and hands it to every rank before planning;
 * export=FILE gathers every rank's wisdom after planning and rank 0
 * writes it, so that the operator can plan from the same wisdom.
 *
 * The local array is filled once, then REPS pairs of calls run on it:
 * the forward plan, then the backward plan, each call after an
 * MPI_Barrier and timed as the slowest rank's time for it.  Unscaled, a
 * pair multiplies the data by N1*N2*N3; REPS is refused when that would
 * overflow.  The operator's calls are timed
 * the same way by bench/distributed/mpi_side.i.
 *
 * Output on rank 0, one "KEY VALUE..." line each:
 *   fftw_version STRING / ranks R / case N1 N2 N3 KIND PLANNING
 *   plan_forward S / plan_backward S   planner time (slowest rank)
 *   forward S / backward S             median per call
 *   forward_all S... / backward_all S...  every call
 *   rank I hwm_kb K start_kb K0 local_bytes B
 *     one line per rank: VmHWM after the timed calls, VmHWM after MPI
 *     and FFTW were set up (before any array), bytes of the local array
 *     (16 times fftw_mpi_local_size_many's count).
 */

#include <fftw3-mpi.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* VmHWM of this process in kB, from /proc/self/status; -1 if unreadable. */
long vm_hwm_kb()
{
  FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) {
      kb = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

double median(std::vector<double> t)
{
  std::sort(t.begin(), t.end());
  return t.empty() ? 0.0 : t[(t.size() - 1)/2];
}

/* The slowest rank's time, on every rank. */
double slowest(double t)
{
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

/* Deterministic values in [-0.5, 0.5), different on every rank. */
void fill(double *p, size_t count, unsigned long seed)
{
  unsigned long s = seed*2654435761UL + 12345UL;
  for (size_t i = 0; i < count; ++i) {
    s = s*6364136223846793005UL + 1442695040888963407UL;
    p[i] = static_cast<double>(s >> 11)*(1.0/9007199254740992.0) - 0.5;
  }
}

/* One timed call of PLAN, after a barrier. */
double timed_execute(fftw_plan plan)
{
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  fftw_execute(plan);
  return slowest(MPI_Wtime() - t0);
}

void print_list(const char *key, const std::vector<double> &t)
{
  std::printf("%s", key);
  for (double v : t) std::printf(" %.9g", v);
  std::printf("\n");
}

int usage(int me)
{
  if (me == 0) {
    std::fprintf(stderr,
                 "usage: morv_bench_mpi_raw N1 N2 N3 c2c|real PLANNING(0|1) REPS [howmany=K] [import=FILE] [export=FILE]\n");
  }
  MPI_Finalize();
  return 2;
}

}  // namespace

int main(int argc, char **argv)
{
  MPI_Init(&argc, &argv);
  /* FFTW's thread support is set up first, as the package does when it
     loads: the registered solvers then match, so that wisdom written by
     either side imports into the other (plans stay on one thread). */
  fftw_init_threads();
  fftw_mpi_init();
  int me = 0, nranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &nranks);
  if (argc < 7) return usage(me);
  long howmany = 1;
  std::string wisdom_in, wisdom_out;
  for (int i = 7; i < argc; ++i) {
    std::string a = argv[i];
    if (a.compare(0, 8, "howmany=") == 0) howmany = std::atol(a.c_str() + 8);
    else if (a.compare(0, 7, "import=") == 0) wisdom_in = a.substr(7);
    else if (a.compare(0, 7, "export=") == 0) wisdom_out = a.substr(7);
    else return usage(me);
  }
  if (howmany < 1) return usage(me);
  long n1 = std::atol(argv[1]), n2 = std::atol(argv[2]), n3 = std::atol(argv[3]);
  std::string kind = argv[4];
  int planning = std::atoi(argv[5]);
  int reps = std::atoi(argv[6]);
  if (n1 < 2 || n2 < 1 || n3 < 1 || (kind != "c2c" && kind != "real")
      || (planning != 0 && planning != 1) || reps < 1) {
    return usage(me);
  }
  /* Each pair multiplies the data by N1*N2*N3: keep below overflow. */
  if (static_cast<double>(reps)*std::log10(static_cast<double>(n1)*n2*n3) > 290.0) {
    if (me == 0) std::fprintf(stderr, "morv_bench_mpi_raw: too many REPS for these lengths\n");
    MPI_Finalize();
    return 2;
  }
  int real = kind == "real";
  long start_kb = vm_hwm_kb();

  /* FFTW's order: n0 = N3 (split over the ranks), n1 = N2, n2 = N1. */
  ptrdiff_t f0 = n3, f1 = n2, f2 = n1;
  ptrdiff_t zlast = real ? f2/2 + 1 : f2;
  ptrdiff_t local_n0 = 0, local_start = 0;
  ptrdiff_t dims[3] = {f0, f1, zlast};
  ptrdiff_t alloc = fftw_mpi_local_size_many(3, dims, howmany,
                                             FFTW_MPI_DEFAULT_BLOCK,
                                             MPI_COMM_WORLD, &local_n0,
                                             &local_start);
  if (alloc < 1) alloc = 1;
  fftw_complex *z = fftw_alloc_complex(static_cast<size_t>(alloc));
  if (z == nullptr) {
    std::fprintf(stderr, "rank %d: cannot allocate %ld complex values\n", me,
                 static_cast<long>(alloc));
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  double *r = reinterpret_cast<double *>(z);
  std::memset(z, 0, 16*static_cast<size_t>(alloc));

  if (!wisdom_in.empty()) {
    int ok = me != 0 || fftw_import_wisdom_from_filename(wisdom_in.c_str());
    MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (!ok) {
      if (me == 0) std::fprintf(stderr, "cannot import wisdom from %s\n", wisdom_in.c_str());
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
    fftw_mpi_broadcast_wisdom(MPI_COMM_WORLD);
  }
  unsigned flags = FFTW_DESTROY_INPUT | (planning ? FFTW_MEASURE : FFTW_ESTIMATE);
  ptrdiff_t rn[3] = {f0, f1, f2};
  ptrdiff_t b = FFTW_MPI_DEFAULT_BLOCK;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  fftw_plan forward = real
    ? fftw_mpi_plan_many_dft_r2c(3, rn, howmany, b, b, r, z, MPI_COMM_WORLD, flags)
    : fftw_mpi_plan_many_dft(3, rn, howmany, b, b, z, z, MPI_COMM_WORLD,
                             FFTW_FORWARD, flags);
  double plan_forward = slowest(MPI_Wtime() - t0);
  MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  fftw_plan backward = real
    ? fftw_mpi_plan_many_dft_c2r(3, rn, howmany, b, b, z, r, MPI_COMM_WORLD, flags)
    : fftw_mpi_plan_many_dft(3, rn, howmany, b, b, z, z, MPI_COMM_WORLD,
                             FFTW_BACKWARD, flags);
  double plan_backward = slowest(MPI_Wtime() - t0);
  if (!wisdom_out.empty()) {
    fftw_mpi_gather_wisdom(MPI_COMM_WORLD);
    if (me == 0 && !fftw_export_wisdom_to_filename(wisdom_out.c_str())) {
      std::fprintf(stderr, "cannot export wisdom to %s\n", wisdom_out.c_str());
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
  }
  int ok = forward != nullptr && backward != nullptr;
  MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (!ok) {
    if (me == 0) std::fprintf(stderr, "FFTW made no plan\n");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }

  /* The input: the real rows of a real transform, padded to 2*(N1/2+1)
     doubles, or the whole complex slab.  A measuring planner wrote over
     the array, so it is filled after planning. */
  if (real) {
    size_t rows = static_cast<size_t>(local_n0*f1);
    ptrdiff_t len = howmany*f2, padded = howmany*2*zlast;
    for (size_t i = 0; i < rows; ++i) {
      double *row = r + padded*static_cast<ptrdiff_t>(i);
      fill(row, static_cast<size_t>(len), static_cast<unsigned long>(me)*rows + i);
      for (ptrdiff_t j = len; j < padded; ++j) row[j] = 0.0;
    }
  } else {
    fill(r, 2*static_cast<size_t>(local_n0*f1*f2*howmany), static_cast<unsigned long>(me));
  }

  std::vector<double> tf, tb;
  for (int i = 0; i < reps; ++i) {
    tf.push_back(timed_execute(forward));
    tb.push_back(timed_execute(backward));
  }

  long mine[3] = {vm_hwm_kb(), start_kb, 16*static_cast<long>(alloc)};
  std::vector<long> all(3*static_cast<size_t>(nranks));
  MPI_Gather(mine, 3, MPI_LONG, all.data(), 3, MPI_LONG, 0, MPI_COMM_WORLD);
  if (me == 0) {
    std::printf("fftw_version %s\n", fftw_version);
    std::printf("ranks %d\n", nranks);
    std::printf("case %ld %ld %ld %s %d howmany %ld\n", n1, n2, n3, kind.c_str(),
                planning, howmany);
    std::printf("plan_forward %.9g\nplan_backward %.9g\n", plan_forward, plan_backward);
    std::printf("forward %.9g\nbackward %.9g\n", median(tf), median(tb));
    print_list("forward_all", tf);
    print_list("backward_all", tb);
    for (int i = 0; i < nranks; ++i) {
      std::printf("rank %d hwm_kb %ld start_kb %ld local_bytes %ld\n", i,
                  all[3*i], all[3*i + 1], all[3*i + 2]);
    }
    std::fflush(stdout);
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
  fftw_free(z);
  fftw_mpi_cleanup();
  MPI_Finalize();
  return 0;
}
