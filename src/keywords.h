/*
 * keywords.h --
 *
 * The arguments of the builtins as tables, one row per keyword: its
 * name, the values it takes, its default, where its value goes and the
 * message that refuses the others.  One reader, read_keywords, walks a
 * call's arguments through a builtin's table for both libraries.
 * Nothing here raises an interpreter error: the reader returns the
 * fault's message identifier (messages.h), which the plain builtins
 * raise at once and the MPI library first agrees on with the other
 * ranks.
 */

#ifndef MORV_KEYWORDS_H
#define MORV_KEYWORDS_H

#include <cstddef>
#include <yapi.h>

#include "common.h"
#include "messages.h"
#include "threads.h"

namespace morv {

/* The integer type identifiers, char to long. */
inline bool is_integer_type(int t)
{
  return t >= Y_CHAR && t <= Y_LONG;
}

enum keyword_kind {
  KEY_FLAG,     /* an integer scalar, stored as 0 or 1 (a long) */
  KEY_RANGE,    /* an integer scalar from low to high (a long) */
  KEY_SECONDS,  /* a duration: an integer or real scalar, finite, from 0
                   to a year, in seconds (a double; the default, -1,
                   means none) */
  KEY_LIST      /* anything else, read by the row's reader */
};

/* What the messages of the usual keywords say is expected (the
   interpreter keeps 140 characters of a message). */
constexpr const char *expect_along = "dimension numbers from 1 to the rank, none twice";
constexpr const char *expect_r2r = "kinds among dct1-dct4, dst1-dst4, dht";
constexpr const char *expect_r2r_one = "a kind among dct1-dct4, dst1-dst4, dht";
constexpr const char *expect_seconds = "seconds from 0 to a year, or nil";
constexpr const char *expect_flag = "an integer scalar";
constexpr const char *expect_nthreads = "an integer from 1 to the thread limit";

/* Row flags. */
enum {
  KEY_ONCE = 1,         /* a second occurrence is an unknown keyword */
  KEY_NIL_KEEPS = 2,    /* nil leaves the value as it stands; without
                           this flag, nil restores the default */
  KEY_NIL_COUNTS = 4,   /* a nil value counts as an occurrence for
                           KEY_ONCE */
  KEY_DEFAULT_HIGH = 8  /* KEY_RANGE: the default is the upper bound */
};

/* The reader of a KEY_LIST row: checks the value at stack position K,
   of type identifier T, and stores it in the builtin's SETTINGS; with T
   Y_VOID it stores the row's default.  Returns M_NONE or the fault. */
typedef int keyword_reader(int k, int t, void *settings);

struct keyword_rule {
  const char *name;      /* the keyword as a call writes it */
  keyword_kind kind;
  size_t at;             /* KEY_FLAG, KEY_RANGE, KEY_SECONDS: where the
                            value goes in the settings (offsetof) */
  long low, high;        /* KEY_RANGE: the values accepted */
  int (*high_of)();      /* KEY_RANGE: the upper bound when it is known
                            only at run time (else null) */
  long def;              /* KEY_FLAG, KEY_RANGE: the default */
  keyword_reader *read;  /* KEY_LIST */
  int flags;
  int fault;             /* refuses a bad value */
  const char *expect;    /* what the message says is expected (null: the
                            message is fixed; "": it says so itself) */
};

constexpr keyword_rule flag_key(const char *name, size_t at, int fault,
                                int flags = 0, const char *expect = nullptr)
{
  return {name, KEY_FLAG, at, 0, 1, nullptr, 0, nullptr, flags, fault, expect};
}

constexpr keyword_rule range_key(const char *name, size_t at, long low,
                                 long high, long def, int fault, int flags = 0,
                                 const char *expect = nullptr)
{
  return {name, KEY_RANGE, at, low, high, nullptr, def, nullptr, flags, fault,
          expect};
}

constexpr keyword_rule bounded_key(const char *name, size_t at, long low,
                                   int (*high)(), long def, int fault,
                                   int flags = 0, const char *expect = nullptr)
{
  return {name, KEY_RANGE, at, low, 0, high, def, nullptr, flags, fault, expect};
}

constexpr keyword_rule seconds_key(const char *name, size_t at, int fault,
                                   int flags = 0, const char *expect = nullptr)
{
  return {name, KEY_SECONDS, at, 0, 0, nullptr, -1, nullptr, flags, fault,
          expect};
}

constexpr keyword_rule list_key(const char *name, keyword_reader *read,
                                int fault, int flags = 0,
                                const char *expect = nullptr)
{
  return {name, KEY_LIST, 0, 0, 0, nullptr, 0, read, flags, fault, expect};
}

/* NTHREADS, in every builtin that takes it: 1 to threads_limit(), 1 by
   default; nil leaves it as it stands. */
constexpr keyword_rule nthreads_key(size_t at, const char *expect = nullptr)
{
  return bounded_key("nthreads", at, 1, &threads_limit, 1, M_BAD_NTHREADS,
                     KEY_NIL_KEEPS, expect);
}

/* Table flags. */
enum {
  TABLE_NIL_UNKNOWN = 1, /* an unknown keyword whose value is nil is
                            passed over */
  TABLE_EXTRA_FIRST = 2  /* a positional argument beyond the most taken
                            is refused at once, before the keywords after
                            it (else once all are read) */
};

/* The arguments of one builtin: its keywords, and how many positional
   arguments it takes among them, anywhere.  A builtin that takes none
   refuses a positional argument with M_KEYWORDS. */
struct keyword_table {
  const keyword_rule *rules;
  int count;
  int min_positional, max_positional;
  int positional_fault;  /* another number of positional arguments */
  int unknown_fault;     /* a keyword of no row (M_UNKNOWN_KEYWORD) */
  int flags;
};

/* The largest number of rows of a table. */
constexpr int max_keywords = 16;

/* The table of the rows RULES. */
template <size_t N>
constexpr keyword_table make_table(const keyword_rule (&rules)[N],
                                   int min_positional, int max_positional,
                                   int positional_fault, int unknown_fault,
                                   int flags = 0)
{
  static_assert(N <= max_keywords, "a keyword table of too many rows");
  return {rules, static_cast<int>(N), min_positional, max_positional,
          positional_fault, unknown_fault, flags};
}

/* Reads the ARGC arguments of a call through TABLE, from the first to
   the last: stores every row's default in SETTINGS, then each
   keyword's value; the last value of a keyword given twice wins.  The
   stack positions of the positional arguments go to POSITIONS (room for
   max_positional), their count to *NPOS (may be null); a lone nil
   positional argument counts as none, since f() passes one.  Returns
   M_NONE, or the first fault met. */
/* Where read_keywords met a bad value: the row of the table and the
   value's stack position (ROW -1 for a fault of no value). */
struct keyword_fault {
  int row;
  int k;
};

int read_keywords(const keyword_table *table, int argc, void *settings,
                  int *positions, int *npos, keyword_fault *bad = nullptr);

/* Raises FAULT, the result of read_keywords with BAD: for a bad value of
   a row that says what it expects, the message goes on with what was
   expected and what was given ("bad value for CENTER keyword: expecting
   0, 1, 2 or 3, got 5"). */
[[noreturn]] void raise_keyword_fault(const keyword_table *table, int fault,
                                      const keyword_fault *bad);

/* What the row of TABLE (null: none) whose fault is FAULT says it
   expects; null when no row does, or when its message is fixed. */
const char *keyword_expectation(const keyword_table *table, int fault);

/* What the argument at stack position K is, in a few words for a
   message: the value of a scalar number or string, else its type (and
   element count); into BUF of N characters. */
void describe_argument(int k, char *buf, size_t n);

/* Whether the keyword of global symbol index KEY is NAME. */
bool keyword_is(long key, const char *name);

/* The position of NAME among the N NAMES, -1 when it is none of them:
   how operators recognise their members. */
int name_row(const char *name, const char *const *names, int n);

/* A dimension list at stack position K, of type identifier T: an
   integer vector, rank first, every length at least 1; null when it is
   not one.  The list stays on the stack. */
const long *read_dimlist(int k, int t);

/* An ALONG value at stack position K, of type identifier T: one
   dimension number or a list of them, each at least 1 and at most the
   largest rank, none twice; stored in ALONG as a count followed by the
   numbers, rising, and in GIVEN as given.  Returns M_NONE, or the fault;
   M_ALONG_ABOVE_RANK, storing nothing, when a number is above the
   largest rank. */
int read_along(int k, int t, long *along, long *given);

} /* namespace morv */

#endif /* MORV_KEYWORDS_H */
