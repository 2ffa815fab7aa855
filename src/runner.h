/*
 * runner.h --
 *
 * The one runner of every transform: an evaluation (what one call works
 * on, decided before anything is written) and a route (the storage it
 * uses, as data), executed by run_route inside the transform guard.
 * The transform operator (eval.cpp) and the convolver (convolve.cpp)
 * choose their routes from tables of their own; the steps of a
 * convolution's routes (window.cpp) are declared here too.
 */

#ifndef MORV_RUNNER_H
#define MORV_RUNNER_H

#include "guard.h"
#include "morv.h"

enum transform_mode { C2C, R2C, C2R, R2R };

/* How a smaller array sits in a padded one, dimension by dimension:
   element i of the small array is element (offset + i) modulo pdims of
   the padded one. */
struct window_map {
  long dims[MORV_MAX_RANK + 1];     /* the small array's dimension list */
  long pdims[MORV_MAX_RANK + 1];    /* the padded array's lengths */
  long offset[MORV_MAX_RANK + 1];   /* 0 <= offset < pdims */
};

/* What a convolution's steps need besides the evaluation: the kernel,
   its spectrum, and where the data, the kernel and the output sit in
   the padded array. */
struct conv_context {
  const double *kernel;     /* the kernel as complex pairs */
  long knum;                /* its element count */
  double *spectrum;         /* the kernel's spectrum, as complex pairs:
                               one slice, of lengths kdims, since it is
                               the same along every batch dimension */
  long nspectrum;           /* complex elements of a padded transform */
  long sdims[MORV_MAX_RANK + 1];  /* the padded transform's spectral
                                     lengths */
  long kdims[MORV_MAX_RANK + 1];  /* the kept spectrum's: 1 along the
                                     batch dimensions */
  long nkept;               /* complex elements of the kept spectrum */
  double scale;             /* 1/N of the padded transform */
  int conjugate;            /* correlation: the conjugate spectrum */
  window_map data, kmap, out;
  int batch[MORV_MAX_RANK + 1];  /* batch dimensions: the kernel map spans
                                    them, the kernel repeats along them */
};

/* How a centred operator's call shifts its sides (centre.cpp), per
   dimension, 0 where nothing is done: IN_SHIFT remaps the conversion
   (natural element i reads input element (i + shift) mod n), OUT_SHIFT
   the copy-out (natural i lands at (i + shift) mod n); MOD and POST_MOD
   multiply FFTW's input and output by (-1)^index; PRE_ROT and POST_ROT
   rotate the input before and the output after, in place (element i
   moves to (i + rot) mod n); SIGN multiplies the whole. */
struct centring {
  int active, any_pre_rot, any_post_rot, any_post_mod;
  long in_shift[MORV_MAX_RANK + 1], out_shift[MORV_MAX_RANK + 1];
  int mod[MORV_MAX_RANK + 1], post_mod[MORV_MAX_RANK + 1];
  long pre_rot[MORV_MAX_RANK + 1], post_rot[MORV_MAX_RANK + 1];
  double sign;
};

/* One pass over an array of lengths N (a dimension list) row by row:
   natural element i is read from SRC at (i + src_shift) mod n and
   written to DST at (i + dst_shift) mod n, converted from type SRC_TYPE
   to WORDS doubles (1 real, 2 complex), times SCALE and (-1)^i along
   the dimensions of MOD.  Rows are SRC_ROW source elements and DST_ROW
   doubles apart; PAD zeroes the rest of each destination row. */
struct walk_spec {
  long n[MORV_MAX_RANK + 1];
  const void *src;
  int src_type;
  long src_row;
  double *dst;
  long dst_row, words;
  int pad;
  long src_shift[MORV_MAX_RANK + 1], dst_shift[MORV_MAX_RANK + 1];
  int mod[MORV_MAX_RANK + 1];
  double scale;
  int stream;   /* a destination beyond the caches: written past them */
};

/* Row walks over an array's dimensions 2 and up (the first is the row
   itself), shared by the convolution's and the centring's passes.  The
   next row's indices INDEX within lengths N: 0 once they are all done. */
inline int next_row_index(long rank, const long *n, long *index)
{
  for (long d = 2; d <= rank; ++d) {
    if (++index[d] < n[d]) return 1;
    index[d] = 0;
  }
  return 0;
}

