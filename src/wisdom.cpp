/*
 * wisdom.cpp --
 *
 * Wisdom files for both libraries.  FFTW's own file functions would read
 * a device or a FIFO forever and write a file in place, so the package
 * handles the files itself and gives FFTW only text:
 *   - import reads a regular file of at most max_wisdom_bytes whole into
 *     memory, closes it, checks the text, and imports from that text;
 *   - export writes FFTW's text to a new file in the target's directory,
 *     checks every write, the flush to disk and the close, then renames
 *     it over the target, so that a failed export leaves any old file
 *     whole (a character device such as /dev/null is written directly,
 *     every write checked).
 *
 * FFTW's wisdom reader stores the three flag fields of an entry in bit
 * fields of 20, 20 and 9 bits and then asserts that nothing was lost: a
 * wider value, which its scanner reads without complaint, aborts the
 * process.  So the text is first scanned here the way FFTW will scan it
 * (the same scanner and formats as FFTW 3.3.10's kernel/scan.c and
 * planner.c), and refused when an entry would fail one of those
 * assertions.  Nothing else in the reader can abort: names are read into
 * a bounded buffer, numbers wrap, an entry naming an unknown solver or a
 * foreign configuration is refused, and a refused import restores the
 * hash table as it was.  FFTW's allocator aborts too, so the memory the
 * imported entries may take is mapped and given back first.
 */

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fftw3.h>

#include "memory.h"
#include "wisdom.h"

