/*
 * morv_fftw3_mpi.i --
 *
 * Distributed multi-dimensional Fourier transforms for Yorick's MPI
 * interpreter mpy, computed by FFTW's MPI library.  Load it on every
 * rank, from the rank 0 script:
 *
 *   mp_include, "morv_fftw3_mpi.i";
 *
 * Start with:  help, morv_mpi_new
 */

if (is_void(mp_exec)) error, "morv_fftw3_mpi.i needs the MPI interpreter mpy";
/* The loader shared with morv_fftw3.i, found beside this file. */
include, strpart(current_include(), 1:strfind("/", current_include(),
                                              back=1)(2)) + "morv_fftw3_load.i", 1;
_morv_fftw3_plug_in, "morv_fftw3_mpi";

extern morv_mpi_new;
/* DOCUMENT op = morv_mpi_new(dims=, real=, planning=, nranks=, transposed=,
                              howmany=, nthreads=)
     returns a distributed Fourier transform operator, computed by FFTW's
     MPI library over the ranks of mpy.  Every call on it is collective:
     every rank makes it by the same call (inside mp_exec, or in a file
     loaded by mp_include) and every rank applies it at the same time to
     its own slab of the global array.

     DIMS= (required) is the global real-space dimension list, as dimsof
     gives it: [rank, n1, ..., nN] with 2 to 10 dimensions.  REAL= and
     PLANNING= are those of morv_new (real-to-complex transforms, planner
     rigour 0 to 3).  NRANKS= spreads the transform over the first NRANKS
     ranks only (default: all); the others hold empty slabs.
     TRANSPOSED=1 keeps the complex array in FFTW's transposed layout:
     the forward jobs give, and the backward jobs take, the complex array
     with its LAST TWO dimensions swapped, split along the new last one
     (op.zslab, op.zslabdims, op.zdims describe it), which saves FFTW
     one exchange between ranks each way; a forward and backward pair
     then needs none at all.  morv_mpi_scatter and morv_mpi_gather with
     transposed=1 move between that layout and the whole array.
     HOWMANY=K (default 1) transforms K arrays at once, in one plan: the
     slabs and arrays then have a FIRST dimension of length K, the
     components of a field (K=3 for a vector field of DIMS), each
     transformed over the other dimensions; op.dims and the other lists
     include it.  NTHREADS=N (default 1) runs FFTW on N threads inside
     each rank, as for morv_new (op.nthreads is N).

     Slabs: FFTW splits the LAST dimension of the Yorick array.  This
     rank holds x(.., f:f+c-1) of a global array x, with [f, c] =
     op.slab; a rank with c = 0 holds nil.  The complex array of a real
     operator is split the same way (op.zslab).  The split may be uneven;
     morv_mpi_scatter and morv_mpi_gather move whole arrays.

       z = op(slab)         forward transform of this rank's slab
       z = op(slab, job)    JOB as for morv_new operators: 0 forward,
                            1 backward, 2 backward scaled by 1/N,
                            3 forward scaled by 1/N (N: global count)
       op, slab             replaces variable SLAB by op(slab)
       op, slab, job        replaces variable SLAB by op(slab, job)
     The slab may be of any numeric type; the result is complex, except
     for the backward transform of a real operator, which is double.
     op, slab transforms a complex slab in its own storage, which every
     name sharing it then sees (a view made by reshape gets a new array);
     the backward transform of a real operator destroys a complex slab
     only when nobody else holds it.  A real operator keeps the slab
     that op, slab replaces, when nobody else holds it, and makes it the
     result of its next call of the other direction (one slab, until
     that call or until the operator is dropped).  op(slab) leaves SLAB
     alone.  The
     forward transform of a real operator gives the slab of the half
     spectrum, first length n1/2+1.  The gathered result equals
     fft(x, 1) (fft(x, -1) for the backward transform) of the gathered
     input, up to rounding.

     Members (read-only):
       op.dims, op.rdims   global real-space dimension list
       op.zdims            global complex dimension list (first length
                           n1/2+1 for a real operator; last two swapped
                           when transposed)
       op.slab, op.zslab   [first, count]: this rank's slab along the last
                           dimension, real space and complex side
       op.slabdims         dimension list of this rank's real-space slab
       op.zslabdims        ... and of its complex slab ([] when empty)
       op.real, op.planning, op.nranks, op.transposed, op.howmany,
       op.nthreads, op.nevals, op.impl ("fftw3")

     Errors: each rank checks its own arguments, then all ranks agree
     before any exchange, so that a fault on one rank raises the same
     error on every rank (the message of the lowest faulty rank) and no
     rank waits forever; the operator stays usable.  The messages are
     those of morv_new and its operators, plus:
       "missing DIMS keyword"                  morv_mpi_new(real=1)
       "bad value for NRANKS keyword"          NRANKS outside 1 to mp_size
       "keywords differ between ranks"         the keywords of
                                               morv_mpi_new not the same
       "job differs between ranks"             different JOBs in one call
       "bad value for TRANSPOSED keyword"      not an integer scalar, or
                                               transposed=1 in a scatter or
                                               gather with a plain operator
       "bad value for HOWMANY keyword"         not an integer from 1 up
       "bad value for NTHREADS keyword"        as for morv_new
       "failed to start threads for FFTW"      a rank could not start its
                                               threads
       "transposed= and howmany= need a length above 1 before the last"
                                               a complex transform that is
                                               1-D in effect
       "operators differ between ranks"        ranks applying different
                                               operators in one call
       "ranks called different distributed builtins"
                                               e.g. op(s) on one rank,
                                               morv_mpi_gather on another
       "incompatible dimension list"           a slab of the wrong shape,
                                               or nil where the slab is
                                               not empty
     The empty slab is nil: op([]) on a rank whose slab is empty.  Such
     an error is raised on every rank: in a batch script it ends the run;
     to go on after it, call inside a function that catches errors on
     every rank (catch(-1) in the function run by mp_exec).

     Example (the rank 0 script of mpirun -np 4 mpy.openmpi -batch ...):
       mp_include, "morv_fftw3_mpi.i";
       mp_exec, "op = morv_mpi_new(dims=[3,64,64,64]);";
       x = random(64, 64, 64);
       mp_exec, "s = morv_mpi_scatter(op, x); op, s; " +
                "z = morv_mpi_gather(op, s);";
       max(abs(z - fft(x, 1)));      about 1e-13

   SEE ALSO: morv_mpi_scatter, morv_mpi_gather, morv_mpi_array,
             morv_mpi_export_wisdom, morv_new, mp_exec.
 */

