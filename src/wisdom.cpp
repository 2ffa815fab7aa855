/*
 * wisdom.cpp --
 *
 * Wisdom files for both libraries.  FFTW's own file functions would read
 * a device or a FIFO forever and write a file in place, so the package
 * handles the files itself and gives FFTW only text:
 *   - import reads a regular file of at most max_wisdom_bytes whole into
 *     memory, closes it, checks the text, and imports from that text (the
 *     system's wisdom file too, which fftw_import_system_wisdom would
 *     read with FFTW's own file reader);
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
 *
 * FFTW's import cannot be stopped half-way, and entries that collide in
 * its hash table make it quadratic (100000 of them, 9.5 MB, took 42 s).
 * The check therefore also replays FFTW's table, counting the steps FFTW
 * will take through it, and refuses a text whose steps pass a budget
 * linear in the number of entries (wisdom.h): whatever the file holds,
 * FFTW's part then takes a time linear in its size, and the check, which
 * polls for an interrupt, stops early.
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
#include "messages.h"
#include "wisdom.h"

namespace morv {

const char *wisdom_message(wisdom_status status, int importing)
{
  if (importing) {
    if (status == WISDOM_NOT_REGULAR) {
      return message(M_WISDOM_NOT_REGULAR);
    }
    if (status == WISDOM_TOO_LARGE) return message(M_WISDOM_TOO_LARGE);
    if (status == WISDOM_CROWDED) return message(M_WISDOM_CROWDED);
    return message(M_WISDOM_IMPORT_FILE);
  }
  if (status == WISDOM_LINK_LOOP) {
    return message(M_WISDOM_LINK_LOOP);
  }
  return message(M_WISDOM_EXPORT_FILE);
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

/* ---- FFTW's table of wisdom, replayed ----

   FFTW keeps wisdom in an open-addressing table of prime size (kernel/
   planner.c): an entry's walk starts at its first signature word modulo
   the size and steps by one plus its second word modulo the size less
   one.  A lookup walks until a slot never used, and an insertion walks
   the same way again to drop the entries that the new one subsumes, so
   every entry whose walk runs along the same slots lengthens every
   later walk: n entries sharing their first two words (or words chosen
   to meet at one size) cost n^2 steps, 6 s for 40000 of them.  The
   replay walks a table of its own exactly as FFTW walks its table,
   counting the steps, and gives up once they pass the budget; FFTW's
   table is then rebuilt from the store's own text before the import
   (import_checked), so that it is the very table replayed. */

enum slot_state : uint8_t { SLOT_EMPTY = 0, SLOT_USED = 1, SLOT_LIVE = 3 };

struct slot {
  uint32_t s[4];         /* the signature */
  uint32_t l, u, timelimit;
  uint8_t state;
  uint8_t infeasible;    /* a time-out entry (FFTW's INFEASIBLE_SLVNDX) */
};

struct replay {
  slot *slots;
  unsigned size, nelem;
  double steps;          /* slots visited or cleared, as FFTW would */
  long entries;          /* entries replayed, the store's included */
  long added;            /* entries that a lookup did not find */
};

unsigned first_divisor(unsigned n)
{
  if (n <= 1 || n % 2 == 0) return n <= 1 ? n : 2;
  for (unsigned i = 3; i*i <= n; i += 2) {
    if (n % i == 0) return i;
  }
  return n;
}

unsigned next_prime(unsigned n)
{
  while (!(n > 1 && first_divisor(n) == n)) ++n;
  return n;
}

inline unsigned addmod(unsigned a, unsigned b, unsigned p)
{
  unsigned c = a + b;
  return c >= p ? c - p : c;
}

inline unsigned minsz(unsigned nelem) { return 1U + nelem + nelem/8U; }

/* x <= y in FFTW's order of flags */
inline int leq(uint32_t x, uint32_t y) { return (x & y) == x; }

/* Entry A subsumes B: it answers every request that B answers. */
int subsumes(const slot *a, const slot *b)
{
  if (!a->infeasible) return leq(a->u, b->u) && leq(b->l, a->l);
  return leq(a->l, b->l) && a->timelimit <= b->timelimit;
}

int same_signature(const slot *a, const slot *b)
{
  return a->s[0] == b->s[0] && a->s[1] == b->s[1] &&
         a->s[2] == b->s[2] && a->s[3] == b->s[3];
}

void fill(replay *r, slot *to, const slot *e)
{
  *to = *e;
  to->state = SLOT_LIVE;
  ++r->nelem;
}

