/*
 * zoom.h --
 *
 * The zoom operator of morv_zoom: the discrete Fourier transform of an
 * array at output frequencies spaced by any positive step of DFT bins,
 * a given number per dimension, around the zero frequency or an offset.
 * Each transformed dimension is one pass, by a matrix product (the
 * matrix Fourier transform) or by Bluestein's chirp-z on FFTW, chosen by
 * a cost model unless the caller forces one.  The state lives in the
 * interpreter object; every block it points to comes from fftw_malloc
 * and is freed by the object's free hook.
 */

#ifndef MORV_ZOOM_H
#define MORV_ZOOM_H

#include "common.h"

enum zoom_method { ZOOM_MFT = 0, ZOOM_CZT = 1, ZOOM_AUTO = 2 };

/* One transformed dimension. */
struct zoom_dim {
  long d;              /* dimension number, from 1 */
  long n, m;           /* input and output lengths */
  double step, offset; /* in DFT bins of the input length */
  int method;          /* ZOOM_MFT or ZOOM_CZT */
  long before, after;  /* elements before and after it when its pass
                          runs (the passes before it have resized
                          theirs) */
  /* Matrix Fourier transform: the m x n matrix, column-major, forward;
     its conjugate for the backward jobs, made on first need. */
  double *w, *wc;
  int wc_ready;        /* wc holds the whole conjugate */
  /* Chirp-z: the input chirp (n), the output chirp (m), the kernel's
     spectrum scaled by 1/L (L), a buffer of `batch` vectors of length L
     and FFTW's plans over it (full chunks, then the remainder). */
  long len, batch, rem;
  double *pre, *post, *kern, *buf;
  fftw_plan fwd, bwd, fwd_rem, bwd_rem;
};

struct zoom_op {
  long dims[MORV_MAX_RANK + 1];      /* input dimension list */
  long dims_out[MORV_MAX_RANK + 1];  /* output dimension list */
  long along[MORV_MAX_RANK + 1];     /* count first (-1: every one) */
  int ntrans;                        /* transformed dimensions */
  zoom_dim dim[MORV_MAX_RANK];       /* by rising dimension number */
  int order[MORV_MAX_RANK];          /* the passes, in running order */
  int center;                        /* 1 output, 2 input, 3 both */
  int planning, nthreads, requested; /* requested: ZOOM_AUTO or forced */
  long ntot_in, ntot_out;
  long tmp_size;                     /* complex elements of each of tmp */
  double *tmp[2];                    /* the passes' intermediate arrays */
  double scale;                      /* 1 / product of transformed n */
  long nevals;
  double plan_time;
};

extern y_userobj_t zoom_class;

extern "C" void morv_fftw3_zoom(int argc);

namespace morv {

/* frac(P*S/N) in [0, 1) for N >= 1, to long double precision whatever
   the size of P*S: the product of P with S's 53-bit integer mantissa is
   reduced modulo N times S's power of two in 128-bit integers, so that
   the phase of a chirp exp(i pi S q^2/n) loses nothing as q grows. */
long double zoom_cycles(long long p, double s, long long n);

/* Which matrix product the operators use: "openblas" when OpenBLAS could
   be loaded, else "loops". */
const char *zoom_blas_name();

} /* namespace morv */

#endif /* MORV_ZOOM_H */