func morv_mpi_array(op, complex_side)
/* DOCUMENT s = morv_mpi_array(op)
         or z = morv_mpi_array(op, 1)
     returns this rank's slab of zeros for the distributed operator OP,
     to be filled in place: of the real-space array (double for a real
     operator, complex for a complex one), or with a second argument 1
     of the complex array (complex, op.zslabdims: the half spectrum of a
     real operator, transposed for an operator made with transposed=1).
     Nil where this rank's slab is empty (array(complex, op.slabdims)
     would give a scalar there).  Not collective.  op, s then runs in the
     slab's own storage whenever FFTW's local array fits in it (always
     when the split lengths divide evenly among the ranks).
   SEE ALSO: morv_mpi_new, morv_mpi_scatter.
 */
{
  d = complex_side ? op.zslabdims : op.slabdims;
  if (is_void(d)) return [];
  return array(((op.real && !complex_side) ? 0.0 : 0i), d);
}

extern morv_mpi_scatter;
/* DOCUMENT slab = morv_mpi_scatter(op, x)
         or slab = morv_mpi_scatter(op, z, transposed=1)
     collective: splits rank 0's array X along its last dimension, whose
     length must be that of the distributed operator OP, and returns to
     every rank its slab (nil where the slab is empty).  The type and the
     other dimensions of X are kept, so X may be the real-space or the
     complex array of OP, or any field split like them.  X is read on
     rank 0 only.  With transposed=1 (an operator made with
     transposed=1), rank 0's Z, whose second to last length is the
     one that OP's transposed layout splits, has its last two dimensions
     swapped and is split along the new last one: every rank gets its
     op.zslabdims slab, ready for a backward job.
     Errors: "syntax: slab = morv_mpi_scatter(op, x)", "first argument
     must be a distributed morv operator", "invalid non-numerical data
     type", "incompatible dimension list", "bad value for TRANSPOSED
     keyword", "keywords differ between ranks".
   SEE ALSO: morv_mpi_gather, morv_mpi_new, morv_mpi_array.
 */

