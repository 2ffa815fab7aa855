/*
 * keywords.cpp --
 *
 * The reader of the keyword tables (keywords.h) and the readers of the
 * list values that several builtins share.
 */

#include "keywords.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace morv {

namespace {

// Turns a builtin's stacked arguments into a settings record, guided by a table of rules.
// read_keywords first writes the defaults with store_default, then walks the stack and hands each
// recognised non-nil value to read_value, which checks it and writes it at the rule's byte offset.
// A refusal travels back as a fault number with the row and stack position; raise_keyword_fault
// later builds the error text from them through describe_argument. The remaining functions match
// names and check dimension lists for callers.
long *long_at(void *settings, size_t at)
{
  return reinterpret_cast<long *>(static_cast<char *>(settings) + at);
}

// The cast is unchecked: the rule's kind alone decides between this and long_at, so a KEY_SECONDS
// row must give the offset of a double.
double *double_at(void *settings, size_t at)
{
  return reinterpret_cast<double *>(static_cast<char *>(settings) + at);
}

// A function bound is called at each use, so it follows the limit in force; the rule's own high (0
// from bounded_key) is then ignored.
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
    // -1 lies outside the accepted durations, so "no limit given" cannot be confused with a given
    // 0.
    break;
  case KEY_LIST:
    // Position -1 is no argument: Y_VOID tells the reader to store its default without looking at
    // the stack.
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
    // Any nonzero integer becomes 1, so a flag given as 5 or -1 is stored as 1 and never refused
    // for its value.
    v = v != 0;
  } else if (v < rule->low || v > high_bound(rule)) {
    return rule->fault;
  }
  *long_at(settings, rule->at) = v;
  return M_NONE;
}

}  // namespace

