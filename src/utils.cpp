/*
 * utils.cpp --
 *
 * Stateless builtins: FFTW wisdom files, frequency indices and efficient
 * transform lengths.
 */

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pstdlib.h>

#include "goodlen.h"
#include "hold.h"
#include "morv.h"

void morv_fftw3_forget_wisdom(int argc)
{
  if (!yarg_subroutine() || argc > 1 || (argc == 1 && !yarg_nil(0))) {
    y_error("morv_forget_wisdom must be called as a subroutine "
            "with no arguments");
  }
  fftw_forget_wisdom();
}

/* Wisdom files.  FFTW's own file functions would read a device or a
   FIFO forever and write a file in place, so the package handles the
   files itself and gives FFTW only text:
   - import reads a regular file of at most max_wisdom_bytes (16 MB,
     which FFTW parses in about a quarter of a second) whole into memory,
     closes it, and imports from that text;
   - export writes FFTW's text to a new file in the target's directory,
     checks every write, the flush to disk and the close, then renames it
     over the target, so that a failed export leaves any old file whole
     (a character device such as /dev/null is written directly, every
     write checked).
   SIGALRM, by which the interpreter breaks out of a running builtin after
   a keyboard interrupt, is held from the first open to the last close or
   free, so that an interrupt can neither leave a descriptor open nor a
   buffer allocated, nor stop FFTW half-way through its store; it lands as
   soon as the builtin returns.  Everything held is bounded by the file
   size limit. */

static const long max_wisdom_bytes = 16L << 20;

enum wisdom_status { WISDOM_OK, WISDOM_FAILED, WISDOM_NOT_REGULAR,
                     WISDOM_TOO_LARGE };

/* The native name of the one scalar string argument; the caller frees it
   with p_free. */
static char *wisdom_filename(int argc, const char *usage)
{
  if (argc != 1 || yarg_rank(0) != 0 || yarg_typeid(0) != Y_STRING) {
    y_error(usage);
  }
  const char *name = ygets_q(0);
  if (name == nullptr || name[0] == '\0') y_error("bad filename");
  return p_native(name);
}

static wisdom_status read_and_import(const char *path)
{
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return WISDOM_FAILED;
  struct stat st;
  wisdom_status status = WISDOM_OK;
  if (fstat(fd, &st) != 0) status = WISDOM_FAILED;
  else if (!S_ISREG(st.st_mode)) status = WISDOM_NOT_REGULAR;
  else if (st.st_size > max_wisdom_bytes) status = WISDOM_TOO_LARGE;
  char *text = nullptr;
  size_t size = 0;
  if (status == WISDOM_OK) {
    /* The size known now bounds the read, should the file grow. */
    size_t cap = static_cast<size_t>(st.st_size);
    text = static_cast<char *>(std::malloc(cap + 1));
    if (text == nullptr) status = WISDOM_FAILED;
    while (status == WISDOM_OK && size < cap) {
      ssize_t n = read(fd, text + size, cap - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) status = WISDOM_FAILED;
      if (n <= 0) break;
      size += static_cast<size_t>(n);
    }
  }
  close(fd);
  if (status == WISDOM_OK) {
    /* FFTW reads text up to the first NUL: a file holding one is no
       wisdom, whatever comes before it. */
    text[size] = '\0';
    if (std::memchr(text, '\0', size) != nullptr ||
        !fftw_import_wisdom_from_string(text)) {
      status = WISDOM_FAILED;
    }
  }
  std::free(text);
  return status;
}

/* Writes all of TEXT to FD: 1 on success. */
static int write_all(int fd, const char *text, size_t size)
{
  while (size > 0) {
    ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    text += n;
    size -= static_cast<size_t>(n);
  }
  return 1;
}

static wisdom_status write_device(const char *path)
{
  char *text = fftw_export_wisdom_to_string();
  if (text == nullptr) return WISDOM_FAILED;
  wisdom_status status = WISDOM_FAILED;
  int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    int ok = write_all(fd, text, std::strlen(text));
    ok = close(fd) == 0 && ok;
    if (ok) status = WISDOM_OK;
  }
  std::free(text);
  return status;
}

