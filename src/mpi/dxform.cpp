/*
 * dxform.cpp --
 *
 * The distributed transform operator: creation by morv_mpi_new, members,
 * freeing, and evaluation on each rank's slab.
 *
 * A Yorick array (n1, ..., nN) is FFTW's row-major [nN]...[n1], so FFTW's
 * MPI library splits the last Yorick dimension into slabs.  Each rank
 * holds the slab x(.., first+1:first+count) of the global array; the
 * complex array of a real operator has the same split, since halving
 * touches the first dimension only.  A rank with an empty slab holds nil.
 *
 * Every entry point checks its arguments locally, then agrees with the
 * other ranks (dmorv_agree_or_raise) before any collective call, so that a fault
 * on one rank raises the same error on all of them and none is left
 * waiting in a collective call.
 */

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pstdlib.h>

#include "../checked.h"
#include "../guard.h"
#include "../interp.h"
#include "../keywords.h"
#include "../memory.h"
#include "../threads.h"
#include "../kernels.h"
#include "dmorv.h"


static void free_dxform(void *addr);
static void print_dxform(void *addr);
static void eval_dxform(void *addr, int argc);
static void extract_dxform(void *addr, char *name);

y_userobj_t dxform_class = {
  const_cast<char *>("morv_fftw3_mpi"),
  &free_dxform, &print_dxform, &eval_dxform, &extract_dxform, nullptr};

dxform *dmorv_operator(int iarg)
{
  if (yarg_typeid(iarg) != Y_OPAQUE) return nullptr;
  if (yget_obj(iarg, nullptr) != dxform_class.type_name) return nullptr;
  return static_cast<dxform *>(yget_obj(iarg, &dxform_class));
}

long dmorv_split_length(const dxform *op, int transposed)
{
  long rank = op->dims[0];
  if (!transposed) return op->dims[rank];
  return (rank == 2 && op->real) ? op->dims[1]/2 + 1 : op->dims[rank - 1];
}

/* The keywords of morv_mpi_new. */
struct new_args {
  long dims[MORV_MAX_RANK + 1];
  long real, planning, nranks, transposed, howmany, nthreads;
};

