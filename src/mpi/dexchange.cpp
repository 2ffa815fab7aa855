/*
 * dexchange.cpp --
 *
 * The collective builtins that move whole arrays: scatter to slabs and
 * gather onto rank 0.
 */

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pstdlib.h>

#include "../checked.h"
#include "../guard.h"
#include "../interp.h"
#include "../keywords.h"
#include "../kernels.h"
#include "../memory.h"
#include "../threads.h"
#include "../wisdom.h"
#include "dmorv.h"

static void *push_array(int t, long *dims)
{
  switch (t) {
  case Y_CHAR: return ypush_c(dims);
  case Y_SHORT: return ypush_s(dims);
  case Y_INT: return ypush_i(dims);
  case Y_LONG: return ypush_l(dims);
  case Y_FLOAT: return ypush_f(dims);
  case Y_DOUBLE: return ypush_d(dims);
  default: return ypush_z(dims);
  }
}

/* The MPI type of one slice of an array: the elements that share one
   index of the last dimension.  Null when it is too large for MPI's int
   counts. */
static int slice_type(int t, const long *dims, MPI_Datatype *slice)
{
  long n = 1;
  for (long i = 1; i < dims[0]; ++i) n *= dims[i];
  long bytes = static_cast<long>(morv::type_bytes[t]);
  if (n > INT_MAX || bytes*n > LONG_MAX/2) return 0;
  MPI_Datatype element;
  MPI_Type_contiguous(static_cast<int>(bytes), MPI_BYTE, &element);
  MPI_Type_contiguous(static_cast<int>(n), element, slice);
  MPI_Type_commit(slice);
  MPI_Type_free(&element);
  return 1;
}

/* Description of an array exchanged by scatter and gather: type, rank
   and dimension list, padded with zeros. */
static const int header_size = 2 + MORV_MAX_RANK;
static void fill_header(long *h, int t, const long *dims)
{
  for (int i = 0; i < header_size; ++i) h[i] = 0;
  h[0] = t;
  for (long i = 0; i <= dims[0] && i < header_size - 1; ++i) h[1 + i] = dims[i];
}

/* Counts and displacements, in slices, of every rank's slab. */
static void slab_table(const dxform *op, int transposed, int *counts,
                       int *displs)
{
  const long *n = transposed ? op->tcounts : op->counts;
  const long *first = transposed ? op->tstarts : op->starts;
  for (int r = 0; r < op->nprocs; ++r) {
    counts[r] = static_cast<int>(n[r]);
    displs[r] = static_cast<int>(n[r] ? first[r] : 0);
  }
}

/* What every rank needs for a scatter or a gather, once the ranks have
   agreed: rank 0's header, the MPI type of one slice, and every rank's
   counts and displacements in slices (scratch space on the stack). */
struct exchange {
  int type;
  long dims[MORV_MAX_RANK + 1];
  MPI_Datatype slice;
  int *counts, *displs;
};

static void start_exchange(const dxform *op, int transposed, long *h,
                           exchange *e)
{
  MPI_Bcast(h, header_size, MPI_LONG, 0, MPI_COMM_WORLD);
  e->type = static_cast<int>(h[0]);
  for (long i = 0; i <= h[1]; ++i) e->dims[i] = h[1 + i];
  /* The same header on every rank gives the same answer. */
  if (!slice_type(e->type, e->dims, &e->slice)) dmorv_raise(M_ELEMENTS);
  e->counts = static_cast<int *>(ypush_scratch(2*sizeof(int)*op->nprocs,
                                               nullptr));
  e->displs = e->counts + op->nprocs;
  slab_table(op, transposed, e->counts, e->displs);
}

/* Pushes an array of type T and dimension list DIMS once its memory has
   been found free; null, with nothing pushed, when it cannot be had. */
static void *push_checked(int t, const long *dims)
{
  double bytes = static_cast<double>(morv::type_bytes[t]);
  for (long i = 1; i <= dims[0]; ++i) bytes *= static_cast<double>(dims[i]);
  if (!morv::can_map(bytes + DMORV_MARGIN)) return nullptr;
  return push_array(t, const_cast<long *>(dims));
}

/* The ranks agree on the allocation of their part of an exchange before
   MPI is asked to fill it, so that none is left waiting when one rank
   could not make its part. */
static void agree_on_result(int builtin, void *out, int needed, exchange *e)
{
  int fault = (needed && out == nullptr) ? M_NO_RESULT : M_NONE;
  int agreed = dmorv_agree_fault(builtin, fault);
  if (agreed != M_NONE) {
    MPI_Type_free(&e->slice);
    dmorv_raise(agreed);
  }
}

/* Reads the numeric array at argument K, whose last length must be
   LAST; fills *X, the type and DIMS.  Returns a fault, M_NONE for none. */
