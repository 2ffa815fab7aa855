/* The test-only plugin morv_memstat, built beside the package library. */
if (!is_void(plug_in)) plug_in, "morv_memstat";

extern morv_memstat;
/* DOCUMENT counts = morv_memstat()
     returns [allocations, frees, large blocks, small block bytes] of the
     interpreter's allocator so far; allocations - frees is the number of
     blocks alive. */

func morv_memstat_alive(void)
/* DOCUMENT morv_memstat_alive()
     number of blocks of the interpreter's allocator alive now. */
{
  c = morv_memstat();
  return c(1) - c(2);
}
