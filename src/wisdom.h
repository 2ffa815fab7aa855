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
  WISDOM_LINK_LOOP,    /* export through a loop of symbolic links */
  WISDOM_CROWDED,      /* import whose entries collide in FFTW's table */
  WISDOM_INTERRUPTED   /* import given up for a pending interrupt */
};

/* The largest wisdom file read, in bytes (16 MB, which FFTW parses in
   about a quarter of a second). */
constexpr long max_wisdom_bytes = 16L << 20;

/* The most steps FFTW may take through its hash table for an import:
   max_wisdom_steps per entry, on average over the entries it then holds,
   plus max_wisdom_base_steps.  Wisdom FFTW wrote itself takes 38 to 60
   steps per entry, most of them spent growing the table; entries whose
   signatures collide take more with every entry, and are refused before
   FFTW sees them.  The slowest file of bench/wisdom, 15 MB at the edge
   of the budget, imports in about 0.3 s here. */
constexpr double max_wisdom_steps = 128;
constexpr double max_wisdom_base_steps = 1 << 20;

/* Polled while an import checks its text: nonzero gives the import up,
   leaving the wisdom as it was (WISDOM_INTERRUPTED, REASON_INTERRUPTED). */
typedef int (*wisdom_stop)();

/* The interpreter error for STATUS, a failure; IMPORTING tells which
   builtin failed. */
const char *wisdom_message(wisdom_status status, int importing);

/* Reads the regular file PATH whole: on success *TEXT is its content, a
   NUL-terminated string to free with std::free. */
wisdom_status wisdom_read_file(const char *path, char **text);

/* Reads PATH, checks its text and imports it into FFTW's wisdom; a
   refused file leaves the wisdom as it was.  A text is checked the way
   FFTW will read it: refused when an entry would fail one of FFTW's
   internal assertions (which abort the process), when the memory its
   hash table may need is not at hand, or when its entries would take
   FFTW more steps through that table than the budget above. */
wisdom_status wisdom_import_file(const char *path, wisdom_stop stop = nullptr);

/* The system's wisdom file, where FFTW's fftw_import_system_wisdom reads
   it (/etc/fftw/wisdom); the package's tests alone set the environment
   variable MORV_TEST_SYSTEM_WISDOM to name a file of their own. */
const char *wisdom_system_path();

/* The interpreter error of a failed import of the system wisdom. */
const char *wisdom_system_message(wisdom_status status);

/* Why a wisdom text is refused, as far as its first line tells. */
enum wisdom_reason {
  REASON_NONE,
  REASON_NOT_WISDOM,       /* does not start as FFTW's wisdom does */
  REASON_PRECISION,        /* single, long double or quad precision */
  REASON_VERSION,          /* another version of FFTW */
  REASON_BUILD,            /* another configuration: threads or not */
  REASON_DAMAGED,          /* its header is ours, its entries are not valid */
  REASON_CROWDED,          /* its entries collide in FFTW's table */
  REASON_INTERRUPTED       /* given up for a pending interrupt */
};

/* The error of morv_import_wisdom for REASON. */
const char *wisdom_reason_message(wisdom_reason reason);

/* Checks TEXT as wisdom_import_file does and imports it into FFTW's
   wisdom: REASON_NONE on success; a refused text leaves the wisdom as it
   was. */
wisdom_reason wisdom_import_text(const char *text, wisdom_stop stop = nullptr);

/* Writes FFTW's wisdom to PATH: a regular file (or a name not yet taken)
   is replaced as a whole, through a new file in its directory renamed
   over it; a symbolic link is followed to the file it names; a character
   device is written directly. */
wisdom_status wisdom_export_file(const char *path);

} /* namespace morv */

#endif /* MORV_WISDOM_H */