/* Offset, in elements, of the row of indices INDEX in an array of
   lengths PERIOD and rows ROW elements apart, where index i of
   dimension d sits at (i + shift[d]) mod period[d]. */
inline long shifted_row(long rank, const long *period, const long *shift,
                        long row, const long *index)
{
  long at = 0, stride = row;
  for (long d = 2; d <= rank; ++d) {
    /* A division only for a shift of a period or more (a long circular
       kernel): it is called for every row. */
    long i = index[d] + shift[d];
    if (i >= period[d]) i = (i < 2*period[d]) ? i - period[d] : i % period[d];
    at += i*stride;
    stride *= period[d];
  }
  return at;
}

/* What one evaluation works on, decided before anything is written. */
struct evaluation {
  transform_mode mode;   /* the forward transform's for a convolution */
  int forward;
  double s;          /* scale factor, 1.0 when unscaled */
  int t;             /* input type identifier */
  long m;            /* input element count */
  void *in;          /* input storage */
  long dims[MORV_DIMLIST_SIZE];  /* input, then result dimension list */
  long in_dims[MORV_DIMLIST_SIZE];  /* the input's dimension list */
  long in_first;     /* first length of the input */
  long out_first;    /* first length of the result */
  long target;       /* the variable that receives the result, or -1 */
  int visible;       /* the input is the caller's variable */
  int own;           /* the call may overwrite the input's storage: a
                        scratch temporary, or the variable of a subroutine
                        call that alone holds its array */
  int inplace_ok;    /* a complex input may receive its own transform: a
                        scratch temporary, or a variable of a subroutine
                        call (every name sharing it sees the transform),
                        but not a view made by reshape */
  int result_complex;  /* the result array is complex, else double */
  const conv_context *conv;  /* a convolution's, else null */
  centring centre;   /* a centred operator's shifts */
};

/* The storage an evaluation uses, as data.  FILL says how the input
   reaches FFTW, FILL_TO where it is written, SRC and DST where FFTW
   reads and writes (the same area for an in-place plan), BETWEEN what
   follows the forward transform (for a convolution: the product with
   the kernel's spectrum and the backward transform from DST back to
   SRC), COPY how the result is handed back: the area FFTW wrote is the
   result, or it is copied afterwards into COPY_TO, a new array or the
   input's own storage. */
enum area { IN_INPUT, IN_RESULT, IN_WORKSPACE, IN_PADDED, AREAS };
enum fill_kind {
  FILL_SCALE,    /* the input itself, scaled in its own storage */
  FILL_Z,        /* converted to complex pairs */
  FILL_D,        /* converted to doubles */
  FILL_PADDED,   /* converted to doubles in the padded rows of an
                    in-place real-to-complex plan */
  FILL_WINDOW,   /* converted into its window of a zero padded array */
  FILL_KERNEL,   /* a convolver's kernel, into a zero padded array */
  FILL_BLOCKS,   /* staged: converted block by block of padded rows into
                    a buffer that stays in the cache, each block's row
                    transforms run from there (stage_plans) */
  FILL_KERNEL_BLOCKS  /* staged: a convolver's kernel, into a zero padded
                         array whose rows then go block by block */
};
enum between_kind {
  BETWEEN_NONE,
  BETWEEN_PRODUCT,  /* times the kernel's spectrum, then backward */
  BETWEEN_KEEP      /* the kernel's spectrum kept, scaled (conjugated
                       for a correlation) */
};
enum copy_kind {
  COPY_NONE, COPY_FLAT, COPY_ROWS, COPY_WINDOW,
  COPY_BLOCKS    /* staged: the backward row transforms of the window's
                    rows run block by block into the buffer, the window
                    copied from there inside the transform bracket */
};

struct route {
  fill_kind fill;
  area fill_to, src, dst;
  copy_kind copy;
  between_kind between;
  area copy_to;
};

