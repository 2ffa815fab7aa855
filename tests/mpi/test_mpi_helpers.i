/* Moving whole arrays: scatter from rank 0 and gather back keep the type
 * and the dimensions of every numeric array split along the operator's
 * last dimension; each rank receives exactly its slab.  Wisdom exported
 * under mpy reaches every rank on import.
 */

shapes = [&[2,6,5], &[3,5,4,3], &[3,4,3,6], &[2,3,1], &[1,5], &[4,2,3,2,6]];
for (c = 1; c <= numberof(shapes); ++c) {
  d = *shapes(c);
  /* An operator whose last length is that of the shape (and at least
     two dimensions). */
  op = morv_mpi_new(dims=[2, 3, d(0)], real=(c % 2));
  for (tid = 0; tid <= 6; ++tid) {
    x = t_make(tid, d, c + tid);
    what = swrite(format="%s %s", t_type_names(tid + 1), pr1(d));
    /* Only rank 0's array counts: the others pass something else. */
    s = morv_mpi_scatter(op, (mp_rank ? [] : x));
    t_same, s, t_part(x, op.slab), what + " scattered slab";
    g = morv_mpi_gather(op, s);
    if (!mp_rank) t_same, g, x, what + " gathered array";
    else t_same, g, [], what + " nothing gathered off rank 0";
    s2 = morv_mpi_scatter(op, (mp_rank ? "ignored" : x));
    t_same, s2, s, what + " other ranks' argument is not read";
  }
}

/* Round trip through the operator: gather(op(scatter(x))) is fft(x). */
d = [3,7,5,6];
op = morv_mpi_new(dims=d);
/* An unknown member name is looked up, never created (the name is built
   at run time, so that the parser does not make it either). */
name = swrite(format="mh_unknown_member_%d", 1);
t_ok, !symbol_exists(name), name + " absent before the query";
v = 0;
exec, "extern v; v = op." + name;
t_ok, is_void(v), "op." + name + " is nil";
t_ok, !symbol_exists(name), "op." + name + " leaves no global symbol";
x = t_make(6, d, 9);
z = morv_mpi_gather(op, op(morv_mpi_scatter(op, x)));
if (!mp_rank) t_close, z, fft(x, 1), 1e-12, "gather(op(scatter(x)))";
rop = morv_mpi_new(dims=d, real=1);
xr = t_make(5, d, 10);
z = morv_mpi_gather(rop, rop(morv_mpi_scatter(rop, xr)));
if (!mp_rank) t_close, z, dft_first_rows(fft(xr, 1), 4), 1e-12,
                "gather(rop(scatter(x))), half spectrum";
y = morv_mpi_gather(rop, rop(morv_mpi_scatter(rop, z), 2));
if (!mp_rank) t_close, y, xr, 1e-12, "real round trip through scatter";

/* Wisdom: rank 0 writes what every rank learnt; import gives it to every
   rank.  Each rank's own wisdom is read through the plain package. */
func wisdom_lines(file)
{
  f = open(file, "r");
  n = numberof(where(rdline(f, 100000)));
  close, f;
  return n;
}
wfile = swrite(format="mpi_helpers_%d.wisdom", mp_size);
mine = swrite(format="mpi_helpers_%d_rank%d.wisdom", mp_size, mp_rank);
morv_forget_wisdom;
morv_export_wisdom, mine;
empty = wisdom_lines(mine);
op = morv_mpi_new(dims=[3,16,12,10], planning=1);
s = op(morv_mpi_scatter(op, t_make(6, [3,16,12,10], 1)));
morv_mpi_export_wisdom, wfile;
if (!mp_rank) t_ok, wisdom_lines(wfile) > empty, "exported wisdom has entries";
morv_forget_wisdom;
morv_export_wisdom, mine;
t_same, wisdom_lines(mine), empty, "forgotten wisdom is empty";
morv_mpi_import_wisdom, wfile;
morv_export_wisdom, mine;
t_ok, wisdom_lines(mine) > empty, "imported wisdom reached this rank";
/* An operator planned from that wisdom computes the same transform. */
op2 = morv_mpi_new(dims=[3,16,12,10], planning=1);
x = t_make(6, [3,16,12,10], 2);
t_slab_close, op2(t_part(x, op2.slab)), t_part(fft(x, 1), op2.slab), 1e-12,
  "transform planned from imported wisdom";

/* morv_info on a distributed operator: its dimension list (the two
   components first), this rank's slab, the split and the calls. */
op = morv_mpi_new(dims=[3,4,5,6], real=1, howmany=2);
a = is_void(op.slabdims) ? [] : array(0.0, op.slabdims);
y = op(a);
s = morv_info(op);
t_same, numberof(s), 2, "morv_info of a distributed operator: two lines";
t_ok, strmatch(s(1), "morv distributed operator: real-to-complex, dims [4,2,4,5,6]") &&
  strmatch(s(1), "slab " + pr1(op.slabdims) + " on this rank") &&
  strmatch(s(1), swrite(format="nranks %d, transposed 0, howmany 2", mp_size)),
  "morv_info of a distributed operator: " + s(1);
t_ok, strmatch(s(2), "nevals 1"), "morv_info counts the calls: " + s(2);