static int world_size()
{
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

/* The DIMS value: a list of rank 2 to MORV_MAX_RANK whose lengths FFTW
   takes and whose byte counts fit in a long; none (rank -1) by
   default. */
static int read_new_dims(int k, int t, void *settings)
{
  long *dims = static_cast<new_args *>(settings)->dims;
  if (t == Y_VOID) {
    dims[0] = -1;
    return M_NONE;
  }
  const long *value = morv::read_dimlist(k, t);
  if (value == nullptr) return M_BAD_DIMS;
  long ntot = value[0] + 1;
  if (value[0] > MORV_MAX_RANK) return M_RANK;
  if (value[0] < 2) return M_BAD_DIMS;
  for (long i = 1; i < ntot; ++i) {
    if (value[i] > morv::max_fftw_length) return M_LENGTH;
  }
  /* The workspace of a real operator holds up to 2*(total+rows) doubles:
     keep every byte count derived from it in a long. */
  long total;
  if (!morv::checked_count(value + 1, ntot - 1, &total, LONG_MAX/64)) return M_ELEMENTS;
  for (long i = 0; i < ntot; ++i) dims[i] = value[i];
  return M_NONE;
}

/* Nil leaves every keyword as it stands, and an unknown keyword whose
   value is nil is passed over; a nil DIMS counts as given, once. */
static const morv::keyword_rule new_rules[] = {
  morv::flag_key("real", offsetof(new_args, real), M_BAD_REAL, morv::KEY_NIL_KEEPS),
  morv::range_key("planning", offsetof(new_args, planning), 0, 3, 0,
                  M_BAD_PLANNING, morv::KEY_NIL_KEEPS),
  morv::bounded_key("nranks", offsetof(new_args, nranks), 1, &world_size, 0,
                    M_BAD_NRANKS, morv::KEY_NIL_KEEPS | morv::KEY_DEFAULT_HIGH),
  morv::flag_key("transposed", offsetof(new_args, transposed), M_BAD_TRANSPOSED,
                 morv::KEY_NIL_KEEPS),
  morv::range_key("howmany", offsetof(new_args, howmany), 1, INT_MAX, 1,
                  M_BAD_HOWMANY, morv::KEY_NIL_KEEPS),
  morv::nthreads_key(offsetof(new_args, nthreads)),
  morv::list_key("dims", &read_new_dims, M_BAD_DIMS,
                 morv::KEY_ONCE | morv::KEY_NIL_KEEPS | morv::KEY_NIL_COUNTS)};

static const morv::keyword_table new_table =
  morv::make_table(new_rules, 0, 0, M_NONE, M_UNKNOWN_KEYWORD,
                   morv::TABLE_NIL_UNKNOWN);

/* The arguments of morv_mpi_new, read without raising an error: the
   first fault found is returned. */
static int read_new_args(int argc, new_args *a)
{
  if (yarg_subroutine()) return M_MPI_NEW_FUNCTION;
  int fault = morv::read_keywords(&new_table, argc, a, nullptr, nullptr);
  if (fault != M_NONE) return fault;
  if (a->dims[0] < 0) return M_MISSING_DIMS;
  /* A complex transform that is 1-D in effect runs on rank 0 alone
     (see dxform), in the plain layout only and one at a time. */
  if ((a->transposed || a->howmany > 1) && !a->real) {
    int longer = 0;
    for (long i = 1; i < a->dims[0]; ++i) longer |= a->dims[i] > 1;
    if (!longer) return M_LAYOUT_1D;
  }
  /* The components add a dimension to the slabs. */
  if (a->howmany > 1 && a->dims[0] == MORV_MAX_RANK) return M_RANK;
  /* The element count of a slab, howmany included, fits in a long. */
  long total;
  if (!morv::checked_count(a->dims + 1, a->dims[0], &total, LONG_MAX/64) ||
      !morv::checked_mul(total, a->howmany, LONG_MAX/64, &total)) {
    return M_ELEMENTS;
  }
  return M_NONE;
}

/* Operators made so far by morv_mpi_new, counted alike on every rank. */
static long made_serial = 0;

void morv_fftw3_mpi_new(int argc)
{
  int me = dmorv_start();
  int nprocs = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &nprocs);

  new_args a;
  int fault = read_new_args(argc, &a);
  /* The operator record and its tables are made before the ranks agree,
     so that none of them can fail on one rank alone afterwards. */
  dxform *op = nullptr;
  if (fault == M_NONE) {
    op = static_cast<dxform *>(ypush_obj(&dxform_class, sizeof(dxform)));
    /* Every member is valid before anything can fail, so that the free
       hook may run at any point. */
    op->starts = static_cast<long *>(p_malloc(8*sizeof(long)*nprocs));
    op->counts = op->starts + nprocs;
    op->tstarts = op->starts + 2*nprocs;
    op->tcounts = op->starts + 3*nprocs;
    op->forward_plan = op->backward_plan = nullptr;
    op->workspace = op->whole = nullptr;
    op->spare = nullptr;
    op->comm = MPI_COMM_NULL;
  }
  /* The settings must be the same everywhere: FFTW's planner is
     collective, and every rank must plan the same transform. */
  dmorv_claim claim;
  dmorv_claim_init(&claim, B_NEW);
  if (fault == M_NONE) {
    claim.v[S_REAL] = a.real;
    claim.v[S_PLANNING] = a.planning;
    claim.v[S_NRANKS] = a.nranks;
    claim.v[S_TRANSPOSED] = a.transposed;
    claim.v[S_HOWMANY] = a.howmany;
    /* Each rank's planner makes its part of the collective plan, with
       this many threads: alike on every rank. */
    claim.v[S_EXTRA] = a.nthreads;
    for (long i = 0; i <= MORV_MAX_RANK; ++i) {
      claim.v[S_DIMS + i] = i <= a.dims[0] ? a.dims[i] : 0;
    }
  }
  dmorv_mismatch why = {M_MPI_KEYWORDS_DIFFER, M_NONE, M_MPI_KEYWORDS_DIFFER};
  dmorv_agree_or_raise(fault, &claim, &why);

  long rank = a.dims[0];
  for (long i = 0; i <= rank; ++i) op->dims[i] = a.dims[i];
  op->ntot = 1;
  for (long i = 1; i <= rank; ++i) op->ntot *= a.dims[i];
  op->scale = 1.0/static_cast<double>(op->ntot);
  op->first = a.dims[rank];
  op->count = 0;
  op->alloc = 0;
  op->nevals = 0;
  op->serial = ++made_serial;
  op->planned[0] = op->planned[1] = 0;
  op->gathered = !a.real;
  for (long i = 1; i < rank; ++i) {
    if (a.dims[i] > 1) op->gathered = 0;
  }
  op->nranks = static_cast<int>(a.nranks);
  op->nprocs = nprocs;
  op->planning = static_cast<int>(a.planning);
  op->real = static_cast<int>(a.real);
  op->transposed = static_cast<int>(a.transposed);
  op->howmany = a.howmany;
  op->nthreads = threads_available() ? static_cast<int>(a.nthreads) : 1;
  op->tfirst = dmorv_split_length(op, 1);
  op->tcount = 0;

  /* The first NRANKS ranks transform; the others hold empty slabs. */
  int member = me < op->nranks;
  MPI_Comm_split(MPI_COMM_WORLD, member ? 0 : MPI_UNDEFINED, me, &op->comm);
  if (member) {
    ptrdiff_t n[MORV_MAX_RANK];
    for (long i = 0; i < rank; ++i) n[i] = a.dims[rank - i];
    /* The complex array decides the local array of a real operator: the
       padded real rows fill it exactly. */
    if (op->real) n[rank - 1] = a.dims[1]/2 + 1;
    ptrdiff_t local_n = 0, local_start = 0, local_tn = 0, local_tstart = 0;
    ptrdiff_t alloc;
    if (op->transposed) {
      /* In the transposed layout the complex array is FFTW's
         [n1][n0][n2]...: Yorick's last two dimensions swapped, split
         along Yorick's second to last dimension. */
      alloc = fftw_mpi_local_size_many_transposed(
        static_cast<int>(rank), n, op->howmany, FFTW_MPI_DEFAULT_BLOCK,
        FFTW_MPI_DEFAULT_BLOCK, op->comm, &local_n, &local_start, &local_tn,
        &local_tstart);
    } else {
      alloc = fftw_mpi_local_size_many(static_cast<int>(rank), n,
                                       op->howmany, FFTW_MPI_DEFAULT_BLOCK,
                                       op->comm, &local_n, &local_start);
    }
    /* An empty slab starts after the end, so that the starts rise with
       the rank. */
    op->count = local_n;
    if (local_n > 0) op->first = local_start;
    if (op->transposed) {
      op->tcount = local_tn;
      if (local_tn > 0) op->tfirst = local_tstart;
    }
    op->alloc = alloc > 0 ? alloc : 1;
  }
  if (!op->transposed) {
    op->tfirst = op->first;
    op->tcount = op->count;
  }
  long mine[4] = {op->first, op->count, op->tfirst, op->tcount};
  long *quads = op->starts + 4*nprocs;
  MPI_Allgather(mine, 4, MPI_LONG, quads, 4, MPI_LONG, MPI_COMM_WORLD);
  for (int r = 0; r < nprocs; ++r) {
    op->starts[r] = quads[4*r];
    op->counts[r] = quads[4*r + 1];
    op->tstarts[r] = quads[4*r + 2];
    op->tcounts[r] = quads[4*r + 3];
  }
}

