/*
 * dxform.cpp --
 *
 * The distributed transform operator: creation by morv_mpi_new, members,
 * freeing and its plans; a call is dcall.cpp's.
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
  /* The keywords of the distributed library's own say what they
     expect; those of morv_new keep its messages. */
  morv::bounded_key("nranks", offsetof(new_args, nranks), 1, &world_size, 0,
                    M_BAD_NRANKS, morv::KEY_NIL_KEEPS | morv::KEY_DEFAULT_HIGH,
                    "an integer from 1 to the number of ranks"),
  morv::flag_key("transposed", offsetof(new_args, transposed), M_BAD_TRANSPOSED,
                 morv::KEY_NIL_KEEPS, morv::expect_flag),
  morv::range_key("howmany", offsetof(new_args, howmany), 1, INT_MAX, 1,
                  M_BAD_HOWMANY, morv::KEY_NIL_KEEPS, "an integer of at least 1"),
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

/* A new operator record on the stack, every member valid (so that the
   free hook may run at any point) and its tables of NPROCS ranks made. */
static dxform *push_blank(int nprocs)
{
  dxform *op = static_cast<dxform *>(ypush_obj(&dxform_class, sizeof(dxform)));
  op->starts = static_cast<long *>(p_malloc(8*sizeof(long)*nprocs));
  op->counts = op->starts + nprocs;
  op->tstarts = op->starts + 2*nprocs;
  op->tcounts = op->starts + 3*nprocs;
  op->forward_plan = op->backward_plan = nullptr;
  op->workspace = op->whole = nullptr;
  op->spare = nullptr;
  op->comm = MPI_COMM_NULL;
  return op;
}

/* The settings that must be the same everywhere: FFTW's planner is
   collective, and every rank must plan the same transform. */
static void claim_settings(dmorv_claim *claim, const new_args *a)
{
  claim->v[S_REAL] = a->real;
  claim->v[S_PLANNING] = a->planning;
  claim->v[S_NRANKS] = a->nranks;
  claim->v[S_TRANSPOSED] = a->transposed;
  claim->v[S_HOWMANY] = a->howmany;
  /* Each rank's planner makes its part of the collective plan, with this
     many threads: alike on every rank. */
  claim->v[S_EXTRA] = a->nthreads;
  for (long i = 0; i <= MORV_MAX_RANK; ++i) {
    claim->v[S_DIMS + i] = i <= a->dims[0] ? a->dims[i] : 0;
  }
}

/* The operator's settings from A; no slab yet. */
static void init_settings(dxform *op, const new_args *a, int nprocs)
{
  long rank = a->dims[0];
  for (long i = 0; i <= rank; ++i) op->dims[i] = a->dims[i];
  op->ntot = 1;
  for (long i = 1; i <= rank; ++i) op->ntot *= a->dims[i];
  op->scale = 1.0/static_cast<double>(op->ntot);
  op->first = a->dims[rank];
  op->count = 0;
  op->alloc = 0;
  op->nevals = 0;
  op->serial = ++made_serial;
  op->planned[0] = op->planned[1] = 0;
  op->gathered = !a->real;
  for (long i = 1; i < rank; ++i) {
    if (a->dims[i] > 1) op->gathered = 0;
  }
  op->nranks = static_cast<int>(a->nranks);
  op->nprocs = nprocs;
  op->planning = static_cast<int>(a->planning);
  op->real = static_cast<int>(a->real);
  op->transposed = static_cast<int>(a->transposed);
  op->howmany = a->howmany;
  op->nthreads = threads_available() ? static_cast<int>(a->nthreads) : 1;
  op->tfirst = dmorv_split_length(op, 1);
  op->tcount = 0;
}

/* A member rank's slab, as FFTW's MPI library splits the arrays among
   the ranks of op->comm: its first index and count along the last
   dimension (and the transposed ones), and FFTW's local size. */
static void split_member(dxform *op)
{
  long rank = op->dims[0];
  ptrdiff_t n[MORV_MAX_RANK];
  for (long i = 0; i < rank; ++i) n[i] = op->dims[rank - i];
  /* The complex array decides the local array of a real operator: the
     padded real rows fill it exactly. */
  if (op->real) n[rank - 1] = op->dims[1]/2 + 1;
  ptrdiff_t local_n = 0, local_start = 0, local_tn = 0, local_tstart = 0;
  ptrdiff_t alloc;
  if (op->transposed) {
    /* In the transposed layout the complex array is FFTW's
       [n1][n0][n2]...: Yorick's last two dimensions swapped, split along
       Yorick's second to last dimension. */
    alloc = fftw_mpi_local_size_many_transposed(
      static_cast<int>(rank), n, op->howmany, FFTW_MPI_DEFAULT_BLOCK,
      FFTW_MPI_DEFAULT_BLOCK, op->comm, &local_n, &local_start, &local_tn,
      &local_tstart);
  } else {
    alloc = fftw_mpi_local_size_many(static_cast<int>(rank), n,
                                     op->howmany, FFTW_MPI_DEFAULT_BLOCK,
                                     op->comm, &local_n, &local_start);
  }
  /* An empty slab starts after the end, so that the starts rise with the
     rank. */
  op->count = local_n;
  if (local_n > 0) op->first = local_start;
  if (op->transposed) {
    op->tcount = local_tn;
    if (local_tn > 0) op->tfirst = local_tstart;
  }
  op->alloc = alloc > 0 ? alloc : 1;
}

