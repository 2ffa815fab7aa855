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
 * other ranks (dmorv_agree) before any collective call, so that a fault
 * on one rank raises the same error on all of them and none is left
 * waiting in a collective call.
 */

#include <climits>
#include <cstdint>
#include <cstring>
#include <pstdlib.h>

#include "../guard.h"
#include "../keywords.h"
#include "../memory.h"
#include "../kernels.h"
#include "dmorv.h"

using morv::scale_x_to_z;
using morv::zpad_r2h;

static long dims_index = -1, rdims_index = -1, zdims_index = -1,
  real_index = -1, planning_index = -1, nranks_index = -1,
  nevals_index = -1, impl_index = -1, slab_index = -1, zslab_index = -1,
  slabdims_index = -1, zslabdims_index = -1;

static void fetch_symbols()
{
  if (dims_index >= 0) return;
  dims_index = yget_global("dims", 0);
  rdims_index = yget_global("rdims", 0);
  zdims_index = yget_global("zdims", 0);
  real_index = yget_global("real", 0);
  planning_index = yget_global("planning", 0);
  nranks_index = yget_global("nranks", 0);
  nevals_index = yget_global("nevals", 0);
  impl_index = yget_global("impl", 0);
  slab_index = yget_global("slab", 0);
  zslab_index = yget_global("zslab", 0);
  slabdims_index = yget_global("slabdims", 0);
  zslabdims_index = yget_global("zslabdims", 0);
}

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

/* The keywords of morv_mpi_new, read without raising an error: the
   first fault found is returned. */
struct new_args {
  long dims[MORV_MAX_RANK + 1];
  long real, planning, nranks;
};

/* The keywords of morv_mpi_new as a table (keywords.h), in the order in
   which a keyword is compared with them, and the fault of each row. */
enum new_keyword { K_REAL, K_PLANNING, K_NRANKS, K_DIMS, K_COUNT };

