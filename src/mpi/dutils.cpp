/*
 * dutils.cpp --
 *
 * The package tables of morv_fftw3_mpi, the agreement between ranks, and
 * the collective builtins that move whole arrays (scatter to slabs,
 * gather onto rank 0) and FFTW's wisdom.
 */

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <pstdlib.h>

#include "dmorv.h"
#include "../guard.h"
#include "../keywords.h"
#include "../kernels.h"
#include "../memory.h"
#include "../wisdom.h"

static const char package_name[] = "morv_fftw3_mpi";

static char *y0_includes[] = {const_cast<char *>("morv_fftw3_mpi.i"),
                              nullptr, nullptr};
static ybuiltin_t *y0_routines[] = {
  &morv_fftw3_mpi_new,
  &morv_fftw3_mpi_scatter,
  &morv_fftw3_mpi_gather,
  &morv_fftw3_mpi_export_wisdom,
  &morv_fftw3_mpi_import_wisdom,
  nullptr};
static char *y0_names[] = {
  const_cast<char *>("morv_mpi_new"),
  const_cast<char *>("morv_mpi_scatter"),
  const_cast<char *>("morv_mpi_gather"),
  const_cast<char *>("morv_mpi_export_wisdom"),
  const_cast<char *>("morv_mpi_import_wisdom"),
  nullptr};
static void *y0_values[] = {nullptr};

extern "C" __attribute__((visibility("default")))
char *yk_morv_fftw3_mpi(char ***ifiles, ybuiltin_t ***code, void ***data,
                        char ***varname)
{
  *ifiles = y0_includes;
  *code = y0_routines;
  *data = y0_values;
  *varname = y0_names;
  return const_cast<char *>(package_name);
}

int dmorv_start()
{
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (!initialized || finalized) {
    morv::raise_message(M_MPI_NOT_RUNNING);
  }
  static int fftw_ready = 0;
  if (!fftw_ready) {
    fftw_mpi_init();
    fftw_ready = 1;
  }
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  return me;
}

void dmorv_claim_init(dmorv_claim *c, int b)
{
  for (int i = 0; i < S_COUNT; ++i) c->v[i] = DMORV_ANY;
  c->v[S_BUILTIN] = b;
}

void dmorv_claim_operator(dmorv_claim *c, const dxform *op)
{
  c->v[S_SERIAL] = op->serial;
  c->v[S_REAL] = op->real;
  c->v[S_PLANNING] = op->planning;
  c->v[S_NRANKS] = op->nranks;
  c->v[S_TRANSPOSED] = op->transposed;
  c->v[S_HOWMANY] = op->howmany;
  c->v[S_PLANNED_B] = op->planned[0];
  c->v[S_PLANNED_F] = op->planned[1];
  for (long i = 0; i <= MORV_MAX_RANK; ++i) {
    c->v[S_DIMS + i] = i <= op->dims[0] ? op->dims[i] : 0;
  }
}

/* One minimum over [key, v..., -v...] of fixed size: the smallest key
   names the lowest faulty rank and its fault; the minima of v and -v
   give the smallest and the largest value of every slot.  A slot that a
   rank does not compare holds DMORV_ANY in both halves.  Sets DIFFER[i]
   when slot i differs between the ranks that compare it. */
static int agree(int fault, const dmorv_claim *c, int *differ)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  long buf[1 + 2*S_COUNT];
  buf[0] = fault != M_NONE ? static_cast<long>(me)*M_COUNT + fault : LONG_MAX;
  for (int i = 0; i < S_COUNT; ++i) {
    long v = c->v[i];
    buf[1 + i] = v;
    buf[1 + S_COUNT + i] = v == DMORV_ANY ? DMORV_ANY : -v;
  }
  MPI_Allreduce(MPI_IN_PLACE, buf, 1 + 2*S_COUNT, MPI_LONG, MPI_MIN,
                MPI_COMM_WORLD);
  for (int i = 0; i < S_COUNT; ++i) {
    long low = buf[1 + i], high = buf[1 + S_COUNT + i];
    differ[i] = low != DMORV_ANY && high != DMORV_ANY && low != -high;
  }
  return buf[0] == LONG_MAX ? M_NONE : static_cast<int>(buf[0] % M_COUNT);
}