/* Collective: every rank's slab, in the operator's tables. */
static void share_slabs(dxform *op)
{
  if (!op->transposed) {
    op->tfirst = op->first;
    op->tcount = op->count;
  }
  int nprocs = op->nprocs;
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

void morv_fftw3_mpi_new(int argc)
{
  int me = dmorv_start();
  int nprocs = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &nprocs);

  new_args a;
  int fault = read_new_args(argc, &a);
  /* The operator record and its tables are made before the ranks agree,
     so that none of them can fail on one rank alone afterwards. */
  dxform *op = fault == M_NONE ? push_blank(nprocs) : nullptr;
  dmorv_claim claim;
  dmorv_claim_init(&claim, B_NEW);
  if (fault == M_NONE) claim_settings(&claim, &a);
  dmorv_mismatch why = {M_MPI_KEYWORDS_DIFFER, M_NONE, M_MPI_KEYWORDS_DIFFER,
                        &new_table};
  dmorv_agree_or_raise(fault, &claim, &why);

  init_settings(op, &a, nprocs);
  /* The first NRANKS ranks transform; the others hold empty slabs. */
  int member = me < op->nranks;
  MPI_Comm_split(MPI_COMM_WORLD, member ? 0 : MPI_UNDEFINED, me, &op->comm);
  if (member) split_member(op);
  share_slabs(op);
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
long dmorv_side_dims(const dxform *op, int complex_side, long *out)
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
    if (dmorv_side_dims(op, member == D_ZSLABDIMS, list) == 0) ypush_nil();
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
double dmorv_transform_need(const dxform *op, int me)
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
/* What planning needs on this rank, made or found free before the ranks
   agree: rank 0's whole vector of a gathered operator, and a measuring
   planner's own array when FA holds data (*BUFFER, else null).
   Returns a fault, M_NONE when all is made. */
static int make_planning_arrays(dxform *op, int forward, int fa_full,
                                double **buffer)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  int member = !op->gathered && op->comm != MPI_COMM_NULL;
  *buffer = nullptr;
  if (op->gathered && me == 0 && op->whole == nullptr) {
    size_t bytes = 16*static_cast<size_t>(op->dims[op->dims[0]]);
    if (morv::can_map(static_cast<double>(bytes) + DMORV_MARGIN)) {
      op->whole = static_cast<double *>(fftw_malloc(bytes));
    }
    if (op->whole == nullptr) return M_NO_WORKSPACE;
    std::memset(op->whole, 0, bytes);
  }
  double need = planner_need(op, me);
  if (member && op->planning > 0 && fa_full) {
    size_t bytes = 16*static_cast<size_t>(op->alloc);
    need += static_cast<double>(bytes);
    if (morv::can_map(need + DMORV_MARGIN)) {
      *buffer = static_cast<double *>(fftw_malloc(bytes));
    }
    if (*buffer == nullptr) return M_NO_WORKSPACE;
  }
  if (!morv::can_map(need)) return forward ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN;
  if (member && !threads_ready(op->nthreads)) return M_THREADS;
  return M_NONE;
}

/* A 1-D transform along the split dimension (FFTW's MPI planner reads
   out of bounds on it): rank 0 plans it serially, on the whole vector. */
static fftw_plan plan_gathered(const dxform *op, int forward)
{
  long n = op->dims[op->dims[0]];
  fftw_complex *zw = reinterpret_cast<fftw_complex *>(op->whole);
  morv::planning_guard guard;
  morv::enter_planning(&guard);
  fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), zw, zw,
                                    forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                    plan_flags(op, forward));
  morv::leave_planning(&guard);
  return plan;
}

/* Collective among the members: the distributed in-place plan on WS. */
static fftw_plan plan_member(const dxform *op, int forward, double *ws)
{
  int rank = static_cast<int>(op->dims[0]);
  ptrdiff_t n[MORV_MAX_RANK];
  for (int i = 0; i < rank; ++i) n[i] = op->dims[rank - i];
  fftw_complex *zws = reinterpret_cast<fftw_complex *>(ws);
  unsigned flags = plan_flags(op, forward);
  fftw_plan plan;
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
  return plan;
}

fftw_plan dmorv_make_plan(dxform *op, int forward, double *fa, int fa_full)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  int member = !op->gathered && op->comm != MPI_COMM_NULL;
  double *buffer = nullptr;
  int fault = make_planning_arrays(op, forward, fa_full, &buffer);
  int agreed = dmorv_agree_fault(B_APPLY, fault);
  if (agreed != M_NONE) {
    /* The operator is left as it was: no plan, no whole vector. */
    if (op->whole != nullptr && !op->planned[!forward]) {
      fftw_free(op->whole);
      op->whole = nullptr;
    }
    if (buffer != nullptr) fftw_free(buffer);
    dmorv_raise(agreed);
  }
  fftw_plan plan = nullptr;
  if (op->gathered) {
    if (me == 0) plan = plan_gathered(op, forward);
  } else if (member) {
    plan = plan_member(op, forward, buffer != nullptr ? buffer : fa);
    if (buffer != nullptr) fftw_free(buffer);
  }
  int ok = plan != nullptr || (op->gathered ? me != 0 : !member);
  /* The caller holds the alarm through the planning, which no rank may
     leave alone: an interrupt on any rank is taken here, on all, and the
     plan is dropped (FFTW's wisdom keeps what the planner learnt). */
  int calm[2] = {ok, !dmorv_interrupted_here()};
  MPI_Allreduce(MPI_IN_PLACE, calm, 2, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  ok = calm[0];
  if ((!ok || !calm[1]) && plan != nullptr) {
    fftw_destroy_plan(plan);
    plan = nullptr;
  }
  if (!calm[1]) dmorv_raise_interrupt();
  if (!ok) dmorv_raise(forward ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN);
  return plan;
}