static void free_dxform(void *addr)
{
  dxform *op = static_cast<dxform *>(addr);
  /* After MPI_Finalize (an operator still held when mpy quits), FFTW's
     plans and the communicator can no longer be released. */
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (!finalized) {
    if (op->forward_plan != nullptr) fftw_destroy_plan(op->forward_plan);
    if (op->backward_plan != nullptr) fftw_destroy_plan(op->backward_plan);
    if (op->comm != MPI_COMM_NULL) MPI_Comm_free(&op->comm);
  }
  if (op->workspace != nullptr) fftw_free(op->workspace);
  drop_kept(&op->spare);
  if (op->whole != nullptr) fftw_free(op->whole);
  if (op->starts != nullptr) p_free(op->starts);
}

static void print_dxform(void *)
{
  y_print("morv distributed operator with fftw3 implementation", 1);
}

/* Dimension list of the global array (complex side or real space): the
   transform's lengths, after the HOWMANY components when there are
   several. */
static void global_dims(const dxform *op, int complex_side, long *out)
{
  long rank = op->dims[0];
  long lead = op->howmany > 1;
  out[0] = rank + lead;
  if (lead) out[1] = op->howmany;
  for (long i = 1; i <= rank; ++i) out[i + lead] = op->dims[i];
  if (complex_side && op->real) out[1 + lead] = op->dims[1]/2 + 1;
  if (complex_side && op->transposed) {
    long last = out[rank + lead];
    out[rank + lead] = out[rank + lead - 1];
    out[rank + lead - 1] = last;
  }
}

/* This rank's slab of one side, real space or complex: its dimension
   list in OUT; returns its count along the last dimension (0: empty). */
static long side_dims(const dxform *op, int complex_side, long *out)
{
  global_dims(op, complex_side, out);
  long n = complex_side ? op->tcount : op->count;
  out[out[0]] = n;
  return n;
}

/* The members, by name. */
enum dxform_member { D_DIMS, D_RDIMS, D_ZDIMS, D_SLABDIMS, D_ZSLABDIMS, D_SLAB,
                     D_ZSLAB, D_TRANSPOSED, D_HOWMANY, D_NTHREADS, D_REAL,
                     D_PLANNING, D_NRANKS, D_NEVALS, D_IMPL, D_MEMBERS };
static const char *const dxform_members[D_MEMBERS] = {
  "dims", "rdims", "zdims", "slabdims", "zslabdims", "slab", "zslab",
  "transposed", "howmany", "nthreads", "real", "planning", "nranks",
  "nevals", "impl"};