static wisdom_status export_and_write(const char *path)
{
  /* A regular file, or a name not yet taken, is replaced.  A character
     device (/dev/null, a terminal) is written directly; anything else
     (a directory, a FIFO that may never be read, a disk) is refused. */
  struct stat st;
  int exists = (stat(path, &st) == 0);
  if (exists && S_ISCHR(st.st_mode)) return write_device(path);
  if (exists && !S_ISREG(st.st_mode)) return WISDOM_NOT_REGULAR;
  /* Through a symbolic link, the file it names is replaced, in its own
     directory. */
  char *real = exists ? realpath(path, nullptr) : nullptr;
  if (exists && real == nullptr) return WISDOM_FAILED;
  const char *target = exists ? real : path;
  /* A file that could not be written in place is not replaced either. */
  if (exists && access(target, W_OK) != 0) {
    std::free(real);
    return WISDOM_FAILED;
  }
  size_t len = std::strlen(target);
  if (len == 0 || target[len - 1] == '/') {
    std::free(real);
    return WISDOM_FAILED;
  }
  static const char suffix[] = ".tmpXXXXXX";
  char *temp = static_cast<char *>(std::malloc(len + sizeof(suffix)));
  char *text = fftw_export_wisdom_to_string();
  wisdom_status status = WISDOM_FAILED;
  if (temp != nullptr && text != nullptr) {
    std::memcpy(temp, target, len);
    std::memcpy(temp + len, suffix, sizeof(suffix));
    int fd = mkstemp(temp);
    if (fd >= 0) {
      /* The mode a new file would have had, or the old file's mode. */
      mode_t mask = umask(0);
      umask(mask);
      mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
      int ok = fchmod(fd, mode) == 0;
      ok = write_all(fd, text, std::strlen(text)) && ok;
      ok = fsync(fd) == 0 && ok;
      ok = close(fd) == 0 && ok;
      if (ok && rename(temp, target) == 0) status = WISDOM_OK;
      else unlink(temp);
    }
  }
  std::free(text);
  std::free(temp);
  std::free(real);
  return status;
}

static void wisdom_file(int argc, const char *usage,
                        wisdom_status (*transfer)(const char *),
                        const char *failure, const char *not_regular)
{
  char *native = wisdom_filename(argc, usage);
  morv::interrupt_hold hold;
  hold.active = 0;
  morv::hold_interrupts(&hold);
  wisdom_status status = transfer(native);
  p_free(native);
  morv::release_interrupts(&hold);
  if (status == WISDOM_NOT_REGULAR) y_error(not_regular);
  if (status == WISDOM_TOO_LARGE) y_error("failed to import wisdom: file too large");
  if (status != WISDOM_OK) y_error(failure);
  ypush_nil();
}

void morv_fftw3_import_wisdom(int argc)
{
  wisdom_file(argc, "morv_import_wisdom takes a single scalar string argument",
              &read_and_import, "failed to import wisdom from file",
              "failed to import wisdom: not a regular file");
}

void morv_fftw3_export_wisdom(int argc)
{
  wisdom_file(argc, "morv_export_wisdom takes a single scalar string argument",
              &export_and_write, "failed to export wisdom to file",
              "failed to export wisdom to file");
}

void morv_fftw3_indgen(int argc)
{
  if (argc != 1 && argc != 2) y_error("morv_indgen takes one or two argument");
  /* The flag is nil or a real or integer scalar, read as a truth value;
     the length a scalar integer (ygets_l refuses anything else). */
  int real = 0;
  if (argc == 2) {
    int t = yarg_typeid(0);
    if (t != Y_VOID && (t < Y_CHAR || t > Y_DOUBLE || yarg_rank(0) != 0)) {
      y_error("morv_indgen flag must be a real or integer scalar");
    }
    real = yarg_true(0) ? 1 : 0;
  }
  long n = ygets_l(argc - 1);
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
