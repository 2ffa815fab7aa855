/* Reference transforms and test arrays for the transform tests.
 *
 * The reference is a naive DFT: a dense matrix of exp(sgn*2i*pi*j*k/n)
 * applied along each dimension in turn, unnormalised, with sgn = -1 for
 * the forward and +1 for the backward transform.  It shares no code with
 * the package or with FFTW, and is only meant for small lengths; larger
 * cases are checked against Yorick's own fft.
 */

t_type_names = ["char", "short", "int", "long", "float", "double", "complex"];

func dft_reshape3(x, d)
/* DOCUMENT x3 = dft_reshape3(x, d)
     returns a complex copy of X with dimensions (A, N, B), where N is the
     length of dimension D of X, A the product of the lengths before it and
     B the product of those after it. */
{
  dx = dimsof(x);
  n = dx(d + 1);
  a = 1;
  for (i = 1; i < d; ++i) a *= dx(i + 1);
  b = numberof(x)/(a*n);
  x3 = array(complex, a, n, b);
  x3(*) = x(*);
  return x3;
}

func dft_axis(x, d, sgn)
/* DOCUMENT dft_axis(x, d, sgn)
     returns the naive unnormalised DFT of X along dimension D, with
     kernel exp(SGN*2i*pi*j*k/n), as a complex array of the dimensions
     of X. */
{
  x3 = dft_reshape3(x, d);
  n = dimsof(x3)(3);
  k = indgen(0:n-1);
  /* Reduce j*k modulo n before scaling, so that the phase stays small
     and exact. */
  w = exp((sgn*2i*pi/n)*double((k*k(-,)) % n));
  r3 = array(complex, dimsof(x3));
  for (j = 1; j <= n; ++j) r3(, j, ) = (x3*w(j, )(-, , -))(, sum, );
  r = array(complex, dimsof(x));
  r(*) = r3(*);
  return r;
}

func dft(x, sgn)
/* DOCUMENT dft(x, sgn)
     returns the naive multi-dimensional DFT of X (any numeric type, any
     rank), SGN -1 forward, +1 backward, unnormalised, as complex. */
{
  r = complex(x);
  rank = dimsof(x)(1);
  for (d = 1; d <= rank; ++d) r = dft_axis(r, d, sgn);
  return r;
}

func dft_first_rows(y, h)
/* DOCUMENT dft_first_rows(y, h)
     returns the first H elements of Y along its first dimension, with the
     other dimensions kept. */
{
  dy = dimsof(y);
  l = dy(2);
  y2 = array(structof(y), l, numberof(y)/l);
  y2(*) = y(*);
  dz = dy;
  dz(2) = h;
  z = array(structof(y), dz);
  z(*) = y2(1:h, )(*);
  return z;
}

func dft_r2c(x)
/* DOCUMENT dft_r2c(x)
     returns the forward DFT of the real array X restricted to the first
     L/2+1 elements of its first dimension (L its first length): the
     half spectrum of a real-to-complex transform. */
{
  if (!dimsof(x)(1)) return complex(x);
  return dft_first_rows(dft(double(x), -1), dimsof(x)(2)/2 + 1);
}

func dft_reverse_axis(x, d)
/* DOCUMENT dft_reverse_axis(x, d)
     returns X with index k of dimension D replaced by (n - k) mod n,
     0-based, as a complex array. */
{
  x3 = dft_reshape3(x, d);
  n = dimsof(x3)(3);
  r3 = x3(, (n - indgen(0:n-1)) % n + 1, );
  r = array(complex, dimsof(x));
  r(*) = r3(*);
  return r;
}

func dft_hermitian(z, l)
/* DOCUMENT dft_hermitian(z, l)
     returns the full spectrum, first length L, of which Z (first length
     L/2+1) is the half kept by a real-to-complex transform: element
     (k1, k) with k1 >= L/2+1 is conj(Z(L-k1, -k)), indices 0-based and
     taken modulo the lengths. */
{
  dz = dimsof(z);
  h = dz(2);
  rank = dz(1);
  zr = complex(z);
  for (d = 2; d <= rank; ++d) zr = dft_reverse_axis(zr, d);
  m = numberof(z)/h;
  z2 = array(complex, h, m);
  z2(*) = z(*);
  zr2 = array(complex, h, m);
  zr2(*) = zr(*);
  full2 = array(complex, l, m);
  full2(1:h, ) = z2;
  if (l > h) full2(h+1:l, ) = conj(zr2(l - indgen(h:l-1) + 1, ));
  df = dz;
  df(2) = l;
  full = array(complex, df);
  full(*) = full2(*);
  return full;
}