static void extract_dxform(void *addr, char *name)
{
  const dxform *op = static_cast<const dxform *>(addr);
  long list[MORV_MAX_RANK + 2];
  int member = morv::name_row(name, dxform_members, D_MEMBERS);
  switch (member) {
  case D_DIMS:
  case D_RDIMS:
  case D_ZDIMS:
    global_dims(op, member == D_ZDIMS, list);
    morv::push_longs(list, list[0] + 1);
    break;
  case D_SLABDIMS:
  case D_ZSLABDIMS:
    if (side_dims(op, member == D_ZSLABDIMS, list) == 0) ypush_nil();
    else morv::push_longs(list, list[0] + 1);
    break;
  case D_SLAB: {
    long slab[2] = {op->first + 1, op->count};
    morv::push_longs(slab, 2);
    break;
  }
  case D_ZSLAB: {
    long slab[2] = {op->tfirst + 1, op->tcount};
    morv::push_longs(slab, 2);
    break;
  }
  case D_TRANSPOSED: ypush_int(op->transposed); break;
  case D_HOWMANY: ypush_long(op->howmany); break;
  case D_NTHREADS: ypush_long(op->nthreads); break;
  case D_REAL: ypush_int(op->real); break;
  case D_PLANNING: ypush_long(op->planning); break;
  case D_NRANKS: ypush_long(op->nranks); break;
  case D_NEVALS: ypush_long(op->nevals); break;
  case D_IMPL: {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy("fftw3");
    break;
  }
  default: ypush_nil();
  }
}

/* Planner rigour; FFTW's MPI planner makes every rank pick the same
   plan. */
static unsigned plan_flags(const dxform *op, int forward)
{
  unsigned flags = FFTW_DESTROY_INPUT | morv::planner_rigour(op->planning);
  if (op->transposed) {
    flags |= forward ? FFTW_MPI_TRANSPOSED_OUT : FFTW_MPI_TRANSPOSED_IN;
  }
  return flags;
}

/* Bytes of this rank's FFTW arrays: the workspace of a member, the whole
   vector on rank 0 of a gathered operator, none elsewhere. */
static double fftw_bytes(const dxform *op, int me)
{
  if (op->gathered) {
    return me == 0 ? 16.0*static_cast<double>(op->dims[op->dims[0]]) : 0.0;
  }
  return op->comm != MPI_COMM_NULL ? 16.0*static_cast<double>(op->alloc) : 0.0;
}

/* Room for the buffer of an in-place transpose between ranks: one block
   of the exchange, W/NRANKS at most. */
static double transpose_buffer(const dxform *op, double w)
{
  return op->gathered ? 0.0 : w/static_cast<double>(op->nranks);
}

/* The most that FFTW's planner may take at once on this rank, with W the
   bytes of its arrays: the bounds of the serial planner (see
   memory.h), which plans the local parts of a distributed
   transform, and a transpose buffer.  (With FFTW 3.3.10 on 2 ranks,
   2-D and 3-D, estimating, measuring and patient, the planner and the
   first transform took at most W plus 18 MB beyond the arrays, the 18
   MB for a length with a large prime factor.) */
static double planner_need(const dxform *op, int me)
{
  double w = fftw_bytes(op, me);
  if (w == 0.0) return 0.0;
  return morv::planner_need(w, op->planning, morv::rough_lengths(op->dims))
    + transpose_buffer(op, w);
}

/* The most that FFTW may allocate while it transforms on this rank: the
   serial transforms' buffers (memory.h) and a transpose buffer. */
static double transform_need(const dxform *op, int me)
{
  double w = fftw_bytes(op, me);
  if (w == 0.0) return 0.0;
  return morv::transform_need(w, morv::rough_lengths(op->dims))
    + transpose_buffer(op, w);
}

/* Collective: every member plans FFTW's in-place transform.  FFTW_ESTIMATE
   neither reads nor writes the arrays, so it plans on the array the call
   runs on, FA; the measuring rigours overwrite them, so they plan on FA
   only when it holds nothing yet (FA_FULL 0), and otherwise on a buffer
   of the local size, freed once the plan is made.  Every rank first
   checks that the planner's peak and that buffer can be had, and rank 0
   of a gathered operator makes the whole vector; the ranks agree on
   both.  Returns the plan, or null on ranks that hold none; raises the
   same error on every rank when any rank failed. */