static long world_size()
{
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

static const morv::keyword_rule new_rules[K_COUNT] = {
  {&real_index, morv::KEY_FLAG, 0, 1, nullptr, 0, nullptr},
  {&planning_index, morv::KEY_RANGE, 0, 3, nullptr, 0, nullptr},
  {&nranks_index, morv::KEY_RANGE, 1, 0, &world_size, 0, nullptr},
  {&dims_index, morv::KEY_LIST, 0, 0, nullptr, 1, nullptr}};
static const int new_faults[K_COUNT] = {M_BAD_REAL, M_BAD_PLANNING,
                                        M_BAD_NRANKS, M_BAD_DIMS};

/* The DIMS value at stack position K, of type T, into DIMS: a list of
   rank 2 to MORV_MAX_RANK whose lengths FFTW takes and whose byte
   counts fit in a long.  Returns the fault, M_NONE when it passes. */
static int read_dims(int k, int t, long *dims)
{
  if (!morv::is_integer_type(t)) return M_BAD_DIMS;
  long ntot = 0;
  long vdims[MORV_DIMLIST_SIZE];
  const long *value = ygeta_l(k, &ntot, vdims);
  if (vdims[0] != 1 || value[0] < 0 || ntot != value[0] + 1) {
    return M_BAD_DIMS;
  }
  for (long i = 1; i < ntot; ++i) {
    if (value[i] < 1) return M_BAD_DIMS;
  }
  if (value[0] > MORV_MAX_RANK) return M_RANK;
  if (value[0] < 2) return M_BAD_DIMS;
  long total = 1;
  for (long i = 1; i < ntot; ++i) {
    if (value[i] > INT_MAX) return M_LENGTH;
    /* The workspace of a real operator holds up to 2*(total+rows)
       doubles: keep every byte count derived from it in a long. */
    if (value[i] > LONG_MAX/64/total) return M_ELEMENTS;
    total *= value[i];
  }
  for (long i = 0; i < ntot; ++i) dims[i] = value[i];
  return M_NONE;
}

static int read_new_args(int argc, new_args *a, int nprocs)
{
  a->dims[0] = -1;
  a->real = 0;
  a->planning = 0;
  a->nranks = nprocs;
  if (yarg_subroutine()) return M_NEW_FUNCTION;
  if ((argc & 1) != 0) {
    /* morv_mpi_new() passes one nil argument. */
    if (argc != 1 || !yarg_nil(0)) return M_KEYWORDS;
    return M_MISSING_DIMS;
  }
  long *value[K_COUNT] = {&a->real, &a->planning, &a->nranks, nullptr};
  int have_dims = 0;
  for (int k = argc - 1; k > 0; k -= 2) {
    long key = yarg_key(k);
    if (key < 0) return M_KEYWORDS;
    int t = yarg_typeid(k - 1);
    int row = morv::keyword_row(new_rules, K_COUNT, key);
    if (t == Y_VOID && row != K_DIMS) continue;
    if (row < 0 || (row == K_DIMS && have_dims)) return M_UNKNOWN_KEYWORD;
    if (row == K_DIMS) {
      /* A nil DIMS counts as given. */
      have_dims = 1;
      if (t == Y_VOID) continue;
      int fault = read_dims(k - 1, t, a->dims);
      if (fault != M_NONE) return fault;
    } else if (!morv::keyword_scalar(&new_rules[row], k - 1, t, value[row])) {
      return new_faults[row];
    }
  }
  if (a->dims[0] < 0) return M_MISSING_DIMS;
  return M_NONE;
}

void morv_fftw3_mpi_new(int argc)
{
  int me = dmorv_start();
  fetch_symbols();
  int nprocs = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &nprocs);

  new_args a;
  int fault = read_new_args(argc, &a, nprocs);
  /* The settings must be the same everywhere: FFTW's planner is
     collective, and every rank must plan the same transform. */
  long vals[4 + MORV_MAX_RANK + 1];
  int nvals = 0;
  if (fault == M_NONE) {
    vals[nvals++] = a.real;
    vals[nvals++] = a.planning;
    vals[nvals++] = a.nranks;
    for (long i = 0; i <= MORV_MAX_RANK; ++i) {
      vals[nvals++] = i <= a.dims[0] ? a.dims[i] : 0;
    }
  }
  int differ = 0;
  int agreed = dmorv_agree(fault, fault == M_NONE ? vals : nullptr,
                           4 + MORV_MAX_RANK, &differ);
  if (agreed != M_NONE) y_error(dmorv_messages[agreed]);
  if (differ) y_error("keywords differ between ranks");

  dxform *op = static_cast<dxform *>(ypush_obj(&dxform_class,
                                               sizeof(dxform)));
  /* Every member is valid before anything can fail, so that the free
     hook may run at any point. */
  long rank = a.dims[0];
  for (long i = 0; i <= rank; ++i) op->dims[i] = a.dims[i];
  op->ntot = 1;
  for (long i = 1; i <= rank; ++i) op->ntot *= a.dims[i];
  op->scale = 1.0/static_cast<double>(op->ntot);
  op->first = a.dims[rank];
  op->count = 0;
  op->starts = nullptr;
  op->counts = nullptr;
  op->alloc = 0;
  op->nevals = 0;
  op->forward_plan = nullptr;
  op->backward_plan = nullptr;
  op->planned[0] = op->planned[1] = 0;
  op->workspace = nullptr;
  op->whole = nullptr;
  op->gathered = !a.real;
  for (long i = 1; i < rank; ++i) {
    if (a.dims[i] > 1) op->gathered = 0;
  }
  op->comm = MPI_COMM_NULL;
  op->nranks = static_cast<int>(a.nranks);
  op->nprocs = nprocs;
  op->planning = static_cast<int>(a.planning);
  op->real = static_cast<int>(a.real);

  op->starts = static_cast<long *>(p_malloc(2*sizeof(long)*nprocs));
  op->counts = op->starts + nprocs;

  /* The first NRANKS ranks transform; the others hold empty slabs. */
  int member = me < op->nranks;
  int fault_ws = M_NONE;
  MPI_Comm_split(MPI_COMM_WORLD, member ? 0 : MPI_UNDEFINED, me, &op->comm);
  if (member) {
    ptrdiff_t n[MORV_MAX_RANK];
    for (long i = 0; i < rank; ++i) n[i] = a.dims[rank - i];
    /* The complex array decides the workspace of a real operator: the
       padded real rows fill it exactly. */
    if (op->real) n[rank - 1] = a.dims[1]/2 + 1;
    ptrdiff_t local_n = 0, local_start = 0;
    ptrdiff_t alloc = fftw_mpi_local_size(static_cast<int>(rank), n,
                                          op->comm, &local_n, &local_start);
    /* An empty slab starts after the end, so that the starts rise with
       the rank. */
    op->count = local_n;
    if (local_n > 0) op->first = local_start;
    op->alloc = alloc > 0 ? alloc : 1;
    size_t bytes = 16*static_cast<size_t>(op->alloc);
    /* fftw_malloc returns null when it fails (FFTW's internal allocator
       aborts instead); the address space is checked first, as for every
       other allocation here, so that the outcome does not depend on what
       the C library keeps free. */
    if (morv::can_map(static_cast<double>(bytes) + DMORV_MARGIN)) {
      op->workspace = static_cast<double *>(fftw_malloc(bytes));
    }
    if (op->workspace == nullptr) fault_ws = M_NO_WORKSPACE;
    else std::memset(op->workspace, 0, bytes);
  }
  dmorv_agree_or_raise(fault_ws);
  long mine[2] = {op->first, op->count};
  MPI_Allgather(mine, 2, MPI_LONG, op->starts, 2, MPI_LONG, MPI_COMM_WORLD);
  /* Allgather wrote pairs; split them into the two tables. */
  long *pairs = static_cast<long *>(p_malloc(2*sizeof(long)*nprocs));
  std::memcpy(pairs, op->starts, 2*sizeof(long)*nprocs);
  for (int r = 0; r < nprocs; ++r) {
    op->starts[r] = pairs[2*r];
    op->counts[r] = pairs[2*r + 1];
  }
  p_free(pairs);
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
  if (op->whole != nullptr) fftw_free(op->whole);
  if (op->starts != nullptr) p_free(op->starts);
}