/* A staged real convolution (plan.cpp, window.cpp): its padded
   transform split into the real transforms of the rows along the first
   dimension, run on blocks of BLOCK consecutive padded rows held in
   BUFFER (sized to stay in the cache), and the complex transforms of
   the other transformed dimensions, run in place on the spectrum in the
   operator's workspace.  The padded array is then never written whole:
   rows that are all padding give zero spectra without a transform, and
   backward only the window's rows are made.  The last of COUNT blocks
   has TAIL rows; rows[forward][last] and cols[forward] (null when only
   the first dimension is transformed) are made on first need.  The
   blocks go in SLICES runs, one per thread of the operator, each with
   its own PART doubles of the buffer (BLOCK rows, rounded up to 64
   bytes); the row plans run on one thread, the column plans on the
   operator's threads. */
struct stage_plans {
  fftw_plan rows[2][2];
  fftw_plan cols[2];
  long block, tail, count, slices, part;
  double *buffer;
  int made;
};

/* The areas other than the input and a result made by the runner: the
   operator's workspace is made on need; a convolver passes its padded
   array and, for a staged route, its plans. */
struct route_areas {
  double *padded;
  stage_plans *stages;
};

/* Whether a real operator OP may run staged: its first dimension is the
   halved one. */
inline int stages_apply(const xform *op)
{
  return op->real && op->dims[0] >= 1 && halved_dim(op) == 1;
}

/* The plans and the buffer of S for OP, made on first need (an error
   when they cannot be); the workspace must hold nothing yet.  free_stages
   releases them. */
void make_stages(xform *op, stage_plans *s);
void free_stages(stage_plans *s);

/* Staged passes, inside the transform bracket.  staged_forward: the
   spectrum of the padded real array of lengths PDIMS into WS, whose rows
   inside DIMS (from 0 along every dimension) are read in order from SRC,
   of type identifier T, and the others are zero.  staged_backward: the
   backward transform of the spectrum in WS (destroyed), the window of C
   copied into DST. */
void staged_forward(const xform *op, const stage_plans *s, const long *dims,
                    const void *src, int t, double *ws);
void staged_backward(const xform *op, const stage_plans *s,
                     const conv_context *c, double *ws, double *dst);

/* Runs route R for E with the plans of OP.  Everything that may fail
   (workspace, result array, plans, memory for FFTW's buffers) comes
   before the first write; only then is the input written, converted and
   transformed, inside the transform bracket of G.  Leaves the result on
   top of the stack, unless the route writes into the input. */
void run_route(xform *op, const evaluation *e, const route *r,
               const route_areas *areas, morv::transform_guard *g);

/* The argument of a call, alone on the stack (eval.cpp): who receives
   the result (TARGET, VISIBLE) and whether its storage may be written
   (OWN, INPLACE_OK).  Refuses the subroutine form on a temporary. */
void read_call_target(evaluation *e);

/* The end of a call that ran (eval.cpp): the held interrupt released,
   the call counted in *NEVALS, the result stored in the target. */
void finish_call(const evaluation *e, morv::transform_guard *g, long *nevals);

/* The steps of a convolution's routes (window.cpp); none raises an
   interpreter error.  The real padded arrays hold doubles, the complex
   ones complex pairs (COMPLEX 1). */
void fill_window(const evaluation *e, int complex, double *dst);
void fill_kernel(const conv_context *c, int complex, double *dst);
void multiply_spectrum(const conv_context *c, double *z);
void keep_spectrum(const conv_context *c, const double *z);
void copy_window(const conv_context *c, int complex, const double *src,
                 double *dst);

/* The passes of a centred call (centre.cpp).  plan_centring: the
   centring of a call of E on route R (nothing active for an operator
   that centres nothing). */
void plan_centring(const xform *op, const evaluation *e,
                   const route *r, centring *c);
/* W cleared and set to walk lengths N, with the shifts and signs given
   (null: none), scale and strides left for the caller. */
void init_walk(walk_spec *w, const long *n, const long *src_shift,
               const long *dst_shift, const int *mod);
void centred_walk(const walk_spec *w);
/* In place: times S and (-1)^i along the dimensions of MOD. */
void centred_scale(const long *n, const int *mod, long words, double s,
                   double *x);
/* In place, through SCRATCH of the array's size: element i moves to
   (i + shift) mod n. */
void centred_rotate(const long *n, long words, const long *shift, double *x,
                    double *scratch);

#endif /* MORV_RUNNER_H */
