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
  double *spectrum;         /* the kernel's spectrum, as complex pairs */
  long nspectrum;           /* complex elements of the spectrum */
  double scale;             /* 1/N of the padded transform */
  int conjugate;            /* correlation: the conjugate spectrum */
  window_map data, kmap, out;
};

/* What one evaluation works on, decided before anything is written. */
struct evaluation {
  transform_mode mode;   /* the forward transform's for a convolution */
  int forward;
  double s;          /* scale factor, 1.0 when unscaled */
  int t;             /* input type identifier */
  long m;            /* input element count */
  void *in;          /* input storage */
  long dims[MORV_DIMLIST_SIZE];  /* input, then result dimension list */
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
};

/* The storage an evaluation uses, as data.  FILL says how the input
   reaches FFTW, FILL_TO where it is written, SRC and DST where FFTW
   reads and writes (the same area for an in-place plan), BETWEEN what
   follows the forward transform (for a convolution: the product with
   the kernel's spectrum and the backward transform from DST back to
   SRC), COPY how the result is handed back: the area FFTW wrote is the
   result, or it is copied afterwards into COPY_TO, a new array or the
   input's own storage. */
enum area { IN_INPUT, IN_RESULT, IN_WORKSPACE, IN_PADDED, IN_SPECTRUM,
            AREAS };
enum fill_kind {
  FILL_SCALE,    /* the input itself, scaled in its own storage */
  FILL_Z,        /* converted to complex pairs */
  FILL_D,        /* converted to doubles */
  FILL_PADDED,   /* converted to doubles in the padded rows of an
                    in-place real-to-complex plan */
  FILL_WINDOW,   /* converted into its window of a zero padded array */
  FILL_KERNEL    /* a convolver's kernel, into a zero padded array */
};
enum between_kind {
  BETWEEN_NONE,
  BETWEEN_PRODUCT,  /* times the kernel's spectrum, then backward */
  BETWEEN_KEEP      /* the kernel's spectrum kept, scaled (conjugated
                       for a correlation) */
};
enum copy_kind { COPY_NONE, COPY_FLAT, COPY_ROWS, COPY_WINDOW };

struct route {
  fill_kind fill;
  area fill_to, src, dst;
  copy_kind copy;
  between_kind between;
  area copy_to;
};

/* The areas other than the input and a result made by the runner: the
   operator's workspace is made on need; a convolver passes its padded
   array and its spectrum. */
struct route_areas {
  double *padded, *spectrum;
};

/* Runs route R for E with the plans of OP.  Everything that may fail
   (workspace, result array, plans, memory for FFTW's buffers) comes
   before the first write; only then is the input written, converted and
   transformed, inside the transform bracket of G.  Leaves the result on
   top of the stack, unless the route writes into the input. */
void run_route(xform *op, const evaluation *e, const route *r,
               const route_areas *areas, morv::transform_guard *g);

/* The steps of a convolution's routes (window.cpp); none raises an
   interpreter error.  The real padded arrays hold doubles, the complex
   ones complex pairs (COMPLEX 1). */
void fill_window(const evaluation *e, int complex, double *dst);
void fill_kernel(const conv_context *c, int complex, double *dst);
void multiply_spectrum(const conv_context *c, double *z);
void keep_spectrum(const conv_context *c, const double *z);
void copy_window(const conv_context *c, int complex, const double *src,
                 double *dst);

#endif /* MORV_RUNNER_H */