static void print_dxform(void *)
{
  y_print("morv distributed operator with fftw3 implementation", 1);
}

/* Dimension list of the global array (complex side or real space). */
static void global_dims(const dxform *op, int complex_side, long *out)
{
  for (long i = 0; i <= op->dims[0]; ++i) out[i] = op->dims[i];
  if (complex_side && op->real) out[1] = op->dims[1]/2 + 1;
}

static void extract_dxform(void *addr, char *name)
{
  const dxform *op = static_cast<const dxform *>(addr);
  long index = morv::member_index(name);
  long list[MORV_MAX_RANK + 1];
  long rank = op->dims[0];
  if (index == dims_index || index == rdims_index || index == zdims_index) {
    global_dims(op, index == zdims_index, list);
    morv::push_longs(list, rank + 1);
  } else if (index == slabdims_index || index == zslabdims_index) {
    if (op->count == 0) {
      ypush_nil();
    } else {
      global_dims(op, index == zslabdims_index, list);
      list[rank] = op->count;
      morv::push_longs(list, rank + 1);
    }
  } else if (index == slab_index || index == zslab_index) {
    long slab[2] = {op->first + 1, op->count};
    morv::push_longs(slab, 2);
  } else if (index == real_index) {
    ypush_int(op->real);
  } else if (index == planning_index) {
    ypush_long(op->planning);
  } else if (index == nranks_index) {
    ypush_long(op->nranks);
  } else if (index == nevals_index) {
    ypush_long(op->nevals);
  } else if (index == impl_index) {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy("fftw3");
  } else {
    ypush_nil();
  }
}

/* Planner rigour; FFTW's MPI planner makes every rank pick the same
   plan. */
static unsigned plan_flags(const dxform *op)
{
  return FFTW_DESTROY_INPUT | morv::planner_rigour(op->planning);
}

/* Sum of the lengths that have a prime factor above 64: FFTW transforms
   those with Rader's or Bluestein's algorithm, whose buffers grow with
   the length. */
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

/* Collective: every member plans, in place on the workspace.  Every rank
   first checks that the planner's peak can be had, and rank 0 of a
   gathered operator makes the whole vector; the ranks agree on both.
   Returns the plan, or null on ranks that hold none; raises the same
   error on every rank when any rank failed. */
