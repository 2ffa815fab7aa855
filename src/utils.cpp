/*
 * utils.cpp --
 *
 * Stateless builtins: FFTW wisdom files, frequency indices and efficient
 * transform lengths.
 */

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <pstdlib.h>

#include "checked.h"
#include "goodlen.h"
#include "r2r.h"
#include "guard.h"
#include "keywords.h"
#include "messages.h"
#include "morv.h"
#include "wisdom.h"

void morv_fftw3_forget_wisdom(int argc)
{
  if (!yarg_subroutine() || argc > 1 || (argc == 1 && !yarg_nil(0))) {
    morv::raise_message(M_FORGET_SYNTAX);
  }
  fftw_forget_wisdom();
}

/* Wisdom files: src/wisdom.cpp reads, checks and writes them (regular
   files only, read whole, written through a new file renamed over the
   old). */

/* The native name of the one scalar string argument; the caller frees it
   with p_free. */
static char *wisdom_filename(int argc, int usage)
{
  if (argc != 1 || yarg_rank(0) != 0 || yarg_typeid(0) != Y_STRING) {
    morv::raise_message(usage);
  }
  const char *name = ygets_q(0);
  if (name == nullptr || name[0] == '\0') morv::raise_message(M_FILENAME);
  return p_native(name);
}

/* An import checking its text gives up at a keyboard interrupt, which
   the interpreter raises once the builtin returns: the wisdom stays as
   it was.  FFTW's own reader cannot be stopped, but the check bounds
   the steps it takes (wisdom.h). */
static int interrupt_pending()
{
  return p_signalling != 0;
}

/* An error raised over a pending interrupt would let the interrupt
   escape the caller's catch; the interrupt is raised instead, the
   wisdom (or the exported file) left as it was. */
static void wisdom_error(const char *msg)
{
  if (!interrupt_pending()) y_error(msg);
}

static void wisdom_file(int argc, int usage, int importing)
{
  char *native = wisdom_filename(argc, usage);
  /* With the alarm held (hold_alarm), from the first
     open to the last free: an interrupt can leave neither a descriptor
     open nor a buffer allocated, nor stop FFTW half-way through its
     store; it lands once the files are done. */
  morv::alarm_hold hold;
  morv::hold_alarm(&hold);
  morv::wisdom_status status =
    importing ? morv::wisdom_import_file(native, &interrupt_pending)
              : morv::wisdom_export_file(native);
  p_free(native);
  morv::release_hold(&hold);
  if (status != morv::WISDOM_OK && status != morv::WISDOM_INTERRUPTED) {
    wisdom_error(morv::wisdom_message(status, importing));
  }
  ypush_nil();
}

/* morv_import_wisdom, text=s: wisdom from a string, refused with the
   reason its first line tells. */
static void import_wisdom_text(int argc)
{
  if (argc != 2 || yarg_typeid(0) != Y_STRING || yarg_rank(0) != 0 ||
      ygets_q(0) == nullptr) {
    morv::raise_message(M_IMPORT_TEXT_SYNTAX);
  }
  const char *text = ygets_q(0);
  morv::alarm_hold hold;
  morv::hold_alarm(&hold);
  morv::wisdom_reason why = morv::wisdom_import_text(text, &interrupt_pending);
  morv::release_hold(&hold);
  if (why != morv::REASON_NONE && why != morv::REASON_INTERRUPTED) {
    wisdom_error(morv::wisdom_reason_message(why));
  }
  ypush_nil();
}

/* morv_import_wisdom, system=1: the system's wisdom file, where FFTW
   finds it (/etc/fftw/wisdom), read and checked as any wisdom file is:
   FFTW's own fftw_import_system_wisdom would read a FIFO forever and
   abort on a damaged entry. */
static void import_system_wisdom(int argc)
{
  if (argc != 2 || !morv::is_integer_type(yarg_typeid(0)) || yarg_rank(0) != 0) {
    morv::raise_message(M_BAD_SYSTEM);
  }
  if (!yarg_true(0)) {
    ypush_nil();
    return;
  }
  morv::alarm_hold hold;
  morv::hold_alarm(&hold);
  morv::wisdom_status status =
    morv::wisdom_import_file(morv::wisdom_system_path(), &interrupt_pending);
  morv::release_hold(&hold);
  if (status != morv::WISDOM_OK && status != morv::WISDOM_INTERRUPTED) {
    wisdom_error(morv::wisdom_system_message(status));
  }
  ypush_nil();
}

