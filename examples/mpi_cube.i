/* A distributed 3-D transform under mpy: every rank computes its slab of
 * a known real field (three plane waves), transforms it with a
 * distributed real operator, and rank 0 gathers the half spectrum, finds
 * its peaks at the waves' frequencies and checks it against Yorick's fft
 * of the gathered field.  Run from the top of the source tree, after
 * building with -DMORV_BUILD_MPI=ON:
 *
 *   mpirun --allow-run-as-root --oversubscribe --mca pml ucx \
 *     --mca pml_ucx_tls any --mca pml_ucx_devices any -np 4 \
 *     mpy.openmpi -batch examples/mpi_cube.i [BUILD_DIR]
 *
 * BUILD_DIR holds morv_fftw3_mpi.so (by default the source tree's build/).
 * A copy run anywhere once the package is installed needs no BUILD_DIR:
 *
 *   mpirun -np 2 mpy.openmpi -batch mpi_cube.i
 */
_c_argv = get_argv();
if (mp_size < 2) error, "run this example with mpirun on 2 or more ranks";
if (numberof(_c_argv) >= 2)
  mp_exec, "plug_dir, _(\"" + _c_argv(2) + "/\", plug_dir());";
/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
mp_include, (open(_ex_top + "morv_fftw3_mpi.i", "r", 1) ? _ex_top : "") + "morv_fftw3_mpi.i";

/* The part every rank runs: the field, its slab, the transform. */
mp_exec, [
  "n = [3, 64, 48, 40];",
  "waves = [[3, 5, 2, 1.0], [10, -7, 6, 0.5], [-20, 12, -9, 0.25]];",
  "op = morv_mpi_new(dims=n, real=1);",
  /* This rank's part of the last dimension: indices f to f+c-1. */
  "f = op.slab(1); c = op.slab(2);",
  "slab = [];",
  "if (c) {",
  "  i = indgen(0:n(2)-1); j = indgen(0:n(3)-1)(-,); k = indgen(f-1:f+c-2)(-,-,);",
  "  slab = array(0.0, n(2), n(3), c);",
  "  for (w = 1; w <= 3; ++w) slab += waves(4,w)*cos(2*pi*(waves(1,w)*i/n(2) + waves(2,w)*j/n(3) + waves(3,w)*k/n(4)));",
  "}",
  "half = op(slab);",
  "whole = morv_mpi_gather(op, half);",
  "field = morv_mpi_gather(op, slab);",
  /* Every rank's slab length, gathered through an operator whose last
     length is the number of ranks: one element per rank. */
  "counts = morv_mpi_gather(morv_mpi_new(dims=[2,1,mp_size]), [[c]]);"];

/* Rank 0: the gathered results. */
write, format="%d ranks, global array %dx%dx%d, slabs of the last dimension: %s\n",
  mp_size, n(2), n(3), n(4), pr1(counts(*));
total = numberof(field);
amp = abs(whole)/(total/2.0);
order = sort(-amp(*));
write, "strongest peaks of the half spectrum:  k1   k2   k3  amplitude";
k1 = indgen(0:n(2)/2);
k2 = indgen(0:n(3)-1); k2 = k2 - n(3)*(k2 > n(3)/2);
k3 = indgen(0:n(4)-1); k3 = k3 - n(4)*(k3 > n(4)/2);
found = array(long, 3, 3);
for (p = 1; p <= 3; ++p) {
  q = order(p) - 1;
  a = q % dimsof(amp)(2);
  b = (q / dimsof(amp)(2)) % n(3);
  e = q / (dimsof(amp)(2)*n(3));
  found(, p) = [k1(a+1), k2(b+1), k3(e+1)];
  write, format="%41d %4d %4d  %.3f\n", found(1,p), found(2,p), found(3,p), amp(*)(order(p));
}
/* A wave of negative first frequency shows as its mirror image. */
known = long(waves(1:3, ));
mirror = known(1, ) < 0;
known(, where(mirror)) = -known(, where(mirror));
for (w = 1; w <= 3; ++w) {
  if (noneof((found == known(, w))(sum, ) == 3))
    error, "a wave is missing from the peaks: " + pr1(known(, w));
}
write, "the peaks are the waves' frequencies and amplitudes";
ref = fft(field, 1)(1:n(2)/2+1, , );
err = max(abs(whole - ref))/max(abs(ref));
write, format="largest difference from Yorick's fft of the gathered field: %.2e (relative)\n", err;
if (err > 1e-12) error, "the distributed transform differs from fft";
