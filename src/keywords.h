/*
 * keywords.h --
 *
 * The keywords of the operator builtins as tables of rules, one row per
 * keyword: its symbol, the values it takes, the message that refuses the
 * others.  morv_new and morv_mpi_new read their keywords through them.
 * Nothing here raises an interpreter error: a reader says whether a
 * value passes, and the caller raises the row's message (the MPI library
 * first agrees on it with the other ranks).
 */

#ifndef MORV_KEYWORDS_H
#define MORV_KEYWORDS_H

#include <yapi.h>

namespace morv {

/* The integer type identifiers, char to long. */
inline bool is_integer_type(int t)
{
  return t >= Y_CHAR && t <= Y_LONG;
}

enum keyword_kind {
  KEY_FLAG,    /* an integer scalar, stored as 0 or 1 */
  KEY_RANGE,   /* an integer scalar from low to high */
  KEY_LIST     /* an integer list, read by the builtin's own reader */
};

struct keyword_rule {
  long *index;            /* the keyword's global symbol index */
  keyword_kind kind;
  long low, high;         /* KEY_RANGE: the values accepted */
  long (*high_of)();      /* KEY_RANGE: the upper bound, when it is known
                             only at run time (else null) */
  int once;               /* a second occurrence is an unknown keyword */
  const char *message;    /* refuses a bad value */
};

/* The row of the keyword of symbol index KEY among the N RULES, -1 when
   none. */
int keyword_row(const keyword_rule *rules, int n, long key);

/* 1 when the value at stack position K, of type identifier T, passes
   RULE (a KEY_FLAG or KEY_RANGE row), its value then in *VALUE; else 0.
   Nil never reaches here: it counts as absent. */
int keyword_scalar(const keyword_rule *rule, int k, int t, long *value);

/* 1 when the value at stack position K, of type identifier T, is a
   duration: an integer or real scalar, finite, at least 0 (seconds), then
   in *SECONDS; else 0. */
int keyword_seconds(int k, int t, double *seconds);

} /* namespace morv */

#endif /* MORV_KEYWORDS_H */
