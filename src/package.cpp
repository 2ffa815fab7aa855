/*
 * package.cpp --
 *
 * The package tables handed to Yorick when it loads the plugin, and the
 * information builtins.
 */

#include <dlfcn.h>
#include <pstdlib.h>

#include "morv.h"
#include "nufft.h"
#include "threads.h"
#include "zoom.h"

static const char package_name[] = "morv_fftw3";
#ifndef MORV_SERIES
#define MORV_SERIES "0.0.x"
#endif
#ifndef MORV_RELEASE
#define MORV_RELEASE "unknown"
#endif
static const char version[] = MORV_SERIES;
static const char implementation[] = "fftw3";

static char *y0_includes[] = {const_cast<char *>("morv_fftw3.i"),
                              nullptr, nullptr};
static ybuiltin_t *y0_routines[] = {
  &morv_fftw3_new,
  &morv_fftw3_version,
  &morv_fftw3_threads,
  &morv_fftw3_implementation,
  &morv_fftw3_best_dim,
  &morv_fftw3_indgen,
  &morv_fftw3_export_wisdom,
  &morv_fftw3_import_wisdom,
  &morv_fftw3_forget_wisdom,
  &morv_fftw3_convolver,
  &morv_fftw3_config,
  &morv_fftw3_freq,
  &morv_fftw3_size,
  &morv_fftw3_section,
  &morv_fftw3_zoom,
  &morv_fftw3_nufft,
  &morv_fftw3_nufft_points,
  nullptr};
static char *y0_names[] = {
  const_cast<char *>("morv_new"),
  const_cast<char *>("morv_version"),
  const_cast<char *>("morv_threads"),
  const_cast<char *>("morv_implementation"),
  const_cast<char *>("morv_best_dim"),
  const_cast<char *>("morv_indgen"),
  const_cast<char *>("morv_export_wisdom"),
  const_cast<char *>("morv_import_wisdom"),
  const_cast<char *>("morv_forget_wisdom"),
  const_cast<char *>("morv_convolver"),
  const_cast<char *>("_morv_config"),
  const_cast<char *>("morv_freq"),
  const_cast<char *>("_morv_size"),
  const_cast<char *>("_morv_section"),
  const_cast<char *>("morv_zoom"),
  const_cast<char *>("morv_nufft"),
  const_cast<char *>("morv_nufft_points"),
  nullptr};
static void *y0_values[] = {nullptr};

/* The one symbol the library exports: Yorick's plug_in looks it up by
   the package name and takes the four tables from it. */
extern "C" __attribute__((visibility("default")))
char *yk_morv_fftw3(char ***ifiles, ybuiltin_t ***code, void ***data,
                    char ***varname)
{
  *ifiles = y0_includes;
  *code = y0_routines;
  *data = y0_values;
  *varname = y0_names;
  return const_cast<char *>(package_name);
}

static void push_string(const char *text)
{
  ystring_t *q = ypush_q(nullptr);
  q[0] = p_strcpy(text);
}

#ifndef MORV_COMMIT
#define MORV_COMMIT "unknown"
#endif
#ifndef MORV_WITH_MPI
#define MORV_WITH_MPI 0
#endif

/* _morv_config(): [release, commit, FFTW's version string, "1" when the
   distributed library was built with this one, else "0", the file this
   library was loaded from]; morv_config in morv_fftw3.i makes an object
   of it. */
void morv_fftw3_config(int)
{
  Dl_info where;
  const char *file = "unknown";
  if (dladdr(reinterpret_cast<void *>(&morv_fftw3_config), &where) && where.dli_fname)
    file = where.dli_fname;
  long dims[2] = {1, 5};
  ystring_t *q = ypush_q(dims);
  q[0] = p_strcpy(MORV_RELEASE);
  q[1] = p_strcpy(MORV_COMMIT);
  q[2] = p_strcpy(fftw_version);
  q[3] = p_strcpy(MORV_WITH_MPI ? "1" : "0");
  q[4] = p_strcpy(file);
}

/* The information builtins ignore their arguments. */
void morv_fftw3_version(int) { push_string(version); }
void morv_fftw3_implementation(int) { push_string(implementation); }
void morv_fftw3_threads(int) { ypush_int(threads_available()); }