/* FFTW's hinsert0: the first slot not live on E's walk. */
void insert_new(replay *r, const slot *e)
{
  unsigned h = e->s[0] % r->size, d = 1U + e->s[1] % (r->size - 1U);
  for (unsigned g = h; ; g = addmod(g, d, r->size)) {
    r->steps += 1;
    if (r->slots[g].state != SLOT_LIVE) {
      fill(r, r->slots + g, e);
      return;
    }
  }
}

/* FFTW's rehash: a new table of the next prime size from NSIZ, which
   takes the live entries again; 0 when out of memory. */
int rehash(replay *r, unsigned nsiz)
{
  nsiz = next_prime(nsiz);
  slot *nsol = static_cast<slot *>(std::calloc(nsiz, sizeof(slot)));
  if (nsol == nullptr) return 0;
  slot *osol = r->slots;
  unsigned osiz = r->size;
  r->slots = nsol;
  r->size = nsiz;
  r->nelem = 0;
  r->steps += static_cast<double>(nsiz) + osiz;
  for (unsigned h = 0; h < osiz; ++h) {
    if (osol[h].state == SLOT_LIVE) insert_new(r, osol + h);
  }
  std::free(osol);
  return 1;
}

/* A fresh table, as FFTW makes it when it starts or forgets. */
int replay_start(replay *r)
{
  *r = replay();
  return rehash(r, minsz(minsz(0)));
}

/* One entry of an import, as FFTW's imprt takes it: looked up, and when
   nothing subsumes it, inserted in place of the entries it subsumes or
   in a new slot; 0 when out of memory. */
int replay_entry(replay *r, const slot *e)
{
  unsigned size = r->size;
  unsigned h = e->s[0] % size, d = 1U + e->s[1] % (size - 1U);
  /* the lookup walks the whole run of used slots, whatever it finds */
  int known = 0;
  unsigned g = h;
  do {
    r->steps += 1;
    const slot *l = r->slots + g;
    if (l->state == SLOT_EMPTY) break;
    if (l->state == SLOT_LIVE && same_signature(l, e) && subsumes(l, e)) known = 1;
    g = addmod(g, d, size);
  } while (g != h);
  if (known) return 1;
  ++r->added;
  /* the lookup in FFTW's table of unblessed entries, empty at import */
  r->steps += 1;
  slot *first = nullptr;
  g = h;
  do {
    r->steps += 1;
    slot *l = r->slots + g;
    if (l->state == SLOT_EMPTY) break;
    if (l->state == SLOT_LIVE && same_signature(l, e) && subsumes(e, l)) {
      if (first == nullptr) first = l;
      l->state = SLOT_USED;
      --r->nelem;
    }
    g = addmod(g, d, size);
  } while (g != h);
  if (first != nullptr) {
    fill(r, first, e);
    return 1;
  }
  if (minsz(r->nelem) >= r->size && !rehash(r, minsz(minsz(r->nelem)))) return 0;
  insert_new(r, e);
  return 1;
}

enum verdict { V_OK, V_DAMAGED, V_CROWDED, V_INTERRUPTED };

/* Scans TEXT the way FFTW will scan it, refusing an entry that would
   fail one of FFTW's assertions, and replays its entries into R. */
verdict replay_text(replay *r, const char *text, wisdom_stop stop)
{
  const char *preamble = wisdom_preamble();
  if (preamble[0] == '\0') return V_DAMAGED;
  char header[sizeof("(") + 128 + sizeof(" #x%M #x%M #x%M #x%M\n")];
  std::snprintf(header, sizeof(header), "(%s #x%%M #x%%M #x%%M #x%%M\n",
                preamble);
  scanner sc = {text, EOF};
  unsigned sig[4];
  if (!sc_scan(&sc, header, sig, sig + 1, sig + 2, sig + 3)) return V_DAMAGED;
  /* FFTW copies its table first, to restore it should the import fail. */
  r->steps += r->size;
  for (;;) {
    if (sc_scan(&sc, ")")) break;
    char name[max_name + 1];
    unsigned reg_id, l, u, timelimit;
    if (!sc_scan(&sc, "(%*s %d #x%x #x%x #x%x #x%M #x%M #x%M #x%M)",
                 max_name, name, &reg_id, &l, &u, &timelimit,
                 sig, sig + 1, sig + 2, sig + 3)) {
      return V_DAMAGED;
    }
    /* FFTW refuses a time limit on anything but a time-out entry, and
       asserts that every field fits its bits. */
    int timeout = std::strcmp(name, "TIMEOUT") == 0 && reg_id == 0;
    if (!timeout && timelimit != 0) return V_DAMAGED;
    if ((l >> flags_bits) != 0 || (u >> flags_bits) != 0 ||
        (timelimit >> timelimit_bits) != 0) {
      return V_DAMAGED;
    }
    slot e = {{sig[0], sig[1], sig[2], sig[3]}, l, u, timelimit,
              SLOT_EMPTY, static_cast<uint8_t>(timeout)};
    if (!replay_entry(r, &e)) return V_DAMAGED;
    ++r->entries;
    if (r->steps > max_wisdom_base_steps +
                   max_wisdom_steps*static_cast<double>(r->entries)) {
      return V_CROWDED;
    }
    if ((r->entries & 1023) == 0 && stop != nullptr && stop()) return V_INTERRUPTED;
  }
  return V_OK;
}