extern morv_mpi_gather;
/* DOCUMENT x = morv_mpi_gather(op, slab)
         or z = morv_mpi_gather(op, zslab, transposed=1)
     collective: joins every rank's SLAB along the last dimension into
     the whole array, returned on rank 0 (nil on the other ranks).  The
     slabs must have the split of OP (op.slab) along their last
     dimension, and the same type and other dimensions on every rank;
     a rank with an empty slab passes nil.  With transposed=1, the
     slabs of OP's transposed layout (op.zslab) are joined and the last
     two dimensions swapped back: Z is the whole complex array in the
     plain layout, as fft gives it.
     Errors: "syntax: x = morv_mpi_gather(op, slab)", "first argument
     must be a distributed morv operator", "invalid non-numerical data
     type", "incompatible dimension list", "slabs differ between ranks",
     "bad value for TRANSPOSED keyword".
   SEE ALSO: morv_mpi_scatter, morv_mpi_new.
 */

extern morv_mpi_export_wisdom;
/* DOCUMENT morv_mpi_export_wisdom, filename
         or text = morv_mpi_export_wisdom()
     collective: gathers the FFTW wisdom of every rank onto rank 0, which
     writes it to FILENAME, or, with no argument, returns it as a string
     on every rank (rank 0's text, sent to the others), to keep inside a
     data file.  Every rank passes the same kind of argument;
     the file is written by rank 0, as morv_export_wisdom writes it: a
     new file in the directory of FILENAME replaces it, so that a failed
     export leaves an existing file whole; a symbolic link is followed
     to the file it names, which is replaced while the link stays (a
     dangling link makes that file); through a hard link, FILENAME names
     the new file while the other names keep the old content.  Every
     rank raises the same error, or none.
     Errors: "morv_mpi_export_wisdom takes a single scalar string
     argument", "bad filename", "failed to export wisdom to file",
     "failed to export wisdom to file: too many levels of symbolic
     links" (the links from FILENAME form a loop), "failed to export
     wisdom to a string", "keywords differ between ranks" (a file on
     some ranks, the string form on others).
   SEE ALSO: morv_mpi_import_wisdom, morv_export_wisdom.
 */

extern morv_mpi_import_wisdom;
/* DOCUMENT morv_mpi_import_wisdom, filename
         or morv_mpi_import_wisdom, text=wisdom_string
         or morv_mpi_import_wisdom, system=1
     collective: rank 0 reads the FFTW wisdom of FILENAME, of its string
     TEXT (as morv_mpi_export_wisdom() or morv_export_wisdom() gives it;
     the other ranks may pass [] or any string) or, with SYSTEM=1, of the
     system's wisdom file, and broadcasts it to every rank, so that all
     ranks plan alike.  FILENAME, and the system's file, must be a
     regular file of at most 16 MB, read whole and checked before FFTW
     parses it, as morv_import_wisdom reads it (entries that would
     collide in FFTW's hash table refused too); a refused file or text
     leaves the wisdom of every rank as it was, and every rank raises the
     same error, for a text with its reason.
     Errors: "morv_mpi_import_wisdom takes a single scalar string
     argument", "bad filename", "failed to import wisdom from file"
     (missing, unreadable or damaged), "failed to import wisdom: not a
     regular file" (a directory, a FIFO, a device), "failed to import
     wisdom: file too large", "failed to import wisdom: entries colliding
     in FFTW's hash table (over 128 steps an entry)"; for TEXT, the
     reasons of morv_import_wisdom ("failed to import wisdom: not a
     wisdom text" and the others), and "morv_mpi_import_wisdom text must
     be a single scalar string on rank 0"; "bad value for SYSTEM
     keyword", "failed to import the system wisdom" (also ": not a
     regular file", ": file too large", ": entries colliding in FFTW's
     hash table (over 128 steps an entry)"); "keywords differ between
     ranks" (ranks that chose different forms).
   SEE ALSO: morv_mpi_export_wisdom, morv_import_wisdom.
 */