static fftw_plan make_plan(dxform *op, int forward)
{
  fftw_plan plan = nullptr;
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  int fault = M_NONE;
  if (op->gathered && me == 0 && op->whole == nullptr) {
    size_t bytes = 16*static_cast<size_t>(op->dims[op->dims[0]]);
    if (morv::can_map(static_cast<double>(bytes) + DMORV_MARGIN)) {
      op->whole = static_cast<double *>(fftw_malloc(bytes));
    }
    if (op->whole == nullptr) fault = M_NO_WORKSPACE;
    else std::memset(op->whole, 0, bytes);
  }
  if (fault == M_NONE && !morv::can_map(planner_need(op, me))) {
    fault = forward ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN;
  }
  int differ = 0;
  int agreed = dmorv_agree(fault, nullptr, 0, &differ);
  if (agreed != M_NONE) {
    /* The operator is left as it was: no plan, no whole vector. */
    if (op->whole != nullptr && !op->planned[!forward]) {
      fftw_free(op->whole);
      op->whole = nullptr;
    }
    y_error(dmorv_messages[agreed]);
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
                              plan_flags(op));
      morv::leave_planning(&guard);
    }
  } else if (op->comm != MPI_COMM_NULL) {
    int rank = static_cast<int>(op->dims[0]);
    ptrdiff_t n[MORV_MAX_RANK];
    for (int i = 0; i < rank; ++i) n[i] = op->dims[rank - i];
    double *ws = op->workspace;
    fftw_complex *zws = reinterpret_cast<fftw_complex *>(ws);
    unsigned flags = plan_flags(op);
    morv::planning_guard guard;
    morv::enter_planning(&guard);
    if (!op->real) {
      plan = fftw_mpi_plan_dft(rank, n, zws, zws, op->comm,
                               forward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
    } else if (forward) {
      plan = fftw_mpi_plan_dft_r2c(rank, n, ws, zws, op->comm, flags);
    } else {
      plan = fftw_mpi_plan_dft_c2r(rank, n, zws, ws, op->comm, flags);
    }
    morv::leave_planning(&guard);
    /* A measuring planner leaves its trials in the workspace. */
    std::memset(ws, 0, 16*static_cast<size_t>(op->alloc));
  }
  int ok = plan != nullptr
    || (op->gathered ? me != 0 : op->comm == MPI_COMM_NULL);
  MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (!ok && plan != nullptr) {
    fftw_destroy_plan(plan);
    plan = nullptr;
  }
  if (!ok) y_error(dmorv_messages[forward ? M_NO_FORWARD_PLAN
                                            : M_NO_BACKWARD_PLAN]);
  return plan;
}

/* Collective, for a gathered operator: the slabs (one complex value per
   index of the last dimension) go to rank 0, which transforms them with
   PLAN and sends the result back. */
static void transform_gathered(dxform *op, fftw_plan plan)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Datatype z;
  MPI_Type_contiguous(2, MPI_DOUBLE, &z);
  MPI_Type_commit(&z);
  int *counts = static_cast<int *>(ypush_scratch(2*sizeof(int)*op->nprocs,
                                                 nullptr));
  int *displs = counts + op->nprocs;
  for (int r = 0; r < op->nprocs; ++r) {
    counts[r] = static_cast<int>(op->counts[r]);
    displs[r] = static_cast<int>(op->counts[r] ? op->starts[r] : 0);
  }
  MPI_Gatherv(op->workspace, counts[me], z, op->whole, counts, displs, z, 0,
              MPI_COMM_WORLD);
  if (me == 0) {
    morv::transform_guard guard;
    morv::enter_transform(&guard, 0);
    fftw_execute(plan);
    morv::leave_transform(&guard);
  }
  MPI_Scatterv(op->whole, counts, displs, z, op->workspace, counts[me], z, 0,
               MPI_COMM_WORLD);
  MPI_Type_free(&z);
  yarg_drop(1);
}

enum transform_mode { C2C, R2C, C2R };

/* The local checks of a call: job, form and argument.  Returns a fault,
   M_NONE when the call is good. */
struct call_args {
  long job;
  long target;       /* variable receiving the result, or -1 */
  int type;          /* Yorick type of the slab, Y_VOID for nil */
  long m;            /* element count of the slab */
  void *in;
};

static int read_call(const dxform *op, int argc, call_args *c)
{
  c->job = 0;
  c->target = -1;
  c->type = Y_VOID;
  c->m = 0;
  c->in = nullptr;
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
  long ref = yget_ref(slab);
  if (yarg_subroutine()) {
    if (ref < 0) return M_SUBROUTINE;
    c->target = ref;
  }
  int forward = (c->job == 0 || c->job == 3);
  int t = yarg_typeid(slab);
  if (t == Y_VOID) {
    /* nil is the empty slab, and only that. */
    return op->count == 0 ? M_NONE : M_DIMLIST;
  }
  if (t > Y_COMPLEX) return M_TYPE;
  if (op->real && forward && t == Y_COMPLEX) return M_COMPLEX_R2C;
  if (op->count == 0) return M_DIMLIST;
  long dims[MORV_DIMLIST_SIZE];
  long want[MORV_MAX_RANK + 1];
  global_dims(op, !forward, want);
  want[op->dims[0]] = op->count;
  c->in = ygeta_any(slab, &c->m, dims, &c->type);
  if (dims[0] != want[0]) return M_DIMLIST;
  for (long i = 1; i <= want[0]; ++i) {
    if (dims[i] != want[i]) return M_DIMLIST;
  }
  return M_NONE;
}

