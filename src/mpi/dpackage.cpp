/*
 * dpackage.cpp --
 *
 * The package tables of morv_fftw3_mpi and its start on each rank.
 */

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <pstdlib.h>

#include "dmorv.h"
#include "../guard.h"
#include "../keywords.h"
#include "../kernels.h"
#include "../memory.h"
#include "../wisdom.h"

// Gives the interpreter the tables that bind interpreted names to the compiled builtins, and holds
// the check that scatter, gather and the wisdom calls run first to learn their rank.
static const char package_name[] = "morv_fftw3_mpi";

static char *y0_includes[] = {const_cast<char *>("morv_fftw3_mpi.i"),
                              nullptr, nullptr};
static ybuiltin_t *y0_routines[] = {
  &morv_fftw3_mpi_new,
  &morv_fftw3_mpi_scatter,
  &morv_fftw3_mpi_gather,
  &morv_fftw3_mpi_export_wisdom,
  &morv_fftw3_mpi_import_wisdom,
  nullptr};
// Matched to y0_routines by position: entry 1, "morv_mpi_scatter", calls morv_fftw3_mpi_scatter. A
// new builtin takes the same place in both lists, ahead of the closing null.
static char *y0_names[] = {
  const_cast<char *>("morv_mpi_new"),
  const_cast<char *>("morv_mpi_scatter"),
  const_cast<char *>("morv_mpi_gather"),
  const_cast<char *>("morv_mpi_export_wisdom"),
  const_cast<char *>("morv_mpi_import_wisdom"),
  nullptr};
static void *y0_values[] = {nullptr};

extern "C" __attribute__((visibility("default")))
char *yk_morv_fftw3_mpi(char ***ifiles, ybuiltin_t ***code, void ***data,
                        char ***varname)
{
  *ifiles = y0_includes;
  *code = y0_routines;
  *data = y0_values;
  *varname = y0_names;
  return const_cast<char *>(package_name);
}

int dmorv_start()
{
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  // Both flags are needed: MPI_Initialized still reports 1 after MPI_Finalize, so only the second
  // one catches a finalised MPI.
  if (!initialized || finalized) {
    morv::raise_message(M_MPI_NOT_RUNNING);
  }
  static int fftw_ready = 0;
  // FFTW's MPI routines need this before their first use; the static flag keeps it to once per
  // process.
  if (!fftw_ready) {
    fftw_mpi_init();
    fftw_ready = 1;
  }
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  return me;
}

