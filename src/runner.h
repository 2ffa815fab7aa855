/*
 * runner.h --
 *
 * The one runner of every transform: an evaluation (what one call works
 * on, decided before anything is written) and a route (its areas and
 * its steps, as data), chosen by choose_route and executed by run_route
 * inside the transform guard (runner.cpp).  A new kind of transform is
 * a new route of steps.
 */

#ifndef MORV_RUNNER_H
#define MORV_RUNNER_H

#include "execute.h"
#include "guard.h"
#include "morv.h"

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

/* Doubles per element of the input and of the result of MODE. */
inline long input_words(transform_mode mode)
{
  return (mode == C2C || mode == C2R) ? 2 : 1;
}

inline long result_words(transform_mode mode)
{
  return (mode == C2C || mode == R2C) ? 2 : 1;
}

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

/* The areas a call works in: the input's storage, a new result array,
   the operator's workspace and a convolver's padded array. */
enum area { IN_INPUT, IN_RESULT, IN_WORKSPACE, IN_PADDED, AREAS };

struct route;
struct stage_plans;

/* One call as it runs: the areas and plans its steps use.  SRC and DST
   are where FFTW reads and writes (the same area for an in-place plan),
   OUT where a copy-out writes. */
struct run_state {
  xform *op;
  const evaluation *e;
  const route *r;
  double *area[AREAS];
  double *src, *dst, *out;
  fftw_plan plan, back;
  stage_plans *stages;
};

/* A step of a route: a small function over the call's state.  The plan
   step may raise an interpreter error; the others, which run once
   something is written, never do. */
typedef void (*run_step)(run_state *s);

/* A route: the areas of a call and its steps, as data.  PLANS makes the
   plans before anything is written; STEPS (null-terminated) run in
   order inside the transform bracket: the fill (the input written into
   FILL_TO), the transform from SRC to DST, and what follows it (a
   centred call's output rotation and signs, a convolution's product and
   backward transform, a kernel's spectrum kept); COPY, when not null,
   copies the result out after the bracket.  The result ends in OUT_TO:
   the input's own storage, or a new array, made before the bracket when
   a step writes it there, after it (once the input is dropped) for a
   copy-out. */
constexpr int route_steps = 8;
struct route {
  area fill_to, src, dst, out_to;
  run_step plans;
  run_step steps[route_steps];
  run_step copy;
  int workspace;   /* the workspace is needed (set by choose_route) */
};

/* What a route is chosen for: an operator's or a convolver's call, or a
   convolver's kernel spectrum. */
enum route_purpose { FOR_CALL, FOR_KERNEL };

/* The route of E on OP, the only place a route is chosen: from the
   operator's table by mode and align, or a convolver's by side, staging
   and whether the result goes into the input; a centred operator's
   steps are then swapped for centred ones, and E's centring set. */
route choose_route(const xform *op, evaluation *e, route_purpose purpose);

/* The arrays a convolver lends to the runner: its padded array and, for
   a staged route, its plans. */
struct route_areas {
  double *padded;
  stage_plans *stages;
};

/* Runs route R for E with the plans of OP.  Everything that may fail
   (workspace, result array, plans, memory for FFTW's buffers) comes
   before the first write; only then is the input written, converted and
   transformed, inside the transform bracket of G.  Leaves the result on
   top of the stack, unless the route writes into the input; returns 1
   when it does. */
int run_route(xform *op, const evaluation *e, const route *r,
              const route_areas *areas, morv::transform_guard *g);

/* The steps (runner.cpp: plans and transforms; steps.cpp: an operator's
   fills and copies; conv_steps.cpp: a convolution's; staged.cpp: a
   staged convolution's passes).  centre_route puts in a centred call's
   own steps. */
void plans_one(run_state *s);
void plans_pair(run_state *s);
void plans_staged(run_state *s);
void step_forward(run_state *s);
void step_backward(run_state *s);
void fill_scale(run_state *s);
void fill_z(run_state *s);
void fill_d(run_state *s);
void fill_padded(run_state *s);
void copy_flat(run_state *s);
void copy_rows(run_state *s);
void fill_window(run_state *s);
void fill_kernel(run_state *s);
void step_product(run_state *s);
void step_keep(run_state *s);
void copy_window(run_state *s);
void staged_forward(run_state *s);
void staged_kernel(run_state *s);
void staged_backward(run_state *s);

/* A staged real convolution (staged.cpp): its padded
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

/* The argument of a call, alone on the stack (call.cpp): who receives
   the result (TARGET, VISIBLE) and whether its storage may be written
   (OWN, INPLACE_OK).  Refuses the subroutine form on a temporary. */
void read_call_target(evaluation *e);

/* The end of a call that ran (call.cpp): the held interrupt released,
   the call counted in *NEVALS, the result stored in the target. */
void finish_call(const evaluation *e, morv::transform_guard *g, long *nevals);

/* The passes of a centred call (centre.cpp).  plan_centring: the
   centring of a call of E on route R (nothing active for an operator
   that centres nothing); centre_route swaps R's steps for the centred
   ones C needs. */
void plan_centring(const xform *op, const evaluation *e,
                   const route *r, centring *c);
void centre_route(const centring *c, route *r);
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
