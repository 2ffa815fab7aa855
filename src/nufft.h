/*
 * nufft.h --
 *
 * Non-uniform FFTs (points to modes, modes to points, points to
 * points) by the exponential-of-semicircle kernel: points are spread
 * onto an upsampled periodic grid, the grid is transformed by FFTW, and
 * each mode is divided by the kernel's Fourier transform (Barnett,
 * Magland and af Klinteberg, SIAM J. Sci. Comput. 41(5), C479, 2019).
 *
 * The computing parts below use no interpreter call: they neither raise
 * nor allocate, so that they run inside the transform bracket and on the
 * thread pool.  nufft.cpp holds the operator the interpreter sees.
 */

#ifndef MORV_NUFFT_H
#define MORV_NUFFT_H

#include <fftw3.h>

namespace morv {

/* The kernel: width W grid points, phi(z) = exp(BETA*(sqrt(1 - z^2) - 1))
   on [-1, 1]. */
constexpr int nu_max_width = 16;

struct nu_kernel {
  int w;
  double beta;
};

/* The kernel for tolerance TOL and upsampling SIGMA: w = ceil(c*
   log10(2/tol)) + 1 with c = sqrt(0.5/(1 - 1/sigma)) (1 at sigma 2),
   beta = 2.30 w (1 - 1/(2 sigma))/0.75 (2.30 w at sigma 2); w from 2
   to nu_max_width.  The digits of tol/2: a kernel of w = digits + 1 gives errors up to
   about 3 tol for type 2, so w counts one digit more at each power of
   ten. */
nu_kernel nu_kernel_for(double tol, double sigma);

/* (2/w)/I(xi), I(xi) = integral of phi(z) cos(xi z) over [-1, 1] by
   Gauss-Legendre quadrature: the factor that undoes the kernel for a
   frequency whose kernel argument is XI (the frequency times the
   kernel's half width in radians); for the COUNT values XI into OUT. */
void nu_correction(const nu_kernel *k, long count, const double *xi,
                   double *out);

/* The factors for the modes -n/2 .. (n-1)/2 (centred order) on a grid
   of NF points, into OUT (N values). */
void nu_corrections(const nu_kernel *k, long n, long nf, double *out);

/* Points sorted into bins of the grid of lengths NF (DIM of them):
   U holds the folded grid coordinates in [0, nf) of the sorted points,
   DIM per point; PERM the original index of each sorted point; ROWS
   the first sorted point of each bin row of the slowest dimension
   (NROWS + 1 values), ROWLEN grid points in a row. */
struct nu_points {
  long m;
  double *u;
  long *perm;
  long *rows;
  long nrows, rowlen;
};

/* A periodic fine grid of DIM lengths NF (complex), with its FFTW plans
   (made on first need, [0] sign -1, [1] sign +1) and the modes it
   serves: N per dimension, their factors CORR (centred order). */
struct nu_grid {
  int dim;
  long n[3];
  long nf[3];
  long nftot;
  double *grid;
  fftw_plan plan[2];
  double *corr[3];
};

/* Bin sizes per dimension for a grid of DIM dimensions. */
void nu_bin_sizes(int dim, long *bins);

/* The bins' count of the points of grid NF: number of bin rows of the
   slowest dimension, bins in all. */
long nu_bin_count(int dim, const long *nf, long *nrows);

/* Folds X (radians, any value) onto [0, nf) grid units. */
double nu_fold(double x, long nf);

/* Sorts the M points of grid coordinates RAW (DIM per point, in [0,
   nf)) into P (arrays of room M*DIM, M, NROWS + 1 given), with COUNTS
   scratch of nu_bin_count longs and BINOF of M. */
void nu_sort(int dim, const long *nf, long m, const double *raw, long *counts,
             long *binof, nu_points *p);

/* Spreads the complex strengths C (original order; times PHASE when it
   is not null) of points P onto the grid G (added to it), on NTHREADS
   threads. */
void nu_spread(const nu_kernel *k, const nu_grid *g, const nu_points *p,
               const double *c, const double *phase, int nthreads);

/* Interpolates grid G at points P into OUT (original order; times POST
   when it is not null), on NTHREADS threads. */
void nu_interp(const nu_kernel *k, const nu_grid *g, const nu_points *p,
               double *out, const double *post, int nthreads);

/* Grid G to its modes F (complex, lengths n, centred or FFT-ordered by
   MODEORD), times their factors. */
void nu_grid_to_modes(const nu_grid *g, int modeord, double *f);

/* Modes F times their factors onto the grid G, zero elsewhere. */
void nu_modes_to_grid(const nu_grid *g, int modeord, const double *f);

} /* namespace morv */

/* The builtins morv_nufft and morv_nufft_points (nufft.cpp). */
extern "C" {
void morv_fftw3_nufft(int argc);
void morv_fftw3_nufft_points(int argc);
}

#endif /* MORV_NUFFT_H */