static int read_split_array(int k, long last, void **x, int *t, long *dims)
{
  long m = 0;
  *x = ygeta_any(k, &m, dims, t);
  if (dims[0] < 1 || dims[0] > MORV_MAX_RANK || dims[dims[0]] != last) {
    return M_DIMLIST;
  }
  return M_NONE;
}

/* The arguments of scatter and gather: the operator, an array, and the
   keyword TRANSPOSED=, which only an operator made with transposed=1
   takes; anything else is refused with the builtin's usage. */
struct exchange_args {
  long transposed;
};
static const morv::keyword_rule exchange_rules[] = {
  morv::flag_key("transposed", offsetof(exchange_args, transposed),
                 M_BAD_TRANSPOSED, morv::KEY_NIL_KEEPS,
                 "an integer scalar, not 0 only for an operator made with transposed=1")};
static const morv::keyword_table scatter_table =
  morv::make_table(exchange_rules, 2, 2, M_SCATTER_SYNTAX, M_SCATTER_SYNTAX,
                   morv::TABLE_EXTRA_FIRST);
static const morv::keyword_table gather_table =
  morv::make_table(exchange_rules, 2, 2, M_GATHER_SYNTAX, M_GATHER_SYNTAX,
                   morv::TABLE_EXTRA_FIRST);

/* Reads them through TABLE: fills the operator, the stack position of
   the array and the flag; returns a fault, M_NONE for none. */
static int read_exchange_args(int argc, const morv::keyword_table *table,
                              dxform **op, int *array, long *transposed)
{
  exchange_args a;
  int pos[2] = {0, 0};
  int fault = morv::read_keywords(table, argc, &a, pos, nullptr);
  *transposed = a.transposed;
  if (fault != M_NONE) return fault;
  *array = pos[1];
  if ((*op = dmorv_operator(pos[0])) == nullptr) return M_NOT_OPERATOR;
  if (*transposed && !(*op)->transposed) return M_BAD_TRANSPOSED;
  return M_NONE;
}

/* Swaps the last two dimensions of an array of A rows of B blocks of
   BLOCK bytes (Yorick's (.., a, b), the blocks fastest) into DST. */
static void swap_last_two(char *dst, const char *src, size_t block, long a,
                          long b)
{
  for (long j = 0; j < b; ++j) {
    for (long i = 0; i < a; ++i) {
      std::memcpy(dst + (i*b + j)*block, src + (j*a + i)*block, block);
    }
  }
}

/* Bytes of one block of swap_last_two for an array of type T and
   dimension list DIMS (rank 2 at least). */
static size_t swap_block(int t, const long *dims)
{
  size_t block = morv::type_bytes[t];
  for (long i = 1; i + 1 < dims[0]; ++i) block *= static_cast<size_t>(dims[i]);
  return block;
}

void morv_fftw3_mpi_scatter(int argc)
{
  int me = dmorv_start();
  dmorv_hold();
  int fault = M_NONE;
  dxform *op = nullptr;
  long h[2 + MORV_MAX_RANK] = {0};
  void *x = nullptr;
  int arg = 0;
  long transposed = 0;
  long dims[MORV_DIMLIST_SIZE];
  fault = read_exchange_args(argc, &scatter_table, &op, &arg, &transposed);
  if (fault == M_NONE && me == 0) {
    /* Rank 0's array: numeric, split along the operator's last
       dimension (transposed: swapped with the one before, which is then
       split); the other ranks' second argument is not read. */
    int t = yarg_typeid(arg);
    if (t == Y_VOID || t > Y_COMPLEX) {
      fault = M_TYPE;
    } else {
      fault = read_split_array(arg, dmorv_split_length(op, 0), &x, &t, dims);
      if (fault == M_NONE && transposed) {
        if (dims[0] < 2 || dims[dims[0] - 1] != dmorv_split_length(op, 1)) {
          fault = M_DIMLIST;
        } else {
          long last = dims[dims[0]];
          dims[dims[0]] = dims[dims[0] - 1];
          dims[dims[0] - 1] = last;
        }
      }
      if (fault == M_NONE) fill_header(h, t, dims);
    }
  }
  /* Rank 0 swaps the array's last two dimensions into a copy first. */
  void *swapped = nullptr;
  if (fault == M_NONE && me == 0 && transposed) {
    int t = static_cast<int>(h[0]);
    size_t block = swap_block(t, dims);
    double bytes = static_cast<double>(block)*dims[dims[0]]*dims[dims[0] - 1];
    if (!morv::can_map(bytes + DMORV_MARGIN)) {
      fault = M_NO_RESULT;
    } else {
      swapped = ypush_scratch(static_cast<size_t>(bytes), nullptr);
      swap_last_two(static_cast<char *>(swapped), static_cast<const char *>(x),
                    block, dims[dims[0]], dims[dims[0] - 1]);
      x = swapped;
    }
  }
  dmorv_claim claim;
  dmorv_claim_init(&claim, B_SCATTER);
  if (op != nullptr) dmorv_claim_operator(&claim, op);
  if (fault == M_NONE) claim.v[S_JOB] = transposed;
  dmorv_mismatch why = {M_MPI_OPERATORS_DIFFER, M_MPI_KEYWORDS_DIFFER, M_NONE,
                        &scatter_table};
  dmorv_agree_or_raise(fault, &claim, &why);
  exchange e;
  start_exchange(op, static_cast<int>(transposed), h, &e);
  void *out = nullptr;
  long count = transposed ? op->tcount : op->count;
  if (count > 0) {
    e.dims[e.dims[0]] = count;
    out = push_checked(e.type, e.dims);
  } else {
    ypush_nil();
  }
  agree_on_result(B_SCATTER, out, count > 0, &e);
  MPI_Scatterv(x, e.counts, e.displs, e.slice, out, e.counts[me], e.slice, 0,
               MPI_COMM_WORLD);
  MPI_Type_free(&e.slice);
  /* An interrupt during the exchange: no rank returns its slab. */
  if (dmorv_any_interrupt()) dmorv_raise_interrupt();
  dmorv_release();
}

