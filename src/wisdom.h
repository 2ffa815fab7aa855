/*
 * wisdom.h --
 *
 * Wisdom files, shared by morv_fftw3 and morv_fftw3_mpi: reading a file
 * whole, checking its text before FFTW parses it, and replacing a file
 * atomically.  Nothing here raises an interpreter error: every function
 * returns a status, and the builtins raise the error it names.
 */

#ifndef MORV_WISDOM_H
#define MORV_WISDOM_H

namespace morv {

enum wisdom_status {
  WISDOM_OK,
  WISDOM_FAILED,       /* missing, unreadable, invalid, or not written */
  WISDOM_NOT_REGULAR,  /* import from, or export to, no regular file */
  WISDOM_TOO_LARGE,    /* import of a file above the size limit */
  WISDOM_LINK_LOOP     /* export through a loop of symbolic links */
};

/* The largest wisdom file read, in bytes (16 MB, which FFTW parses in
   about a quarter of a second). */
constexpr long max_wisdom_bytes = 16L << 20;

/* The interpreter error for STATUS, a failure; IMPORTING tells which
   builtin failed. */
const char *wisdom_message(wisdom_status status, int importing);

/* Reads the regular file PATH whole: on success *TEXT is its content, a
   NUL-terminated string to free with std::free. */
wisdom_status wisdom_read_file(const char *path, char **text);

/* 1 when FFTW can import TEXT, or refuse it, without failing one of its
   internal assertions (which abort the process) and with the memory
   its hash table may need at hand; 0 for text to refuse unseen. */
int wisdom_text_safe(const char *text);

/* Reads PATH, checks its text and imports it into FFTW's wisdom; a
   refused file leaves the wisdom as it was. */
wisdom_status wisdom_import_file(const char *path);

/* Why a wisdom text is refused, as far as its first line tells. */
enum wisdom_reason {
  REASON_NONE,
  REASON_NOT_WISDOM,       /* does not start as FFTW's wisdom does */
  REASON_PRECISION,        /* single, long double or quad precision */
  REASON_VERSION,          /* another version of FFTW */
  REASON_BUILD,            /* another configuration: threads or not */
  REASON_DAMAGED           /* its header is ours, its entries are not valid */
};

/* The error of morv_import_wisdom for REASON. */
const char *wisdom_reason_message(wisdom_reason reason);

/* Checks TEXT and imports it into FFTW's wisdom: REASON_NONE on success;
   a refused text leaves the wisdom as it was. */
wisdom_reason wisdom_import_text(const char *text);

/* Writes FFTW's wisdom to PATH: a regular file (or a name not yet taken)
   is replaced as a whole, through a new file in its directory renamed
   over it; a symbolic link is followed to the file it names; a character
   device is written directly. */
wisdom_status wisdom_export_file(const char *path);

} /* namespace morv */

#endif /* MORV_WISDOM_H */