static fftw_plan make_plan(dxform *op, int forward, double *fa, int fa_full)
{
  fftw_plan plan = nullptr;
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  int member = !op->gathered && op->comm != MPI_COMM_NULL;
  int fault = M_NONE;
  if (op->gathered && me == 0 && op->whole == nullptr) {
    size_t bytes = 16*static_cast<size_t>(op->dims[op->dims[0]]);
    if (morv::can_map(static_cast<double>(bytes) + DMORV_MARGIN)) {
      op->whole = static_cast<double *>(fftw_malloc(bytes));
    }
    if (op->whole == nullptr) fault = M_NO_WORKSPACE;
    else std::memset(op->whole, 0, bytes);
  }
  double *buffer = nullptr;
  double need = planner_need(op, me);
  if (fault == M_NONE && member && op->planning > 0 && fa_full) {
    size_t bytes = 16*static_cast<size_t>(op->alloc);
    need += static_cast<double>(bytes);
    if (morv::can_map(need + DMORV_MARGIN)) {
      buffer = static_cast<double *>(fftw_malloc(bytes));
    }
    if (buffer == nullptr) fault = M_NO_WORKSPACE;
  }
  if (fault == M_NONE && !morv::can_map(need)) {
    fault = forward ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN;
  }
  if (fault == M_NONE && member && !threads_ready(op->nthreads)) {
    fault = M_THREADS;
  }
  int agreed = dmorv_agree_fault(B_APPLY, fault);
  if (agreed != M_NONE) {
    /* The operator is left as it was: no plan, no whole vector. */
    if (op->whole != nullptr && !op->planned[!forward]) {
      fftw_free(op->whole);
      op->whole = nullptr;
    }
    if (buffer != nullptr) fftw_free(buffer);
    morv::raise_message(agreed);
  }
  if (op->gathered) {
    /* A 1-D transform along the split dimension (FFTW's MPI planner
       reads out of bounds on it): rank 0 plans it serially. */
    if (me == 0) {
      long n = op->dims[op->dims[0]];
      fftw_complex *zw = reinterpret_cast<fftw_complex *>(op->whole);
      morv::planning_guard guard;
      morv::enter_planning(&guard);
      plan = fftw_plan_dft_1d(static_cast<int>(n), zw, zw,
                              forward ? FFTW_FORWARD : FFTW_BACKWARD,
                              plan_flags(op, forward));
      morv::leave_planning(&guard);
    }
  } else if (member) {
    int rank = static_cast<int>(op->dims[0]);
    ptrdiff_t n[MORV_MAX_RANK];
    for (int i = 0; i < rank; ++i) n[i] = op->dims[rank - i];
    double *ws = buffer != nullptr ? buffer : fa;
    fftw_complex *zws = reinterpret_cast<fftw_complex *>(ws);
    unsigned flags = plan_flags(op, forward);
    morv::planning_guard guard;
    morv::enter_planning(&guard);
    threads_plan_begin(op->nthreads);
    ptrdiff_t k = op->howmany, b = FFTW_MPI_DEFAULT_BLOCK;
    if (!op->real) {
      plan = fftw_mpi_plan_many_dft(rank, n, k, b, b, zws, zws, op->comm,
                                    forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                    flags);
    } else if (forward) {
      plan = fftw_mpi_plan_many_dft_r2c(rank, n, k, b, b, ws, zws, op->comm,
                                        flags);
    } else {
      plan = fftw_mpi_plan_many_dft_c2r(rank, n, k, b, b, zws, ws, op->comm,
                                        flags);
    }
    threads_plan_end();
    morv::leave_planning(&guard);
    if (buffer != nullptr) fftw_free(buffer);
  }
  int ok = plan != nullptr || (op->gathered ? me != 0 : !member);
  MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (!ok && plan != nullptr) {
    fftw_destroy_plan(plan);
    plan = nullptr;
  }
  if (!ok) morv::raise_message(forward ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN);
  return plan;
}

/* The counts and displacements of a gathered operator's slabs, as MPI's
   int lists, in scratch on the stack (dropped by the caller). */
static int *gathered_counts(const dxform *op)
{
  int *counts = static_cast<int *>(ypush_scratch(2*sizeof(int)*op->nprocs,
                                                 nullptr));
  int *displs = counts + op->nprocs;
  for (int r = 0; r < op->nprocs; ++r) {
    counts[r] = static_cast<int>(op->counts[r]);
    displs[r] = static_cast<int>(op->counts[r] ? op->starts[r] : 0);
  }
  return counts;
}

/* Collective, for a gathered operator, inside the call's bracket: the
   slabs (one complex value per index of the last dimension) go to rank
   0, which transforms them with PLAN and sends the result back.  COUNTS
   from gathered_counts. */
static void transform_gathered(const dxform *op, fftw_plan plan, double *fa,
                               const int *counts)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  const int *displs = counts + op->nprocs;
  MPI_Datatype z;
  MPI_Type_contiguous(2, MPI_DOUBLE, &z);
  MPI_Type_commit(&z);
  MPI_Gatherv(fa, counts[me], z, op->whole, counts, displs, z, 0,
              MPI_COMM_WORLD);
  if (me == 0) fftw_execute(plan);
  MPI_Scatterv(op->whole, counts, displs, z, fa, counts[me], z, 0,
               MPI_COMM_WORLD);
  MPI_Type_free(&z);
}

