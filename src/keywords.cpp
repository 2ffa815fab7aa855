/*
 * keywords.cpp --
 *
 * The reader of the keyword tables (keywords.h) and the readers of the
 * list values that several builtins share.
 */

#include "keywords.h"

#include <cmath>
#include <cstring>

namespace morv {

namespace {

long *long_at(void *settings, size_t at)
{
  return reinterpret_cast<long *>(static_cast<char *>(settings) + at);
}

double *double_at(void *settings, size_t at)
{
  return reinterpret_cast<double *>(static_cast<char *>(settings) + at);
}

long high_bound(const keyword_rule *rule)
{
  return rule->high_of != nullptr ? rule->high_of() : rule->high;
}

void store_default(const keyword_rule *rule, void *settings)
{
  switch (rule->kind) {
  case KEY_FLAG:
  case KEY_RANGE:
    *long_at(settings, rule->at) =
      (rule->flags & KEY_DEFAULT_HIGH) != 0 ? high_bound(rule) : rule->def;
    break;
  case KEY_SECONDS:
    *double_at(settings, rule->at) = -1.0;
    break;
  case KEY_LIST:
    rule->read(-1, Y_VOID, settings);
    break;
  }
}

/* The value at stack position K, of type identifier T, through RULE;
   nil never reaches here. */
int read_value(const keyword_rule *rule, int k, int t, void *settings)
{
  if (rule->kind == KEY_LIST) return rule->read(k, t, settings);
  if (rule->kind == KEY_SECONDS) {
    if ((!is_integer_type(t) && t != Y_FLOAT && t != Y_DOUBLE) ||
        yarg_rank(k) != 0) {
      return rule->fault;
    }
    double v = ygets_d(k);
    /* Quiet comparisons: an ordered one on NaN would raise the invalid
       exception, which the interpreter traps.  A year is far more than
       any planning. */
    if (!(std::isgreaterequal(v, 0.0) && std::islessequal(v, 3.2e7))) {
      return rule->fault;
    }
    *double_at(settings, rule->at) = v;
    return M_NONE;
  }
  /* Compared as the long the interpreter gives, so that no value outside
     the range reaches it by a narrowing. */
  if (!is_integer_type(t) || yarg_rank(k) != 0) return rule->fault;
  long v = ygets_l(k);
  if (rule->kind == KEY_FLAG) {
    v = v != 0;
  } else if (v < rule->low || v > high_bound(rule)) {
    return rule->fault;
  }
  *long_at(settings, rule->at) = v;
  return M_NONE;
}

}  // namespace

bool keyword_is(long key, const char *name)
{
  const char *s = key >= 0 ? yfind_name(key) : nullptr;
  return s != nullptr && std::strcmp(s, name) == 0;
}

int name_row(const char *name, const char *const *names, int n)
{
  for (int i = 0; i < n; ++i) {
    if (std::strcmp(name, names[i]) == 0) return i;
  }
  return -1;
}

int read_keywords(const keyword_table *table, int argc, void *settings,
                  int *positions, int *npos)
{
  for (int i = 0; i < table->count; ++i) store_default(&table->rules[i], settings);
  int count = 0;
  if (npos != nullptr) *npos = 0;
  if (table->max_positional == 0 && (argc & 1) != 0) {
    return (argc == 1 && yarg_nil(0)) ? M_NONE : M_KEYWORDS;
  }
  bool seen[max_keywords] = {};
  for (int k = argc - 1; k >= 0; --k) {
    long key = yarg_key(k);
    if (key < 0) {
      if (table->max_positional == 0) return M_KEYWORDS;
      if (count < table->max_positional) positions[count] = k;
      ++count;
      if (count > table->max_positional && (table->flags & TABLE_EXTRA_FIRST)) {
        return table->positional_fault;
      }
      continue;
    }
    /* The keyword's value is the argument below it. */
    int t = yarg_typeid(--k);
    const char *name = yfind_name(key);
    int row = -1;
    for (int i = 0; i < table->count && row < 0; ++i) {
      if (name != nullptr && std::strcmp(name, table->rules[i].name) == 0) row = i;
    }
    if (row < 0) {
      if (t == Y_VOID && (table->flags & TABLE_NIL_UNKNOWN)) continue;
      return table->unknown_fault;
    }
    const keyword_rule *rule = &table->rules[row];
    if ((rule->flags & KEY_ONCE) && seen[row]) return table->unknown_fault;
    if (t != Y_VOID || (rule->flags & KEY_NIL_COUNTS)) seen[row] = true;
    if (t == Y_VOID) {
      if (!(rule->flags & KEY_NIL_KEEPS)) store_default(rule, settings);
      continue;
    }
    int fault = read_value(rule, k, t, settings);
    if (fault != M_NONE) return fault;
  }
  if (count == 1 && yarg_nil(positions[0])) count = 0;
  if (npos != nullptr) *npos = count;
  if (table->max_positional > 0 &&
      (count < table->min_positional || count > table->max_positional)) {
    return table->positional_fault;
  }
  return M_NONE;
}

const long *read_dimlist(int k, int t)
{
  if (!is_integer_type(t)) return nullptr;
  long ntot = 0;
  long vdims[MORV_DIMLIST_SIZE];
  const long *value = ygeta_l(k, &ntot, vdims);
  if (vdims[0] != 1 || value[0] < 0 || ntot != value[0] + 1) return nullptr;
  for (long i = 1; i < ntot; ++i) {
    if (value[i] < 1) return nullptr;
  }
  return value;
}

int read_along(int k, int t, long *along, long *given)
{
  if (!is_integer_type(t)) return M_BAD_ALONG;
  long count = 0;
  long vdims[MORV_DIMLIST_SIZE];
  const long *value = ygeta_l(k, &count, vdims);
  if (vdims[0] > 1 || count < 1) return M_BAD_ALONG;
  for (long i = 0; i < count; ++i) {
    if (value[i] < 1) return M_ALONG_BELOW_1;
  }
  for (long i = 0; i < count; ++i) {
    if (value[i] > MORV_MAX_RANK) return M_ALONG_ABOVE_RANK;
  }
  for (long i = 0; i < count && i < MORV_MAX_RANK; ++i) given[i] = value[i];
  /* Insertion sort; a repeated number meets its twin. */
  along[0] = 0;
  for (long i = 0; i < count; ++i) {
    long j = along[0];
    while (j > 0 && along[j] > value[i]) {
      along[j + 1] = along[j];
      --j;
    }
    if (j > 0 && along[j] == value[i]) return M_ALONG_REPEATED;
    along[j + 1] = value[i];
    ++along[0];
  }
  return M_NONE;
}

} /* namespace morv */