void dmorv_agree_or_raise(int fault, const dmorv_claim *c,
                          const dmorv_mismatch *why)
{
  int differ[S_COUNT];
  int agreed = agree(fault, c, differ);
  if (differ[S_BUILTIN]) morv::raise_message(M_MPI_BUILTINS);
  if (agreed != M_NONE) morv::raise_message(agreed);
  int op = 0, extra = 0;
  for (int i = S_SERIAL; i < S_JOB; ++i) op |= differ[i];
  for (int i = S_EXTRA; i < S_COUNT; ++i) extra |= differ[i];
  if (op && why != nullptr && why->op != M_NONE) morv::raise_message(why->op);
  if (differ[S_JOB] && why != nullptr && why->job != M_NONE) {
    morv::raise_message(why->job);
  }
  if (extra && why != nullptr && why->extra != M_NONE) morv::raise_message(why->extra);
}

int dmorv_agree_fault(int builtin, int fault)
{
  dmorv_claim c;
  dmorv_claim_init(&c, builtin);
  int differ[S_COUNT];
  return agree(fault, &c, differ);
}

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
  if (!slice_type(e->type, e->dims, &e->slice)) morv::raise_message(M_ELEMENTS);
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
    morv::raise_message(agreed);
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
                 M_BAD_TRANSPOSED, morv::KEY_NIL_KEEPS)};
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
  dmorv_mismatch why = {M_MPI_OPERATORS_DIFFER, M_MPI_KEYWORDS_DIFFER, M_NONE};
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
}

void morv_fftw3_mpi_gather(int argc)
{
  int me = dmorv_start();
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
                        M_MPI_SLABS_DIFFER};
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
}

/* Checks the file name argument of the wisdom builtins; returns a
   fault, M_NONE for none. */
static int wisdom_name(int argc, int usage)
{
  if (argc != 1 || yarg_rank(0) != 0 || yarg_typeid(0) != Y_STRING) {
    return usage;
  }
  const char *name = ygets_q(0);
  if (name == nullptr || name[0] == '\0') return M_FILENAME;
  return M_NONE;
}

/* The forms of the wisdom builtins, compared between ranks. */
enum wisdom_form { W_FILE, W_STRING, W_TEXT, W_SYSTEM };

/* Reads the form of a wisdom call of ARGC arguments on rank ME: returns
   its fault and sets *FORM; for SYSTEM=, *ON is its truth value. */
static int wisdom_form_of(int argc, int exporting, int me, int *form, int *on)
{
  *on = 0;
  if (exporting) {
    *form = W_FILE;
    if ((argc == 0 || (argc == 1 && yarg_nil(0))) && !yarg_subroutine()) {
      *form = W_STRING;
      return M_NONE;
    }
    return wisdom_name(argc, M_MPI_EXPORT_SYNTAX);
  }
  long key = argc >= 1 ? yarg_key(argc - 1) : -1;
  if (key < 0) {
    *form = W_FILE;
    return wisdom_name(argc, M_MPI_IMPORT_SYNTAX);
  }
  if (morv::keyword_is(key, "text")) {
    *form = W_TEXT;
    /* Rank 0's text is imported; the others may hold it or not. */
    int t = argc == 2 ? yarg_typeid(0) : -1;
    if (me != 0 && (t == Y_VOID || (t == Y_STRING && yarg_rank(0) == 0))) return M_NONE;
    if (t != Y_STRING || yarg_rank(0) != 0 || ygets_q(0) == nullptr) return M_MPI_TEXT_SYNTAX;
    return M_NONE;
  }
  if (morv::keyword_is(key, "system")) {
    *form = W_SYSTEM;
    if (argc != 2 || !morv::is_integer_type(yarg_typeid(0)) || yarg_rank(0) != 0) {
      return M_BAD_SYSTEM;
    }
    *on = yarg_true(0);
    return M_NONE;
  }
  *form = W_FILE;
  return M_UNKNOWN_KEYWORD;
}