void morv_fftw3_mpi_gather(int argc)
{
  int me = dmorv_start();
  dmorv_hold();
  int fault = M_NONE;
  dxform *op = nullptr;
  long h[2 + MORV_MAX_RANK];
  void *x = nullptr;
  int has_slab = 0;
  int arg = 0;
  long transposed = 0;
  fault = read_exchange_args(argc, &gather_table, &op, &arg, &transposed);
  if (fault == M_NONE) {
    long count = transposed ? op->tcount : op->count;
    int t = yarg_typeid(arg);
    if (t == Y_VOID) {
      /* nil is the empty slab, and only that. */
      if (count > 0) fault = M_DIMLIST;
    } else if (t > Y_COMPLEX) {
      fault = M_TYPE;
    } else if (count == 0) {
      fault = M_DIMLIST;
    } else {
      long dims[MORV_DIMLIST_SIZE];
      fault = read_split_array(arg, count, &x, &t, dims);
      if (fault == M_NONE && transposed && dims[0] < 2) fault = M_DIMLIST;
      if (fault == M_NONE) {
        /* The slab's last length differs between ranks: compare the
           rest. */
        dims[dims[0]] = 0;
        fill_header(h, t, dims);
        has_slab = 1;
      }
    }
  }
  dmorv_claim claim;
  dmorv_claim_init(&claim, B_GATHER);
  if (op != nullptr) dmorv_claim_operator(&claim, op);
  if (fault == M_NONE) claim.v[S_JOB] = transposed;
  if (has_slab) {
    for (int i = 0; i < header_size; ++i) claim.v[S_EXTRA + i] = h[i];
  }
  dmorv_mismatch why = {M_MPI_OPERATORS_DIFFER, M_MPI_KEYWORDS_DIFFER,
                        M_MPI_SLABS_DIFFER, &gather_table};
  dmorv_agree_or_raise(fault, &claim, &why);
  /* Rank 0 always holds a slab (FFTW's blocks start there): its header
     describes the whole array, but for the last length. */
  exchange e;
  start_exchange(op, static_cast<int>(transposed), h, &e);
  e.dims[e.dims[0]] = dmorv_split_length(op, static_cast<int>(transposed));
  void *out = nullptr, *joined = nullptr;
  if (me == 0) {
    /* Transposed, the slabs join into a copy whose last two dimensions
       are then swapped back into the result. */
    double bytes = static_cast<double>(morv::type_bytes[e.type]);
    for (long i = 1; i <= e.dims[0]; ++i) bytes *= static_cast<double>(e.dims[i]);
    if (!transposed || morv::can_map(2.0*bytes + DMORV_MARGIN)) {
      if (transposed) joined = ypush_scratch(static_cast<size_t>(bytes), nullptr);
      long rdims[MORV_MAX_RANK + 1];
      for (long i = 0; i <= e.dims[0]; ++i) rdims[i] = e.dims[i];
      if (transposed) {
        rdims[e.dims[0]] = e.dims[e.dims[0] - 1];
        rdims[e.dims[0] - 1] = e.dims[e.dims[0]];
      }
      out = push_checked(e.type, rdims);
    }
  } else {
    ypush_nil();
  }
  agree_on_result(B_GATHER, out, me == 0, &e);
  MPI_Gatherv(x, e.counts[me], e.slice, joined != nullptr ? joined : out,
              e.counts, e.displs, e.slice, 0, MPI_COMM_WORLD);
  MPI_Type_free(&e.slice);
  if (joined != nullptr) {
    swap_last_two(static_cast<char *>(out), static_cast<const char *>(joined),
                  swap_block(e.type, e.dims), e.dims[e.dims[0] - 1],
                  e.dims[e.dims[0]]);
    /* The result above the scratch copy, which is dropped. */
    yarg_swap(0, 1);
    yarg_drop(1);
  }
  if (dmorv_any_interrupt()) dmorv_raise_interrupt();
  dmorv_release();
}