void morv_fftw3_import_wisdom(int argc)
{
  if (argc >= 1 && yarg_key(argc - 1) >= 0) {
    long key = yarg_key(argc - 1);
    if (morv::keyword_is(key, "text")) import_wisdom_text(argc);
    else if (morv::keyword_is(key, "system")) import_system_wisdom(argc);
    else morv::raise_message(M_UNKNOWN_KEYWORD);
    return;
  }
  wisdom_file(argc, M_IMPORT_SYNTAX, 1);
}

/* s = morv_export_wisdom(): FFTW's wisdom as a string. */
void morv_fftw3_export_wisdom(int argc)
{
  if ((argc == 0 || (argc == 1 && yarg_nil(0))) && !yarg_subroutine()) {
    ystring_t *q = ypush_q(nullptr);
    morv::alarm_hold hold;
    morv::hold_alarm(&hold);
    char *text = fftw_export_wisdom_to_string();
    if (text != nullptr) {
      q[0] = p_strcpy(text);
      std::free(text);
    }
    morv::release_hold(&hold);
    if (q[0] == nullptr) morv::raise_message(M_EXPORT_STRING);
    return;
  }
  wisdom_file(argc, M_EXPORT_SYNTAX, 0);
}

void morv_fftw3_indgen(int argc)
{
  if (argc != 1 && argc != 2) morv::raise_message(M_INDGEN_ARGS);
  /* The flag is nil or a real or integer scalar, read as a truth value;
     the length a scalar integer (ygets_l refuses anything else). */
  int real = 0;
  if (argc == 2) {
    int t = yarg_typeid(0);
    if (t != Y_VOID && (t < Y_CHAR || t > Y_DOUBLE || yarg_rank(0) != 0)) {
      morv::raise_message(M_INDGEN_FLAG);
    }
    real = yarg_true(0) ? 1 : 0;
  }
  long n = ygets_l(argc - 1);
  if (n < (real ? 0 : 1)) morv::raise_message(M_INDGEN_DIMENSION);
  long h = n/2;
  long len = real ? h + 1 : n;
  if (len > morv::max_elements) {
    char msg[80];
    std::snprintf(msg, sizeof msg, morv::message(M_INDGEN_TOO_LARGE), n);
    y_error(msg);
  }
  long dims[2] = {1, len};
  long *idx = ypush_l(dims);
  for (long j = 0; j <= h && j < len; ++j) idx[j] = j;
  for (long j = h + 1; j < len; ++j) idx[j] = j - n;
}

/* R2R of morv_best_dim: one kind name; none (-1) by default. */
static int read_best_kind(int k, int t, void *settings)
{
  int *kind = static_cast<int *>(settings);
  *kind = -1;
  if (t == Y_VOID) return M_NONE;
  if (t != Y_STRING || yarg_rank(k) != 0) return M_BAD_R2R;
  *kind = morv::r2r_find(ygets_q(k));
  return *kind < 0 ? M_R2R_KIND : M_NONE;
}

static const morv::keyword_rule best_dim_rules[] = {
  morv::list_key("r2r", &read_best_kind, M_BAD_R2R, 0, morv::expect_r2r_one)};

static const morv::keyword_table best_dim_table =
  morv::make_table(best_dim_rules, 1, 1, M_BEST_DIM_ARGS, M_BEST_DIM_KEYWORD);

/* morv_best_dim(n) or morv_best_dim(n, r2r=kind): a good length for the
   complex and real-complex transforms, or for one real-to-real kind.  A
   nil R2R counts as absent. */
void morv_fftw3_best_dim(int argc)
{
  int kind = -1, pos = -1;
  morv::keyword_fault bad;
  int fault = morv::read_keywords(&best_dim_table, argc, &kind, &pos, nullptr, &bad);
  if (fault != M_NONE) morv::raise_keyword_fault(&best_dim_table, fault, &bad);
  long n = ygets_l(pos);
  if (n < 1) morv::raise_message(M_BEST_DIM_LENGTH);
  long r = kind < 0 ? morv::good_length(n) : morv::r2r_best_length(kind, n);
  if (r == 0) morv::raise_message(M_BEST_DIM_NONE);
  ypush_long(r);
}