/* Checks TEXT and imports it into FFTW's wisdom, which STORE holds now
   (FFTW's own export).  The store's entries are replayed first, then
   TEXT's.  When TEXT adds entries, FFTW's table is first rebuilt from
   STORE (the same entries, in the order replayed), so that FFTW walks
   the very table replayed; a text that adds nothing only looks entries
   up, and leaves the table, and the order of its export, as they were.
   A refused text leaves the wisdom untouched; a text FFTW refuses leaves
   it as rebuilt, the same wisdom. */
verdict import_checked(const char *store, const char *text, wisdom_stop stop)
{
  replay r;
  if (!replay_start(&r)) return V_DAMAGED;
  verdict v = replay_text(&r, store, stop);
  r.added = 0;
  if (v == V_OK) v = replay_text(&r, text, stop);
  std::free(r.slots);
  /* An entry takes 24 bytes in FFTW's hash table, which grows by a
     little more than a factor 1.27 and is copied while it grows, and the
     old table is kept until the import is complete. */
  if (v == V_OK && !morv::can_map(1e6 + 128.0*static_cast<double>(r.entries))) {
    v = V_DAMAGED;
  }
  if (v == V_OK && stop != nullptr && stop()) v = V_INTERRUPTED;
  if (v != V_OK) return v;
  if (r.added > 0) {
    /* FFTW reads its own export back whole. */
    fftw_forget_wisdom();
    fftw_import_wisdom_from_string(store);
  }
  return fftw_import_wisdom_from_string(text) ? V_OK : V_DAMAGED;
}

} /* namespace */

const char *wisdom_reason_message(wisdom_reason reason)
{
  switch (reason) {
  case REASON_NOT_WISDOM: return message(M_WISDOM_NOT_WISDOM);
  case REASON_PRECISION: return message(M_WISDOM_PRECISION);
  case REASON_VERSION: return message(M_WISDOM_VERSION);
  case REASON_BUILD:
    return message(M_WISDOM_BUILD);
  case REASON_CROWDED: return message(M_WISDOM_CROWDED);
  default: return message(M_WISDOM_DAMAGED);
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

wisdom_reason wisdom_import_text(const char *text, wisdom_stop stop)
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
  wisdom_reason why = REASON_NONE;
  if (!known) why = REASON_DAMAGED;
  else if (std::strcmp(precision, our_precision) != 0) why = REASON_PRECISION;
  else if (std::strcmp(version, our_version) != 0) why = REASON_VERSION;
  else if (std::strcmp(checksum, our_checksum) != 0) why = REASON_BUILD;
  else {
    verdict v = import_checked(ours, text, stop);
    why = v == V_OK ? REASON_NONE : v == V_CROWDED ? REASON_CROWDED :
          v == V_INTERRUPTED ? REASON_INTERRUPTED : REASON_DAMAGED;
  }
  std::free(ours);
  return why;
}

wisdom_status wisdom_import_file(const char *path, wisdom_stop stop)
{
  char *text = nullptr;
  wisdom_status status = wisdom_read_file(path, &text);
  if (status == WISDOM_OK) {
    char *store = fftw_export_wisdom_to_string();
    verdict v = store != nullptr ? import_checked(store, text, stop) : V_DAMAGED;
    std::free(store);
    status = v == V_OK ? WISDOM_OK : v == V_CROWDED ? WISDOM_CROWDED :
             v == V_INTERRUPTED ? WISDOM_INTERRUPTED : WISDOM_FAILED;
  }
  std::free(text);
  return status;
}

const char *wisdom_system_path()
{
  /* Set by the package's tests only, to reach a file of their own. */
  const char *test = std::getenv("MORV_TEST_SYSTEM_WISDOM");
  return test != nullptr && test[0] != '\0' ? test : "/etc/fftw/wisdom";
}

const char *wisdom_system_message(wisdom_status status)
{
  switch (status) {
  case WISDOM_NOT_REGULAR: return message(M_WISDOM_SYSTEM_NOT_REGULAR);
  case WISDOM_TOO_LARGE: return message(M_WISDOM_SYSTEM_TOO_LARGE);
  case WISDOM_CROWDED: return message(M_WISDOM_SYSTEM_CROWDED);
  default: return message(M_WISDOM_SYSTEM);
  }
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