// A negative KEY marks a positional argument and matches no name.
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
                  int *positions, int *npos, keyword_fault *bad)
{
  // Row -1 stands until a value is refused, so faults about counts or unknown names carry no row.
  if (bad != nullptr) *bad = {-1, -1};
  for (int i = 0; i < table->count; ++i) store_default(&table->rules[i], settings);
  int count = 0;
  if (npos != nullptr) *npos = 0;
  // A keyword takes two stack slots, its name and its value, so an odd count proves a positional
  // argument is present. The one accepted case is f(), seen as a single nil.
  if (table->max_positional == 0 && (argc & 1) != 0) {
    return (argc == 1 && yarg_nil(0)) ? M_NONE : M_KEYWORDS;
  }
  bool seen[max_keywords] = {};
  // Position 0 is the last argument, so counting down reads the call from left to right and lets a
  // later value replace an earlier one.
  for (int k = argc - 1; k >= 0; --k) {
    long key = yarg_key(k);
    if (key < 0) {
      if (table->max_positional == 0) return M_KEYWORDS;
      // Extra positionals are counted but not stored, since POSITIONS has room for max_positional
      // only; the final count check refuses them.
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
    // Without KEY_NIL_COUNTS, a nil leaves no mark, so a KEY_ONCE keyword given as nil and then as
    // 3 is accepted; given as 3 and then 4 it is refused.
    if (t != Y_VOID || (rule->flags & KEY_NIL_COUNTS)) seen[row] = true;
    if (t == Y_VOID) {
      if (!(rule->flags & KEY_NIL_KEEPS)) store_default(rule, settings);
      continue;
    }
    int fault = read_value(rule, k, t, settings);
    if (fault != M_NONE) {
      if (bad != nullptr) *bad = {row, k};
      return fault;
    }
  }
  // Must precede the count check: a lone nil becomes 0 arguments and is then refused if the table
  // needs at least one.
  if (count == 1 && yarg_nil(positions[0])) count = 0;
  if (npos != nullptr) *npos = count;
  if (table->max_positional > 0 &&
      (count < table->min_positional || count > table->max_positional)) {
    return table->positional_fault;
  }
  return M_NONE;
}

void raise_keyword_fault(const keyword_table *table, int fault,
                         const keyword_fault *bad)
{
  const char *expect = (bad != nullptr && bad->row >= 0)
    ? table->rules[bad->row].expect : nullptr;
  // raise_message does not return, so past this line BAD is non-null and holds a valid row.
  if (expect == nullptr) raise_message(fault);
  const int max_message = 139;
  char given[64], msg[512];
  describe_argument(bad->k, given, sizeof given);
  /* The interpreter keeps 140 characters: a message too long for the
     expected values keeps what was given. */
  int len = std::snprintf(msg, sizeof msg, "%s: expecting %s, got %s",
                          message(fault), expect, given);
  // snprintf returns the full length even when it cuts the text, so this test also catches a
  // message longer than the buffer.
  if (expect[0] == 0 || len > max_message) {
    std::snprintf(msg, sizeof msg, "%s, got %s", message(fault), given);
  }
  y_error(msg);
  __builtin_unreachable();
}

// Rows may share a fault number; the first of them with a non-empty expectation answers for all.
const char *keyword_expectation(const keyword_table *table, int fault)
{
  for (int i = 0; table != nullptr && i < table->count; ++i) {
    const keyword_rule *r = &table->rules[i];
    if (r->fault == fault && r->expect != nullptr && r->expect[0] != 0) {
      return r->expect;
    }
  }
  return nullptr;
}

void describe_argument(int k, char *buf, size_t n)
{
  static const char *const names[] = {
    "char", "short", "int", "long", "float", "double", "complex", "string",
    "pointer", "struct instance", "range", "", "nil", "function", "builtin",
    "struct definition", "file", "object"};
  int t = yarg_typeid(k);
  const char *name = (t >= 0 && t <= Y_OPAQUE) ? names[t] : "value";
  // Types without plain array data are named and finished here, before ygeta_any is asked for
  // elements.
  if (t > Y_POINTER || t == Y_STRUCT) {
    std::snprintf(buf, n, "%s %s", (t == Y_OPAQUE) ? "an" : "a", name);
    return;
  }
  long count = 0;
  long dims[Y_DIMSIZE];
  int tt = 0;
  void *p = ygeta_any(k, &count, dims, &tt);
  if (dims[0] == 1 && count <= 8 && (t <= Y_DOUBLE || t == Y_STRING)) {
    /* A short list, written out: [1,1] or ["dct2","dcx"]. */
    const long *iv = t <= Y_LONG ? ygeta_l(k, nullptr, nullptr) : nullptr;
    const double *dv = (t == Y_FLOAT || t == Y_DOUBLE) ? ygeta_d(k, nullptr, nullptr)
                                                        : nullptr;
    size_t used = 0;
    // USED adds the untruncated lengths and may pass N; stopping then keeps n - used from
    // wrapping. With N 64, strings cut to 12 characters take 15 each: four reach 60, the fifth 75,
    // and the closing bracket is dropped.
    for (long i = 0; i < count && used < n; ++i) {
      const char *sep = i == 0 ? "[" : ",";
      int w;
      if (t == Y_STRING) {
        const char *q = static_cast<char **>(p)[i];
        w = std::snprintf(buf + used, n - used, "%s\"%.12s\"", sep,
                          q != nullptr ? q : "");
      } else if (t <= Y_LONG) {
        w = std::snprintf(buf + used, n - used, "%s%ld", sep, iv[i]);
      } else {
        w = std::snprintf(buf + used, n - used, "%s%g", sep, dv[i]);
      }
      used += w > 0 ? static_cast<size_t>(w) : 0;
    }
    if (used < n) std::snprintf(buf + used, n - used, "]");
  } else if (dims[0] > 0) {
    std::snprintf(buf, n, "%s %s array of %ld element%s",
                  (t == Y_INT) ? "an" : "a", name, count, count == 1 ? "" : "s");
  } else if (is_integer_type(t)) {
    std::snprintf(buf, n, "%ld", ygets_l(k));
  } else if (t == Y_FLOAT || t == Y_DOUBLE) {
    std::snprintf(buf, n, "%g", ygets_d(k));
  } else if (t == Y_COMPLEX) {
    const double *z = static_cast<const double *>(p);
    std::snprintf(buf, n, "%g%+gi", z[0], z[1]);
  } else if (t == Y_STRING) {
    const char *q = *static_cast<char **>(p);
    if (q == nullptr) std::snprintf(buf, n, "a null string");
    else std::snprintf(buf, n, "\"%.24s%s\"", q, std::strlen(q) > 24 ? "..." : "");
  } else {
    std::snprintf(buf, n, "a pointer");
  }
}

const long *read_dimlist(int k, int t)
{
  if (!is_integer_type(t)) return nullptr;
  long ntot = 0;
  long vdims[MORV_DIMLIST_SIZE];
  const long *value = ygeta_l(k, &ntot, vdims);
  // The rank must match the number of lengths: [2,3,4] passes as 3 == 2 + 1, [3,3,4] does not. A
  // scalar is refused; the one-element vector [0] is a valid rank 0.
  if (vdims[0] != 1 || value[0] < 0 || ntot != value[0] + 1) return nullptr;
  for (long i = 1; i < ntot; ++i) {
    if (value[i] < 1) return nullptr;
  }
  return value;
}

int read_along(int k, int t, long *along, long *given)
{
  // Nil is no integer type and is refused here, so a caller must handle its default beforehand.
  if (!is_integer_type(t)) return M_BAD_ALONG;
  long count = 0;
  long vdims[MORV_DIMLIST_SIZE];
  const long *value = ygeta_l(k, &count, vdims);
  if (vdims[0] > 1 || count < 1) return M_BAD_ALONG;
  // A separate pass, so a list with both a number below 1 and one above the rank reports
  // M_ALONG_BELOW_1, whatever their order.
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
    // The shift stops at the first number not above the new one, so a twin can only be at J. For
    // [3,1], ALONG goes from {1,3} to {2,1,3}, while GIVEN keeps 3,1.
    if (j > 0 && along[j] == value[i]) return M_ALONG_REPEATED;
    along[j + 1] = value[i];
    ++along[0];
  }
  return M_NONE;
}

} /* namespace morv */