enum transform_mode { C2C, R2C, C2R };

/* Where a call's transform runs.  FFTW's in-place plan runs on any array
   of its local size (op->alloc complex values) with FFTW's alignment:
   the caller's own complex slab when it may be overwritten, else the
   result when it is complex, else the operator's workspace, made at the
   first call that needs it.  In the usual case (the split lengths even
   among the ranks, FFTW's local size is the slab's), op, s runs in the
   variable's own storage and a function call in its result, without a
   copy. */
enum run_place { RUN_NONE, RUN_INPUT, RUN_RESULT, RUN_WORKSPACE };

/* A call: its job and form, its argument, and where it runs. */
struct call_args {
  long job;
  long target;       /* variable receiving the result, or -1 */
  int type;          /* Yorick type of the slab, Y_VOID for nil */
  long m;            /* element count of the slab */
  void *in;
  int inplace_ok;    /* a complex slab may receive its transform */
  int own;           /* ... and may be destroyed (held by nobody else) */
  int forward;
  transform_mode mode;
  long in_n, out_n;  /* counts of the input's and the result's slabs
                        along the last dimension (they differ in the
                        transposed layout) */
  long out_dims[MORV_MAX_RANK + 2];
  long m_out;        /* element count of the result */
  run_place place;
  int into_input;    /* the slab's own storage receives the result */
  double *fa;        /* the array FFTW runs on */
  double *out;       /* the pushed result, null when the slab is it */
};

/* The local checks of a call: job, form and argument.  Returns a fault,
   M_NONE when the call is good. */
static int read_call(const dxform *op, int argc, call_args *c)
{
  c->job = 0;
  c->target = -1;
  c->type = Y_VOID;
  c->m = 0;
  c->in = nullptr;
  c->inplace_ok = c->own = 0;
  c->forward = 1;
  c->mode = C2C;
  c->in_n = c->out_n = c->m_out = 0;
  c->place = RUN_NONE;
  c->into_input = 0;
  c->fa = c->out = nullptr;
  if (argc != 1 && argc != 2) return M_SYNTAX;
  int slab = argc - 1;
  if (argc == 2) {
    int jt = yarg_typeid(0);
    if (morv::is_integer_type(jt)) {
      if (yarg_rank(0) != 0) return M_JOB;
      c->job = ygets_l(0);
      if (c->job < 0 || c->job > 3) return M_JOB;
    } else if (jt != Y_VOID) {
      return M_JOB;
    }
  }
  c->forward = (c->job == 0 || c->job == 3);
  c->mode = !op->real ? C2C : (c->forward ? R2C : C2R);
  long ref = yget_ref(slab);
  if (yarg_subroutine()) {
    if (ref < 0) return M_SUBROUTINE;
    c->target = ref;
    /* As for morv_new's operators: a complex variable receives its
       transform in its own storage, which every name sharing it then
       sees; it is destroyed only when nobody else holds it; a view's
       storage belongs to another array, never written. */
    holders h = variable_holders(ref);
    c->inplace_ok = (h != HELD_VIEW);
    c->own = (h == HELD_ALONE);
  } else {
    c->inplace_ok = c->own = (ref < 0 && yarg_scratch(slab)) ? 1 : 0;
  }
  long want[MORV_MAX_RANK + 2];
  c->in_n = side_dims(op, !c->forward, want);
  c->out_n = side_dims(op, c->forward, c->out_dims);
  c->m_out = c->out_n;
  for (long i = 1; i < c->out_dims[0]; ++i) c->m_out *= c->out_dims[i];
  int t = yarg_typeid(slab);
  if (t == Y_VOID) {
    /* nil is the empty slab, and only that. */
    return c->in_n == 0 ? M_NONE : M_DIMLIST;
  }
  if (t > Y_COMPLEX) return M_TYPE;
  if (c->mode == R2C && t == Y_COMPLEX) return M_COMPLEX_R2C;
  if (c->in_n == 0) return M_DIMLIST;
  long dims[MORV_DIMLIST_SIZE];
  c->in = ygeta_any(slab, &c->m, dims, &c->type);
  if (dims[0] != want[0]) return M_DIMLIST;
  for (long i = 1; i <= want[0]; ++i) {
    if (dims[i] != want[i]) return M_DIMLIST;
  }
  return M_NONE;
}

static int fftw_aligned(const void *p)
{
  return fftw_alignment_of(static_cast<double *>(const_cast<void *>(p))) == 0;
}

/* The operator's workspace, cleared (a rank's transposes may read parts
   that its own slab does not fill); 0 when fftw_malloc fails. */
