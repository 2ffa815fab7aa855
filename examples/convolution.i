/* convolution.i --
 *
 * Linear convolution of two real arrays through FFTs.
 *
 * The full convolution c = a * b of an N1 by N2 array with an M1 by M2
 * kernel has N1+M1-1 by N2+M2-1 elements.  Both arrays are padded with
 * zeros to lengths that FFTW transforms fast (morv_best_dim of those
 * sizes), so that the circular convolution that the FFT computes holds
 * the linear one in its first elements.  One real operator, bound to the
 * padded shape, makes both forward transforms and the scaled backward
 * one (job 2, which divides by the number of elements).  The result is
 * checked against the convolution computed directly in Yorick.
 *
 * Run from the source tree:
 *   yorick -batch examples/launch.i BUILD_DIR examples/convolution.i
 * With the package installed:
 *   yorick -batch examples/convolution.i
 * The script ends with an error when the check fails.
 */

if (is_void(morv_new)) require, "morv_fftw3.i";

func fft_convolve(a, b)
/* DOCUMENT c = fft_convolve(a, b)
     returns the full linear convolution of the real 2-D arrays A and B,
     computed with a real FFTW operator on zero-padded copies.
 */
{
  na = dimsof(a);
  nb = dimsof(b);
  m1 = na(2) + nb(2) - 1;            /* size of the full convolution */
  m2 = na(3) + nb(3) - 1;
  n1 = morv_best_dim(m1);            /* fast transform lengths */
  n2 = morv_best_dim(m2);

  op = morv_new(real=1, dims=[2, n1, n2]);
  pa = array(0.0, n1, n2);
  pa(1:na(2), 1:na(3)) = a;
  pb = array(0.0, n1, n2);
  pb(1:nb(2), 1:nb(3)) = b;

  /* The product of the half spectra is the half spectrum of the circular
     convolution; job 2 transforms it back and divides by n1*n2. */
  c = op(op(pa) * op(pb), 2);
  return c(1:m1, 1:m2);
}

func direct_convolve(a, b)
/* DOCUMENT c = direct_convolve(a, b)
     returns the full linear convolution of the 2-D arrays A and B by
     direct summation: c(i+k-1, j+l-1) += a(i, j) * b(k, l).
 */
{
  na = dimsof(a);
  nb = dimsof(b);
  c = array(0.0, na(2) + nb(2) - 1, na(3) + nb(3) - 1);
  for (l = 1; l <= nb(3); ++l) {
    for (k = 1; k <= nb(2); ++k) {
      c(k:k+na(2)-1, l:l+na(3)-1) += b(k, l) * a;
    }
  }
  return c;
}

/* An image-like array and a blurring kernel (a Gaussian, sampled). */
random_seed, 0.62;
a = random(101, 67);
u = indgen(-6:6);
v = indgen(-4:4)(-,);
b = exp(-(u^2/8.0 + v^2/4.0));
b /= sum(b);

c = fft_convolve(a, b);
cref = direct_convolve(a, b);

na = dimsof(a);
nb = dimsof(b);
write, format="a is %d x %d, b is %d x %d, a*b is %d x %d\n",
  na(2), na(3), nb(2), nb(3), dimsof(c)(2), dimsof(c)(3);
write, format="padded to %d x %d (morv_best_dim of %d and %d)\n",
  morv_best_dim(dimsof(c)(2)), morv_best_dim(dimsof(c)(3)),
  dimsof(c)(2), dimsof(c)(3);
err = max(abs(c - cref));
write, format="max error of the FFT convolution: %.2e\n", err;
if (anyof(dimsof(c) != dimsof(cref)) || !(err <= 1e-12 * max(abs(cref)))) {
  error, "the FFT convolution differs from the direct one";
}
write, format="%s\n", "the FFT convolution equals the direct one";
