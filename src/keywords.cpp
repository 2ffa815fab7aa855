/*
 * keywords.cpp --
 *
 * Readers of the keyword tables (keywords.h).
 */

#include "keywords.h"

#include <cmath>

namespace morv {

int keyword_row(const keyword_rule *rules, int n, long key)
{
  for (int i = 0; i < n; ++i) {
    if (*rules[i].index == key) return i;
  }
  return -1;
}

/* The value is compared as the long the interpreter gives, so that no
   value outside the range reaches it by a narrowing. */
int keyword_scalar(const keyword_rule *rule, int k, int t, long *value)
{
  if (!is_integer_type(t) || yarg_rank(k) != 0) return 0;
  long v = ygets_l(k);
  if (rule->kind == KEY_FLAG) {
    *value = (v != 0);
    return 1;
  }
  long high = rule->high_of != nullptr ? rule->high_of() : rule->high;
  if (v < rule->low || v > high) return 0;
  *value = v;
  return 1;
}

int keyword_seconds(int k, int t, double *seconds)
{
  if ((!is_integer_type(t) && t != Y_FLOAT && t != Y_DOUBLE) ||
      yarg_rank(k) != 0) {
    return 0;
  }
  double v = ygets_d(k);
  /* Quiet comparisons: an ordered one on NaN would raise the invalid
     exception, which the interpreter traps.  A year is far more than any
     planning. */
  if (!(std::isgreaterequal(v, 0.0) && std::islessequal(v, 3.2e7))) return 0;
  *seconds = v;
  return 1;
}

} /* namespace morv */