static int make_workspace(dxform *op)
{
  size_t bytes = 16*static_cast<size_t>(op->alloc);
  op->workspace = static_cast<double *>(fftw_malloc(bytes));
  if (op->workspace == nullptr) return 0;
  morv::advise_huge_pages(op->workspace, bytes);
  std::memset(op->workspace, 0, bytes);
  return 1;
}

/* Chooses where the call runs and makes what it needs, once their memory
   and that of FFTW's transform buffers have been found free: the result,
   pushed on top of the arguments (nil for an empty slab), and the
   workspace.  Returns a fault, M_NONE when all is made. */
static int prepare_call(dxform *op, call_args *c)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  int member = op->comm != MPI_COMM_NULL;
  long rank = op->dims[0];
  int push = c->out_n > 0;     /* the result is a new array */
  if (c->in_n == 0 && c->out_n == 0) {
    c->place = (member && !op->gathered) ? RUN_WORKSPACE : RUN_NONE;
  } else {
    /* Complex values that the input array, or the result, can give
       FFTW. */
    long in_room = c->type == Y_COMPLEX ? c->m : 0;
    long out_room = c->mode == C2R ? 0 : c->m_out;
    int input_ok = !op->gathered && in_room > 0 && op->alloc <= in_room
      && fftw_aligned(c->in);
    /* A complex result has the input's shape unless the layout swaps
       two lengths that differ, or splits them differently. */
    int same_shape = c->in_n == c->out_n
      && (!op->transposed || op->dims[rank] == op->dims[rank - 1]);
    if (c->mode == C2C && c->type == Y_COMPLEX && c->inplace_ok
        && c->in_n > 0 && same_shape) {
      c->place = input_ok ? RUN_INPUT : RUN_WORKSPACE;
      c->into_input = 1;
      push = 0;
    } else if (c->mode == C2R) {
      c->place = (input_ok && c->own) ? RUN_INPUT : RUN_WORKSPACE;
    } else {
      c->place = (!op->gathered && out_room > 0 && op->alloc <= out_room)
        ? RUN_RESULT : RUN_WORKSPACE;
    }
  }
  /* A real operator's spare slab, when it has the result's type and
     shape, is the result: no new array, no fresh pages to clear. */
  int reuse = push && kept_fits(op->spare, c->mode != C2R, c->out_dims);
  double bytes = 0.0;
  if (push && !reuse) {
    bytes = (c->mode == C2R ? 8.0 : 16.0)*static_cast<double>(c->m_out);
  }
  double ws = 0.0;
  if (c->place == RUN_WORKSPACE && op->workspace == nullptr) {
    ws = 16.0*static_cast<double>(op->alloc);
  }
  double need = bytes + ws + transform_need(op, me) + DMORV_MARGIN;
  if (!morv::can_map(need)) {
    return morv::can_map(bytes + DMORV_MARGIN) ? M_NO_WORKSPACE : M_NO_RESULT;
  }
  if (ws > 0.0 && !make_workspace(op)) return M_NO_WORKSPACE;
  /* The workers of a threaded plan, started before anything changes. */
  if (member && !op->gathered && !threads_ready(op->nthreads)) return M_THREADS;
  if (push) {
    if (reuse) {
      c->out = push_kept(&op->spare);
    } else {
      c->out = push_uninitialized(c->mode != C2R, c->out_dims);
      morv::advise_huge_pages(c->out, static_cast<size_t>(bytes));
    }
    /* The result serves as FFTW's array only with FFTW's alignment. */
    if (c->place == RUN_RESULT && !fftw_aligned(c->out)) {
      c->place = RUN_WORKSPACE;
      double b = 16.0*static_cast<double>(op->alloc);
      if (op->workspace == nullptr
          && (!morv::can_map(b + transform_need(op, me) + DMORV_MARGIN)
              || !make_workspace(op))) {
        return M_NO_WORKSPACE;
      }
    }
  } else if (!c->into_input) {
    ypush_nil();
  }
  c->fa = c->place == RUN_INPUT ? static_cast<double *>(c->in)
    : c->place == RUN_RESULT ? c->out : op->workspace;
  return M_NONE;
}

/* Scales N complex values in place. */
static void scale_in_place(double *z, long n, double s)
{
  if (s == 1.0) return;
  for (long k = 0; k < 2*n; ++k) z[k] *= s;
}