namespace morv {

const char *wisdom_message(wisdom_status status, int importing)
{
  if (importing) {
    if (status == WISDOM_NOT_REGULAR) {
      return "failed to import wisdom: not a regular file";
    }
    if (status == WISDOM_TOO_LARGE) return "failed to import wisdom: file too large";
    return "failed to import wisdom from file";
  }
  if (status == WISDOM_LINK_LOOP) {
    return "failed to export wisdom to file: too many levels of symbolic links";
  }
  return "failed to export wisdom to file";
}

wisdom_status wisdom_read_file(const char *path, char **text)
{
  *text = nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return WISDOM_FAILED;
  struct stat st;
  wisdom_status status = WISDOM_OK;
  if (fstat(fd, &st) != 0) status = WISDOM_FAILED;
  else if (!S_ISREG(st.st_mode)) status = WISDOM_NOT_REGULAR;
  else if (st.st_size > max_wisdom_bytes) status = WISDOM_TOO_LARGE;
  char *buf = nullptr;
  size_t size = 0;
  if (status == WISDOM_OK) {
    /* The size known now bounds the read, should the file grow. */
    size_t cap = static_cast<size_t>(st.st_size);
    buf = static_cast<char *>(std::malloc(cap + 1));
    if (buf == nullptr) status = WISDOM_FAILED;
    while (status == WISDOM_OK && size < cap) {
      ssize_t n = read(fd, buf + size, cap - size);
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
    buf[size] = '\0';
    if (std::memchr(buf, '\0', size) != nullptr) status = WISDOM_FAILED;
  }
  if (status == WISDOM_OK) *text = buf;
  else std::free(buf);
  return status;
}

/* ---- FFTW's scanner, as in kernel/scan.c (without ctype) ---- */

namespace {

struct scanner {
  const char *s;
  int ungotc;
};

inline int sc_isspace(int x) { return x >= 0 && x <= ' '; }
inline int sc_isdigit(int x) { return x >= '0' && x <= '9'; }
inline int sc_isupper(int x) { return x >= 'A' && x <= 'Z'; }
inline int sc_islower(int x) { return x >= 'a' && x <= 'z'; }

/* FFTW's string reader returns the plain char, sign and all: on a
   platform where char is signed, the byte 0xff reads as EOF. */
int sc_getchr(scanner *sc)
{
  if (sc->ungotc != EOF) {
    int c = sc->ungotc;
    sc->ungotc = EOF;
    return c;
  }
  if (!*sc->s) return EOF;
  return *sc->s++;
}

void sc_ungetchr(scanner *sc, int c)
{
  sc->ungotc = c;
}

void sc_eat_blanks(scanner *sc)
{
  int ch;
  while (ch = sc_getchr(sc), sc_isspace(ch)) {
  }
  sc_ungetchr(sc, ch);
}

void sc_gets(scanner *sc, char *s, int maxlen)
{
  char *s0 = s;
  int ch;
  while ((ch = sc_getchr(sc)) != EOF && !sc_isspace(ch) && ch != ')' &&
         ch != '(' && s < s0 + maxlen) {
    *s++ = static_cast<char>(ch & 0xFF);
  }
  *s = 0;
  sc_ungetchr(sc, ch);
}

/* FFTW accumulates in a long, letters counting as digits whatever the
   base, and lets it wrap; the same in unsigned arithmetic gives the same
   bits without the undefined overflow. */
unsigned long sc_getlong(scanner *sc, int base, int *ret)
{
  int ch, count;
  unsigned long x = 0, sign = 1;
  ch = sc_getchr(sc);
  if (ch == '-' || ch == '+') {
    sign = ch == '-' ? static_cast<unsigned long>(-1L) : 1UL;
    ch = sc_getchr(sc);
  }
  for (count = 0; ; ++count) {
    if (sc_isdigit(ch)) ch -= '0';
    else if (sc_isupper(ch)) ch -= 'A' - 10;
    else if (sc_islower(ch)) ch -= 'a' - 10;
    else break;
    x = x*static_cast<unsigned long>(base) + static_cast<unsigned long>(ch);
    ch = sc_getchr(sc);
  }
  x *= sign;
  sc_ungetchr(sc, ch);
  *ret = count > 0;
  return x;
}

/* FFTW's vscan for the formats its wisdom reader uses: %d and %x store
   the low 32 bits (as FFTW's cast to int does), %M the low 32 bits, %*s
   a bounded name. */
int sc_vscan(scanner *sc, const char *format, va_list ap)
{
  const char *s = format;
  char c;
  int ch = 0;
  int fmt_len;
  while ((c = *s++)) {
    fmt_len = 0;
    switch (c) {
    case '%':
    getformat:
      switch ((c = *s++)) {
      case 's': {
        char *x = va_arg(ap, char *);
        sc_gets(sc, x, fmt_len);
        break;
      }
      case 'd':
      case 'x': {
        unsigned *x = va_arg(ap, unsigned *);
        *x = static_cast<unsigned>(sc_getlong(sc, c == 'd' ? 10 : 16, &ch) &
                                   0xFFFFFFFFUL);
        if (!ch) return 0;
        break;
      }
      case 'M': {
        unsigned *x = va_arg(ap, unsigned *);
        *x = static_cast<unsigned>(sc_getlong(sc, 16, &ch) & 0xFFFFFFFFUL);
        if (!ch) return 0;
        break;
      }
      case '*': {
        if ((fmt_len = va_arg(ap, int)) <= 0) return 0;
        goto getformat;
      }
      default:
        return 0;
      }
      break;
    default:
      if (sc_isspace(c) || c == '(' || c == ')') sc_eat_blanks(sc);
      if (!sc_isspace(c) && (ch = sc_getchr(sc)) != c) {
        sc_ungetchr(sc, ch);
        return 0;
      }
      break;
    }
  }
  return 1;
}

int sc_scan(scanner *sc, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  int ret = sc_vscan(sc, format, ap);
  va_end(ap);
  return ret;
}

/* The first line FFTW writes and expects, "(fftw-3.3.10 fftw_wisdom",
   without the parenthesis, taken from FFTW's own export; empty when it
   cannot be had. */
const char *wisdom_preamble()
{
  static char preamble[128];
  if (preamble[0] == '\0') {
    char *text = fftw_export_wisdom_to_string();
    if (text == nullptr) return preamble;
    const char *end = text[0] == '(' ? std::strstr(text, " #x") : nullptr;
    size_t n = end != nullptr ? static_cast<size_t>(end - text) - 1 : 0;
    if (n > 0 && n < sizeof(preamble)) {
      std::memcpy(preamble, text + 1, n);
      preamble[n] = '\0';
    }
    std::free(text);
  }
  return preamble;
}

/* Bit widths of the flag fields FFTW stores an entry's flags in
   (kernel/ifftw.h), and its bound on solver names. */
constexpr unsigned flags_bits = 20, timelimit_bits = 9;
constexpr int max_name = 64;

} /* namespace */

int wisdom_text_safe(const char *text)
{
  const char *preamble = wisdom_preamble();
  if (preamble[0] == '\0') return 0;
  char header[sizeof("(") + 128 + sizeof(" #x%M #x%M #x%M #x%M\n")];
  std::snprintf(header, sizeof(header), "(%s #x%%M #x%%M #x%%M #x%%M\n",
                preamble);
  scanner sc = {text, EOF};
  unsigned sig[4];
  if (!sc_scan(&sc, header, sig, sig + 1, sig + 2, sig + 3)) return 0;
  double entries = 0;
  for (;;) {
    if (sc_scan(&sc, ")")) break;
    char name[max_name + 1];
    unsigned reg_id, l, u, timelimit;
    if (!sc_scan(&sc, "(%*s %d #x%x #x%x #x%x #x%M #x%M #x%M #x%M)",
                 max_name, name, &reg_id, &l, &u, &timelimit,
                 sig, sig + 1, sig + 2, sig + 3)) {
      return 0;
    }
    /* FFTW refuses a time limit on anything but a time-out entry, and
       asserts that every field fits its bits. */
    int timeout = std::strcmp(name, "TIMEOUT") == 0 && reg_id == 0;
    if (!timeout && timelimit != 0) return 0;
    if ((l >> flags_bits) != 0 || (u >> flags_bits) != 0 ||
        (timelimit >> timelimit_bits) != 0) {
      return 0;
    }
    entries += 1;
  }
  /* An entry takes 24 bytes in FFTW's hash table, which grows by a
     little more than a factor 1.27 and is copied while it grows, and the
     old table is kept until the import is complete. */
  return morv::can_map(1e6 + 128*entries);
}

const char *wisdom_reason_message(wisdom_reason reason)
{
  switch (reason) {
  case REASON_NOT_WISDOM: return "failed to import wisdom: not a wisdom text";
  case REASON_PRECISION: return "failed to import wisdom: wisdom of another precision";
  case REASON_VERSION: return "failed to import wisdom: wisdom of another FFTW version";
  case REASON_BUILD:
    return "failed to import wisdom: wisdom of another build of FFTW "
           "(with or without threads)";
  default: return "failed to import wisdom: damaged wisdom text";
  }
}

namespace {

/* The first word after "(" (the version, "fftw-3.3.10"), the second
   (the precision's name, "fftw_wisdom") and the four words of the
   configuration's checksum, of the first line of TEXT; 0 when the line
   does not have them. */
int wisdom_header(const char *text, char *version, char *precision,
                  char *checksum, size_t size)
{
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  if (*text != '(') return 0;
  ++text;
  char *fields[3] = {version, precision, checksum};
  for (int f = 0; f < 3; ++f) {
    while (*text == ' ') ++text;
    size_t n = 0;
    /* The checksum runs to the end of the line, the others to a blank. */
    while (text[n] != '\0' && text[n] != '\n' && (f == 2 || text[n] != ' ')) ++n;
    if (n == 0 || n >= size) return 0;
    std::memcpy(fields[f], text, n);
    fields[f][n] = '\0';
    text += n;
  }
  return 1;
}

}  // namespace

wisdom_reason wisdom_import_text(const char *text)
{
  const size_t size = 128;
  char version[size], precision[size], checksum[size];
  char our_version[size], our_precision[size], our_checksum[size];
  if (std::strncmp(text + std::strspn(text, " \t\r\n"), "(fftw-", 6) != 0 ||
      !wisdom_header(text, version, precision, checksum, size)) {
    return REASON_NOT_WISDOM;
  }
  char *ours = fftw_export_wisdom_to_string();
  int known = ours != nullptr &&
    wisdom_header(ours, our_version, our_precision, our_checksum, size);
  std::free(ours);
  if (!known) return REASON_DAMAGED;
  if (std::strcmp(precision, our_precision) != 0) return REASON_PRECISION;
  if (std::strcmp(version, our_version) != 0) return REASON_VERSION;
  if (std::strcmp(checksum, our_checksum) != 0) return REASON_BUILD;
  if (!wisdom_text_safe(text) || !fftw_import_wisdom_from_string(text)) {
    return REASON_DAMAGED;
  }
  return REASON_NONE;
}

wisdom_status wisdom_import_file(const char *path)
{
  char *text = nullptr;
  wisdom_status status = wisdom_read_file(path, &text);
  if (status == WISDOM_OK &&
      (!wisdom_text_safe(text) || !fftw_import_wisdom_from_string(text))) {
    status = WISDOM_FAILED;
  }
  std::free(text);
  return status;
}

/* ---- export ---- */

namespace {

/* Writes all of TEXT to FD: 1 on success. */
int write_all(int fd, const char *text, size_t size)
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

wisdom_status write_device(const char *path)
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

/* The length of PATH's directory part, its last slash included (0 for a
   name in the current directory). */
size_t dir_length(const char *path)
{
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
}

/* Follows PATH through symbolic links to the name they lead to, which
   need not exist: a relative link is read from its own directory.  On
   success *TARGET (std::malloc) is that name. */
wisdom_status resolve_links(const char *path, char **target)
{
  /* As many links as the system follows itself (Linux's 40). */
  static const int max_links = 40;
  *target = nullptr;
  char *name = strdup(path);
  if (name == nullptr) return WISDOM_FAILED;
  char link[PATH_MAX];
  for (int hops = 0; ; ++hops) {
    struct stat st;
    if (lstat(name, &st) != 0) {
      if (errno == ELOOP) {
        std::free(name);
        return WISDOM_LINK_LOOP;
      }
      break;  /* a new name, or one that the export fails to write */
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == max_links) {
      std::free(name);
      return WISDOM_LINK_LOOP;
    }
    ssize_t n = readlink(name, link, sizeof(link));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(link)) {
      std::free(name);
      return WISDOM_FAILED;
    }
    size_t dir = link[0] == '/' ? 0 : dir_length(name);
    char *next = static_cast<char *>(std::malloc(dir + static_cast<size_t>(n) + 1));
    if (next == nullptr) {
      std::free(name);
      return WISDOM_FAILED;
    }
    std::memcpy(next, name, dir);
    std::memcpy(next + dir, link, static_cast<size_t>(n));
    next[dir + static_cast<size_t>(n)] = '\0';
    std::free(name);
    name = next;
  }
  *target = name;
  return WISDOM_OK;
}

/* Replaces the file TARGET, which is not a link, by FFTW's wisdom;
   EXISTS and ST tell what it is now. */
wisdom_status replace_file(const char *target, int exists,
                           const struct stat *st)
{
  size_t len = std::strlen(target);
  if (len == 0 || target[len - 1] == '/') return WISDOM_FAILED;
  /* A file that could not be written in place is not replaced either. */
  if (exists && access(target, W_OK) != 0) return WISDOM_FAILED;
  /* The new file is made beside the target, under a short name of its
     own, whatever the length of the target's. */
  static const char temp_name[] = ".morv-wisdom-XXXXXX";
  size_t dir = dir_length(target);
  char *temp = static_cast<char *>(std::malloc(dir + sizeof(temp_name)));
  char *text = fftw_export_wisdom_to_string();
  wisdom_status status = WISDOM_FAILED;
  if (temp != nullptr && text != nullptr) {
    std::memcpy(temp, target, dir);
    std::memcpy(temp + dir, temp_name, sizeof(temp_name));
    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd >= 0) {
      /* The mode a new file would have had, or the old file's mode. */
      mode_t mask = umask(0);
      umask(mask);
      mode_t mode = exists ? (st->st_mode & 07777) : (0666 & ~mask);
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
  return status;
}

} /* namespace */

wisdom_status wisdom_export_file(const char *path)
{
  /* Through symbolic links, the file they name is replaced, in its own
     directory; a dangling link makes that file. */
  char *target = nullptr;
  wisdom_status status = resolve_links(path, &target);
  if (status != WISDOM_OK) return status;
  /* A regular file, or a name not yet taken, is replaced.  A character
     device (/dev/null, a terminal) is written directly; anything else
     (a directory, a FIFO that may never be read, a disk) is refused. */
  struct stat st;
  int exists = stat(target, &st) == 0;
  if (!exists && errno == ELOOP) status = WISDOM_LINK_LOOP;
  else if (exists && S_ISCHR(st.st_mode)) status = write_device(target);
  else if (exists && !S_ISREG(st.st_mode)) status = WISDOM_NOT_REGULAR;
  else status = replace_file(target, exists, &st);
  std::free(target);
  return status;
}

} /* namespace morv */