func dft_c2r(z, l)
/* DOCUMENT dft_c2r(z, l)
     returns the backward, unnormalised complex-to-real transform of the
     half spectrum Z (Hermitian data), real-space first length L, as a
     double array. */
{
  if (!dimsof(z)(1)) return double(z);
  return dft(dft_hermitian(z, l), +1).re;
}

func t_pattern(tid, k)
/* DOCUMENT t_pattern(tid, k)
     returns test values of type identifier TID (0 char ... 6 complex)
     for the integer keys K: chars span 0 to 255, the signed integer
     types hold negative values, float values are exact binary fractions
     and the complex values have non-zero imaginary parts. */
{
  v = (31*k*k + 7919*k + 3) % 511 - 255;   /* -255 .. 255 */
  w = (k*104729 + 11) % 97 - 48;           /* -48 .. 48 */
  if (tid == 0) return char((v + 512) % 256);
  if (tid == 1) return short(v*113);
  if (tid == 2) return int(v*8111 - w);
  if (tid == 3) return v*1234567 + w;
  if (tid == 4) return float(v/8.0 + w/64.0);
  if (tid == 5) return v/7.0 + w*0.013;
  if (tid == 6) return v/7.0 + 1i*(w/3.0);
  error, "t_pattern: bad type identifier";
}

func t_make(tid, dims, seed, sym=)
/* DOCUMENT t_make(tid, dims, seed)
         or t_make(tid, dims, seed, sym=1)
     returns an array of type identifier TID and dimension list DIMS
     filled with t_pattern values; SEED shifts the pattern.  Arrays of
     two or more elements start with the value 255 (char included), so
     that the top of the char range is always present (the first element
     is its own mirror, so SYM below keeps it).
     With SYM=1 the values are even in every dimension but the first,
     x(k1, k) = x(k1, -k) (0-based, modulo the lengths): a real array of
     that kind is a Hermitian half spectrum for a complex-to-real
     transform. */
{
  n = 1;
  for (i = 1; i <= dims(1); ++i) n *= dims(i + 1);
  e = indgen(0:n-1);
  if (sym && dims(1) >= 2) {
    /* Replace each coordinate k of dimensions 2.. by min(k, n-k). */
    stride = dims(2);
    key = e % stride;
    for (d = 2; d <= dims(1); ++d) {
      len = dims(d + 1);
      c = (e/stride) % len;
      c = min(c, (len - c) % len);
      key += c*stride;
      stride *= len;
    }
    e = key;
  }
  v = t_pattern(tid, e + 17*seed);
  if (n > 1) v(1) = 255;
  x = array(structof(v), dims);
  x(*) = v;
  return x;
}

func t_dims_text(dims)
/* DOCUMENT t_dims_text(dims)
     returns the dimension list DIMS as text, such as "[2,5,4]". */
{
  return pr1(dims);
}

func t_result(got, want, tol, what)
/* DOCUMENT t_result, got, want, tol, what
     checks that GOT has the type of WANT and that t_close accepts it. */
{
  t_ok, typeof(got) == typeof(want),
    what + ": result type " + typeof(got) + ", want " + typeof(want);
  t_close, got, want, tol, what;
}

func dft_along(x, sel, sgn)
/* DOCUMENT dft_along(x, sel, sgn)
     returns the naive DFT of X along the dimensions listed in SEL only,
     SGN -1 forward, +1 backward, unnormalised, as complex. */
{
  r = complex(x);
  for (i = 1; i <= numberof(sel); ++i) r = dft_axis(r, sel(i), sgn);
  return r;
}

func dft_first_along(y, d, h)
/* DOCUMENT dft_first_along(y, d, h)
     returns the first H elements of Y along dimension D, the other
     dimensions kept. */
{
  y3 = dft_reshape3(y, d);
  dz = dimsof(y);
  dz(d + 1) = h;
  z = array(complex, dz);
  z(*) = y3(, 1:h, )(*);
  return z;
}

func dft_r2c_along(x, sel)
/* DOCUMENT dft_r2c_along(x, sel)
     returns the forward DFT of the real array X along the dimensions
     SEL, restricted to the first L/2+1 elements of the lowest of them
     (L its length): the half spectrum of a real-to-complex transform of
     those dimensions. */
{
  h = min(sel);
  return dft_first_along(dft_along(double(x), sel, -1), h,
                         dimsof(x)(h + 1)/2 + 1);
}

func dft_even_along(x, sel)
/* DOCUMENT dft_even_along(x, sel)
     returns the real array X made even along each dimension of SEL,
     x(k) = x(-k) (0-based, modulo the length): its DFT along SEL is
     real. */
{
  r = double(x);
  for (i = 1; i <= numberof(sel); ++i) {
    r = 0.5*(r + dft_reverse_axis(r, sel(i)).re);
  }
  return r;
}
