/*
 * utils.cpp --
 *
 * Stateless builtins: FFTW wisdom files, frequency indices and efficient
 * transform lengths.
 */

#include <climits>
#include <pstdlib.h>

#include "goodlen.h"
#include "morv.h"

void morv_fftw3_forget_wisdom(int argc)
{
  if (!yarg_subroutine() || argc > 1 || (argc == 1 && !yarg_nil(0))) {
    y_error("morv_forget_wisdom must be called as a subroutine "
            "with no arguments");
  }
  fftw_forget_wisdom();
}

/* Import and export: one scalar string, the file name, translated to a
   native name that is released before FFTW's result is tested. */
static void wisdom_file(int argc, const char *usage,
                        int (*transfer)(const char *), const char *failure)
{
  if (argc != 1 || yarg_rank(0) != 0 || yarg_typeid(0) != Y_STRING) {
    y_error(usage);
  }
  const char *name = ygets_q(0);
  if (name == nullptr || name[0] == '\0') y_error("bad filename");
  char *native = p_native(name);
  int ok = transfer(native);
  p_free(native);
  if (!ok) y_error(failure);
  ypush_nil();
}

void morv_fftw3_import_wisdom(int argc)
{
  wisdom_file(argc, "morv_import_wisdom takes a single scalar string argument",
              &fftw_import_wisdom_from_filename,
              "failed to import wisdom from file");
}

void morv_fftw3_export_wisdom(int argc)
{
  wisdom_file(argc, "morv_export_wisdom takes a single scalar string argument",
              &fftw_export_wisdom_to_filename,
              "failed to export wisdom to file");
}

void morv_fftw3_indgen(int argc)
{
  if (argc != 1 && argc != 2) y_error("morv_indgen takes one or two argument");
  int real = 0;
  long n;
  if (argc == 2) {
    real = yarg_true(0) ? 1 : 0;
    n = ygets_l(1);
  } else {
    n = ygets_l(0);
  }
  if (n < (real ? 0 : 1)) y_error("invalid dimension");
  long h = n/2;
  long len = real ? h + 1 : n;
  /* The interpreter does not check that a huge array's byte count fits. */
  if (len > LONG_MAX/16) y_error("morv_indgen length too large");
  long dims[2] = {1, len};
  long *idx = ypush_l(dims);
  for (long j = 0; j <= h && j < len; ++j) idx[j] = j;
  for (long j = h + 1; j < len; ++j) idx[j] = j - n;
}

void morv_fftw3_best_dim(int argc)
{
  if (argc != 1) y_error("morv_best_dim takes exactly one argument");
  long n = ygets_l(0);
  if (n < 1) y_error("invalid dimension length");
  long r = morv::good_length(n);
  if (r == 0) y_error("no efficient dimension length fits in a long");
  ypush_long(r);
}