/* The result of a call on this rank's slab, pushed on top of the
   arguments once its memory and that of FFTW's transform buffers have
   been found free; nil for an empty slab.  Returns the result (null for
   nil) and sets *FAULT when the memory cannot be had. */
static double *push_call_result(const dxform *op, const call_args *c,
                                transform_mode mode, int *fault)
{
  if (op->count == 0) {
    ypush_nil();
    return nullptr;
  }
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  long len = op->dims[1];
  long half = len/2 + 1;
  double bytes;
  if (mode == C2R) bytes = 8.0*static_cast<double>(c->m/half)*len;
  else if (mode == R2C) bytes = 16.0*static_cast<double>(c->m/len)*half;
  else bytes = 16.0*static_cast<double>(c->m);
  if (!morv::can_map(bytes + transform_need(op, me) + DMORV_MARGIN)) {
    *fault = morv::can_map(bytes + DMORV_MARGIN) ? M_NO_WORKSPACE
                                                 : M_NO_RESULT;
    return nullptr;
  }
  long dims[MORV_MAX_RANK + 1];
  global_dims(op, mode != C2R, dims);
  dims[op->dims[0]] = op->count;
  return mode == C2R ? ypush_d(dims) : ypush_z(dims);
}

static void eval_dxform(void *addr, int argc)
{
  dxform *op = static_cast<dxform *>(addr);
  call_args c;
  int fault = read_call(op, argc, &c);
  long job = c.job;
  int forward = (job == 0 || job == 3);
  transform_mode mode = !op->real ? C2C : (forward ? R2C : C2R);
  /* The result is made before the ranks agree, so that a rank short of
     memory raises the same error as the others, before anything has
     changed. */
  double *out = nullptr;
  if (fault == M_NONE) out = push_call_result(op, &c, mode, &fault);
  int differ = 0;
  int agreed = dmorv_agree(fault, fault == M_NONE ? &job : nullptr, 1,
                           &differ);
  if (agreed != M_NONE) y_error(dmorv_messages[agreed]);
  if (differ) y_error("job differs between ranks");

  int scaled = (job == 2 || job == 3);
  /* Planning is collective: every rank plans together, once per
     direction, also those that hold no plan. */
  if (!op->planned[forward]) {
    fftw_plan made = make_plan(op, forward);
    if (forward) op->forward_plan = made;
    else op->backward_plan = made;
    op->planned[forward] = 1;
  }
  fftw_plan plan = forward ? op->forward_plan : op->backward_plan;

  double *ws = op->workspace;
  double s = scaled ? op->scale : 1.0;
  long len = op->dims[1];
  long half = len/2 + 1;
  morv::transform_guard guard;
  if (op->count > 0) {
    morv::enter_transform(&guard, 0);
    if (mode == R2C) zpad_r2h[c.type](ws, c.in, len, c.m, s);
    else scale_x_to_z[c.type](ws, c.in, c.m, s);
    morv::leave_transform(&guard);
  }
  if (op->gathered) {
    transform_gathered(op, plan);
  } else if (op->comm != MPI_COMM_NULL) {
    morv::enter_transform(&guard, 0);
    fftw_execute(plan);
    morv::leave_transform(&guard);
  }

  if (op->count > 0) {
    long rows = c.m/(mode == C2R ? half : len);
    if (mode == C2R) {
      /* Real row r of LEN values starts at double r*2*HALF. */
      for (long r = 0; r < rows; ++r) {
        std::memcpy(out + r*len, ws + r*2*half, 8*static_cast<size_t>(len));
      }
    } else {
      long m = (mode == R2C) ? rows*half : c.m;
      std::memcpy(out, ws, 16*static_cast<size_t>(m));
    }
  }
  /* The arguments, beneath the result, are dropped. */
  yarg_swap(0, argc);
  yarg_drop(argc);
  ++op->nevals;
  if (c.target >= 0) yput_global(c.target, 0);
}