/* Export and import: the form is checked on every rank and agreed on,
   then rank 0 alone touches the file, text or system wisdom, the way the
   plain package does (src/wisdom.cpp: regular files only, read whole and
   checked before FFTW parses them, replaced through a new file; a text
   refused with its reason), and tells the others how it went, so that
   every rank raises the same error or none.  Export first gathers every
   rank's wisdom onto rank 0, and its string form hands rank 0's text to
   every rank; import then hands rank 0's wisdom to every rank, so that
   all of them plan alike.  Rank 0 holds the interrupt alarm while it
   works, as the plain package does. */
static void wisdom_transfer(int argc, int exporting)
{
  int me = dmorv_start();
  int form = W_FILE, on = 0;
  int fault = wisdom_form_of(argc, exporting, me, &form, &on);
  dmorv_claim claim;
  dmorv_claim_init(&claim, exporting ? B_EXPORT : B_IMPORT);
  claim.v[S_EXTRA] = form;
  claim.v[S_EXTRA + 1] = on;
  dmorv_mismatch why = {M_NONE, M_NONE, M_MPI_KEYWORDS_DIFFER};
  dmorv_agree_or_raise(fault, &claim, &why);
  if (form == W_SYSTEM && !on) {
    ypush_nil();
    return;
  }
  if (exporting) fftw_mpi_gather_wisdom(MPI_COMM_WORLD);
  /* status: a wisdom_status (file, system), a wisdom_reason (text); for
     the string, its length or -1.  The system wisdom is a file like any
     other, read where FFTW reads it.  The ranks must end alike, so rank 0
     does not give an import up for an interrupt: the check bounds FFTW's
     work instead (src/wisdom.h). */
  long status = 0;
  char *text = nullptr;
  if (me == 0) {
    morv::alarm_hold hold;
    morv::hold_alarm(&hold);
    if (form == W_FILE) {
      char *native = p_native(ygets_q(0));
      status = exporting ? morv::wisdom_export_file(native)
                         : morv::wisdom_import_file(native);
      p_free(native);
    } else if (form == W_TEXT) {
      status = morv::wisdom_import_text(ygets_q(0));
    } else if (form == W_SYSTEM) {
      status = morv::wisdom_import_file(morv::wisdom_system_path());
    } else {
      text = fftw_export_wisdom_to_string();
      status = text != nullptr ? static_cast<long>(std::strlen(text)) : -1;
    }
    morv::release_hold(&hold);
  }
  MPI_Bcast(&status, 1, MPI_LONG, 0, MPI_COMM_WORLD);
  if (form == W_FILE && status != morv::WISDOM_OK) {
    y_error(morv::wisdom_message(static_cast<morv::wisdom_status>(status), !exporting));
  } else if (form == W_TEXT && status != morv::REASON_NONE) {
    y_error(morv::wisdom_reason_message(static_cast<morv::wisdom_reason>(status)));
  } else if (form == W_SYSTEM && status != morv::WISDOM_OK) {
    y_error(morv::wisdom_system_message(static_cast<morv::wisdom_status>(status)));
  } else if (form == W_STRING) {
    if (status < 0) morv::raise_message(M_EXPORT_STRING);
    /* Every rank makes room for the text, and the ranks agree that all
       could, before rank 0 sends it. */
    if (me != 0) text = static_cast<char *>(std::malloc(status + 1));
    if (dmorv_agree_fault(B_EXPORT, text == nullptr ? M_NO_RESULT : M_NONE) != M_NONE) {
      std::free(text);
      morv::raise_message(M_NO_RESULT);
    }
    MPI_Bcast(text, static_cast<int>(status + 1), MPI_CHAR, 0, MPI_COMM_WORLD);
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy(text);
    std::free(text);
    return;
  }
  if (!exporting) fftw_mpi_broadcast_wisdom(MPI_COMM_WORLD);
  ypush_nil();
}

void morv_fftw3_mpi_export_wisdom(int argc)
{
  wisdom_transfer(argc, 1);
}

void morv_fftw3_mpi_import_wisdom(int argc)
{
  wisdom_transfer(argc, 0);
}
