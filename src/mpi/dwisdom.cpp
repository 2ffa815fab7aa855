/*
 * dwisdom.cpp --
 *
 * FFTW's wisdom across the ranks: read or written by rank 0 through the
 * package's safe reader, and shared with the others.
 */

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pstdlib.h>

#include "../checked.h"
#include "../guard.h"
#include "../interp.h"
#include "../keywords.h"
#include "../kernels.h"
#include "../memory.h"
#include "../threads.h"
#include "../wisdom.h"
#include "dmorv.h"

/* Checks the file name argument of the wisdom builtins; returns a
   fault, M_NONE for none. */
static int wisdom_name(int argc, int usage)
{
  if (argc != 1 || yarg_rank(0) != 0 || yarg_typeid(0) != Y_STRING) {
    return usage;
  }
  const char *name = ygets_q(0);
  if (name == nullptr || name[0] == '\0') return M_FILENAME;
  return M_NONE;
}

/* The forms of the wisdom builtins, compared between ranks. */
enum wisdom_form { W_FILE, W_STRING, W_TEXT, W_SYSTEM };

/* Reads the form of a wisdom call of ARGC arguments on rank ME: returns
   its fault and sets *FORM; for SYSTEM=, *ON is its truth value. */
static int wisdom_form_of(int argc, int exporting, int me, int *form, int *on)
{
  *on = 0;
  if (exporting) {
    *form = W_FILE;
    if ((argc == 0 || (argc == 1 && yarg_nil(0))) && !yarg_subroutine()) {
      *form = W_STRING;
      return M_NONE;
    }
    return wisdom_name(argc, M_MPI_EXPORT_SYNTAX);
  }
  long key = argc >= 1 ? yarg_key(argc - 1) : -1;
  if (key < 0) {
    *form = W_FILE;
    return wisdom_name(argc, M_MPI_IMPORT_SYNTAX);
  }
  if (morv::keyword_is(key, "text")) {
    *form = W_TEXT;
    /* Rank 0's text is imported; the others may hold it or not. */
    int t = argc == 2 ? yarg_typeid(0) : -1;
    if (me != 0 && (t == Y_VOID || (t == Y_STRING && yarg_rank(0) == 0))) return M_NONE;
    if (t != Y_STRING || yarg_rank(0) != 0 || ygets_q(0) == nullptr) return M_MPI_TEXT_SYNTAX;
    return M_NONE;
  }
  if (morv::keyword_is(key, "system")) {
    *form = W_SYSTEM;
    if (argc != 2 || !morv::is_integer_type(yarg_typeid(0)) || yarg_rank(0) != 0) {
      return M_BAD_SYSTEM;
    }
    *on = yarg_true(0);
    return M_NONE;
  }
  *form = W_FILE;
  return M_UNKNOWN_KEYWORD;
}

/* Export and import: the form is checked on every rank and agreed on,
   then rank 0 alone touches the file, text or system wisdom, the way the
   plain package does (src/wisdom.cpp: regular files only, read whole and
   checked before FFTW parses them, replaced through a new file; a text
   refused with its reason), and tells the others how it went, so that
   every rank raises the same error or none.  Export first gathers every
   rank's wisdom onto rank 0, and its string form hands rank 0's text to
   every rank; import then hands rank 0's wisdom to every rank, so that
   all of them plan alike.  Rank 0 holds the interrupt alarm while it
   works, as the plain package does. */
static void wisdom_transfer(int argc, int exporting)
{
  int me = dmorv_start();
  int form = W_FILE, on = 0;
  int fault = wisdom_form_of(argc, exporting, me, &form, &on);
  dmorv_claim claim;
  dmorv_claim_init(&claim, exporting ? B_EXPORT : B_IMPORT);
  claim.v[S_EXTRA] = form;
  claim.v[S_EXTRA + 1] = on;
  dmorv_mismatch why = {M_NONE, M_NONE, M_MPI_KEYWORDS_DIFFER};
  dmorv_agree_or_raise(fault, &claim, &why);
  if (form == W_SYSTEM && !on) {
    ypush_nil();
    return;
  }
  if (exporting) fftw_mpi_gather_wisdom(MPI_COMM_WORLD);
  /* status: a wisdom_status (file, system), a wisdom_reason (text); for
     the string, its length or -1.  The system wisdom is a file like any
     other, read where FFTW reads it.  The ranks must end alike, so rank 0
     does not give an import up for an interrupt: the check bounds FFTW's
     work instead (src/wisdom.h). */
  long status = 0;
  char *text = nullptr;
  if (me == 0) {
    morv::alarm_hold hold;
    morv::hold_alarm(&hold);
    if (form == W_FILE) {
      char *native = p_native(ygets_q(0));
      status = exporting ? morv::wisdom_export_file(native)
                         : morv::wisdom_import_file(native);
      p_free(native);
    } else if (form == W_TEXT) {
      status = morv::wisdom_import_text(ygets_q(0));
    } else if (form == W_SYSTEM) {
      status = morv::wisdom_import_file(morv::wisdom_system_path());
    } else {
      text = fftw_export_wisdom_to_string();
      status = text != nullptr ? static_cast<long>(std::strlen(text)) : -1;
    }
    morv::release_hold(&hold);
  }
  MPI_Bcast(&status, 1, MPI_LONG, 0, MPI_COMM_WORLD);
  if (form == W_FILE && status != morv::WISDOM_OK) {
    y_error(morv::wisdom_message(static_cast<morv::wisdom_status>(status), !exporting));
  } else if (form == W_TEXT && status != morv::REASON_NONE) {
    y_error(morv::wisdom_reason_message(static_cast<morv::wisdom_reason>(status)));
  } else if (form == W_SYSTEM && status != morv::WISDOM_OK) {
    y_error(morv::wisdom_system_message(static_cast<morv::wisdom_status>(status)));
  } else if (form == W_STRING) {
    if (status < 0) morv::raise_message(M_EXPORT_STRING);
    /* Every rank makes room for the text, and the ranks agree that all
       could, before rank 0 sends it. */
    if (me != 0) text = static_cast<char *>(std::malloc(status + 1));
    if (dmorv_agree_fault(B_EXPORT, text == nullptr ? M_NO_RESULT : M_NONE) != M_NONE) {
      std::free(text);
      morv::raise_message(M_NO_RESULT);
    }
    MPI_Bcast(text, static_cast<int>(status + 1), MPI_CHAR, 0, MPI_COMM_WORLD);
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy(text);
    std::free(text);
    return;
  }
  if (!exporting) fftw_mpi_broadcast_wisdom(MPI_COMM_WORLD);
  ypush_nil();
}

void morv_fftw3_mpi_export_wisdom(int argc)
{
  wisdom_transfer(argc, 1);
}

void morv_fftw3_mpi_import_wisdom(int argc)
{
  wisdom_transfer(argc, 0);
}
