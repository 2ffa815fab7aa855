// morv_memstat -- a test-only Yorick plugin that reports the counters of
// the interpreter's own allocator (p_malloc and p_free).  Yorick serves
// small blocks from pools of its own, which valgrind cannot look into, so
// a block of the interpreter's allocator that a builtin forgets to free
// (a native file name, a workspace) shows up here as a count of blocks
// allocated and never freed.
//
//   morv_memstat()  returns [p_nallocs, p_nfrees, p_nsmall, p_asmall]

#include <pstdlib.h>
#include <yapi.h>

namespace {

void memstat(int)
{
  long dims[2] = {1, 4};
  long *out = ypush_l(dims);
  out[0] = p_nallocs;
  out[1] = p_nfrees;
  out[2] = p_nsmall;
  out[3] = p_asmall;
}

char *includes[] = {const_cast<char *>("memstat.i"), nullptr, nullptr};
ybuiltin_t *routines[] = {&memstat, nullptr};
char *names[] = {const_cast<char *>("morv_memstat"), nullptr};
void *values[] = {nullptr};

}  // namespace

extern "C" __attribute__((visibility("default")))
char *yk_morv_memstat(char ***ifiles, ybuiltin_t ***code, void ***data,
                      char ***varname)
{
  *ifiles = includes;
  *code = routines;
  *data = values;
  *varname = names;
  return const_cast<char *>("morv_memstat");
}