/* Fills FFTW's array from the slab, converted and scaled by S. */
static void fill(const dxform *op, const call_args *c, double s)
{
  if (c->place == RUN_INPUT) {
    scale_in_place(c->fa, c->m, s);
  } else if (c->mode == R2C && op->howmany == 1) {
    morv::zpad_r2h[c->type](c->fa, c->in, op->dims[1], c->m, s);
  } else if (c->mode == R2C) {
    /* Rows of K*n1 values (the components interleaved), each padded to
       K*2*(n1/2+1) doubles. */
    long row = op->howmany*op->dims[1];
    long padded = op->howmany*2*(op->dims[1]/2 + 1);
    size_t bytes = morv::type_bytes[c->type];
    const char *src = static_cast<const char *>(c->in);
    for (long r = 0; r < c->m/row; ++r) {
      double *d = c->fa + r*padded;
      morv::scale_x_to_d[c->type](d, src + r*row*bytes, row, s);
      std::memset(d + row, 0, 8*static_cast<size_t>(padded - row));
    }
  } else {
    morv::scale_x_to_z[c->type](c->fa, c->in, c->m, s);
  }
}

/* Hands the transform back: from FFTW's array into the result, or into
   the slab's own storage. */
static void copy_out(const dxform *op, const call_args *c)
{
  long len = op->howmany*op->dims[1];
  long padded = op->howmany*2*(op->dims[1]/2 + 1);
  if (c->mode == C2R) {
    /* Real row r of LEN values (the components interleaved) starts at
       double r*PADDED. */
    long rows = c->m_out/len;
    for (long r = 0; r < rows; ++r) {
      std::memcpy(c->out + r*len, c->fa + r*padded, 8*static_cast<size_t>(len));
    }
  } else if (c->place == RUN_WORKSPACE) {
    double *dst = c->into_input ? static_cast<double *>(c->in) : c->out;
    std::memcpy(dst, c->fa, 16*static_cast<size_t>(c->m_out));
  }
}

static void execute(const dxform *op, fftw_plan plan, int forward, double *fa)
{
  fftw_complex *z = reinterpret_cast<fftw_complex *>(fa);
  if (!op->real) fftw_mpi_execute_dft(plan, z, z);
  else if (forward) fftw_mpi_execute_dft_r2c(plan, fa, z);
  else fftw_mpi_execute_dft_c2r(plan, z, fa);
}

static void eval_dxform(void *addr, int argc)
{
  dxform *op = static_cast<dxform *>(addr);
  call_args c;
  int fault = read_call(op, argc, &c);
  /* What the call needs is made before the ranks agree, so that a rank
     short of memory raises the same error as the others, before anything
     has changed. */
  if (fault == M_NONE) fault = prepare_call(op, &c);
  dmorv_claim claim;
  dmorv_claim_init(&claim, B_APPLY);
  dmorv_claim_operator(&claim, op);
  claim.v[S_JOB] = fault == M_NONE ? c.job : DMORV_ANY;
  dmorv_mismatch why = {M_MPI_OPERATORS_DIFFER, M_MPI_JOB_DIFFERS, M_NONE};
  dmorv_agree_or_raise(fault, &claim, &why);

  int forward = c.forward;
  /* Planning is collective: every rank plans together, once per
     direction, also those that hold no plan. */
  if (!op->planned[forward]) {
    fftw_plan made = make_plan(op, forward, c.fa,
                               c.place == RUN_INPUT);
    if (forward) op->forward_plan = made;
    else op->backward_plan = made;
    op->planned[forward] = 1;
  }
  fftw_plan plan = forward ? op->forward_plan : op->backward_plan;

  double s = (c.job == 2 || c.job == 3) ? op->scale : 1.0;
  /* A transform written into the caller's variable holds the interrupt
     alarm until the variable holds the whole result. */
  int into_slab = c.into_input || c.place == RUN_INPUT;
  /* Everything that may fail comes first; fill, transform and copy then
     run in one transform bracket. */
  const int *counts = op->gathered ? gathered_counts(op) : nullptr;
  morv::transform_guard guard;
  morv::enter_transform(&guard, into_slab);
  if (c.in_n > 0) fill(op, &c, s);
  if (op->gathered) transform_gathered(op, plan, c.fa, counts);
  else if (c.place != RUN_NONE) execute(op, plan, forward, c.fa);
  if (c.out_n > 0) copy_out(op, &c);
  morv::leave_transform(&guard);
  if (counts != nullptr) yarg_drop(1);
  if (c.into_input) {
    /* The slab holds the result: it is the value of the call (the job
       above it is dropped), and the variable already holds it. */
    if (argc == 2) yarg_drop(1);
    c.target = -1;
  } else {
    /* The result replaces the slab; the job above it is dropped. */
    yarg_swap(0, argc);
    yarg_drop(argc);
  }
  ++op->nevals;
  /* The slab that a real subroutine call replaces, which nobody else
     holds, is kept as the spare for the next call of the other
     direction, whose result has its type and shape. */
  if (op->real && c.own && c.target >= 0 && c.in_n > 0 && !c.into_input) {
    drop_kept(&op->spare);
    op->spare = keep_variable_array(c.target);
  }
  if (c.target >= 0) yput_global(c.target, 0);
  morv::release_alarm(&guard);
}
