/* The message table (src/messages.def) against the documentation: every
 * message of the error tables of docs/reference.md and docs/distributed.md
 * is in the table, or raised by the interpreted code (morv_fftw3.i,
 * morv_fftw3_mpi.i), or marked as the interpreter's own; and every entry
 * of the table is documented.  A text with a printf directive matches a
 * documented message whose variable part is written out ("(N)", "[...]").
 */

func msg_read(path)
{
  f = open(path, "r");
  lines = rdline(f, 100000);
  close, f;
  return lines(where(lines));
}

/* Characters A to B (from 1) of S; "" when B < A. */
func msg_sub(s, a, b)
{
  return b < a ? "" : strpart(s, a:b);
}

/* The fixed parts of the printf format P, around its %s and %ld. */
func msg_pieces(p)
{
  pieces = [];
  for (;;) {
    i = strfind("%", p);
    if (i(2) < 0) break;
    skip = msg_sub(p, i(1) + 2, i(1) + 2) == "s" ? 2 : 3;
    grow, pieces, msg_sub(p, 1, i(1));
    p = msg_sub(p, i(1) + skip + 1, strlen(p));
  }
  grow, pieces, p;
  return pieces;
}

/* Whether the message M is one the format P gives. */
func msg_match(p, m)
{
  pc = msg_pieces(p);
  n = numberof(pc);
  if (n == 1) return p == m;
  lm = strlen(m);
  if (msg_sub(m, 1, strlen(pc(1))) != pc(1)) return 0;
  at = strlen(pc(1));
  for (i = 2; i < n; ++i) {
    f = strfind(pc(i), m, at);
    if (f(2) < 0) return 0;
    at = f(2);
  }
  return lm - strlen(pc(n)) >= at && msg_sub(m, lm - strlen(pc(n)) + 1, lm) == pc(n);
}

func msg_any(formats, m)
{
  for (i = 1; i <= numberof(formats); ++i) if (msg_match(formats(i), m)) return 1;
  return 0;
}

/* The words of S (letters, digits, _): their texts and their offsets
   from 0. */
func msg_words(s, &at)
{
  c = strchar(s);
  c = c(1:-1);
  w = (c >= 'a' & c <= 'z') | (c >= 'A' & c <= 'Z') | (c >= '0' & c <= '9') | c == '_';
  words = [];
  at = [];
  for (i = 1; i <= numberof(c); ++i) {
    if (w(i) && (i == 1 || !w(i - 1))) {
      j = i;
      while (j < numberof(c) && w(j + 1)) ++j;
      grow, words, msg_sub(s, i, j);
      grow, at, i - 1;
    }
  }
  return words;
}

func msg_upper(s)
{
  c = strchar(s);
  c = c(1:-1);
  return numberof(c) >= 2 && allof((c >= 'A' & c <= 'Z') | (c >= '0' & c <= '9') | c == '_');
}

/* An alternative V of the message BASE, as the tables write them after
   it: "(also `REAL`)", "(or `backward`)", "(also `: file too large`)".
   A text from ":" on replaces BASE's from its first ":"; an upper-case
   keyword name replaces the first upper-case name, a builtin name the
   first builtin name, another word the word of BASE that ends as it
   does (forward, backward). */
func msg_variant(base, v)
{
  if (msg_sub(v, 1, 1) == ":") {
    i = strfind(":", base);
    return msg_sub(base, 1, i(1)) + v;
  }
  words = msg_words(base, at);
  pick = 0;
  if (msg_upper(v)) {
    for (i = 1; i <= numberof(words) && !pick; ++i) if (msg_upper(words(i))) pick = i;
  } else if (msg_sub(v, 1, 5) == "morv_") {
    for (i = 1; i <= numberof(words) && !pick; ++i)
      if (msg_sub(words(i), 1, 5) == "morv_") pick = i;
  } else {
    best = 0;
    for (i = 1; i <= numberof(words); ++i) {
      n = 0;
      lw = strlen(words(i));
      lv = strlen(v);
      while (n < min(lw, lv) &&
             msg_sub(words(i), lw - n, lw - n) == msg_sub(v, lv - n, lv - n)) ++n;
      if (n > best) {
        best = n;
        pick = i;
      }
    }
  }
  if (!pick) return "(no word of \"" + base + "\" for " + v + ")";
  return msg_sub(base, 1, at(pick)) + v +
    msg_sub(base, at(pick) + strlen(words(pick)) + 1, strlen(base));
}

/* The messages that the first cell of a row of an error table names:
   each between backquotes, with the alternatives in parentheses after
   it; one followed by "(the interpreter's own message)" is left out. */
func msg_cell(cell)
{
  c = strchar(cell);
  out = [];
  last = string(0);
  quoted = depth = start = open_at = 0;
  for (i = 1; i < numberof(c); ++i) {
    if (c(i) == '`') {
      if (!quoted) {
        start = i;
      } else {
        item = msg_sub(cell, start + 1, i - 1);
        if (depth) {
          grow, out, msg_variant(last, item);
        } else {
          grow, out, item;
          last = item;
        }
      }
      quoted = !quoted;
    } else if (!quoted && c(i) == '(') {
      if (!depth) open_at = i;
      ++depth;
    } else if (!quoted && c(i) == ')') {
      --depth;
      if (!depth && strmatch(msg_sub(cell, open_at + 1, i - 1),
                             "interpreter's own message"))
        out = numberof(out) > 1 ? out(1:-1) : [];
    }
  }
  return out;
}

/* The messages of the error table of the Markdown file PATH (the table
   whose header is "| Message | Raised when |"); counts its rows in
   ROWS, and checks that each names at least one message. */
func msg_documented(path, &rows)
{
  lines = msg_read(path);
  msgs = [];
  rows = 0;
  inside = 0;
  for (i = 1; i <= numberof(lines); ++i) {
    l = lines(i);
    if (l == "| Message | Raised when |") {
      inside = 1;
      continue;
    }
    if (!inside) continue;
    if (msg_sub(l, 1, 1) != "|") break;
    if (msg_sub(l, 1, 4) == "|---") continue;
    /* The first cell ends at the first " | " outside backquotes. */
    c = strchar(l);
    quoted = 0;
    stop = numberof(c);
    for (j = 3; j < numberof(c) - 2; ++j) {
      if (c(j) == '`') quoted = !quoted;
      if (!quoted && c(j) == ' ' && c(j + 1) == '|' && c(j + 2) == ' ') {
        stop = j;
        break;
      }
    }
    cell = msg_sub(l, 3, stop - 1);
    got = msg_cell(cell);
    ++rows;
    t_ok, numberof(got) || strmatch(cell, "interpreter's own message"),
      path + ": a row that names no message: " + l;
    grow, msgs, got;
  }
  return msgs;
}

/* The table: MSG(identifier, "text") lines. */
def_ids = def_texts = [];
lines = msg_read(t_source_dir + "src/messages.def");
for (i = 1; i <= numberof(lines); ++i) {
  l = lines(i);
  if (msg_sub(l, 1, 4) != "MSG(") continue;
  q = strfind("\"", l);
  e = strfind("\"", l, back=1);
  grow, def_ids, msg_sub(l, 5, strfind(",", l)(1));
  grow, def_texts, msg_sub(l, q(2) + 1, e(1));
}
keep = where(def_texts != "");
t_same, def_ids(where(def_texts == "")), ["M_NONE"], "only M_NONE has no text";
def_ids = def_ids(keep);
def_texts = def_texts(keep);
t_ok, numberof(def_texts) >= 90, swrite(format="messages.def read: %d entries",
                                          numberof(def_texts));
for (i = 1; i <= numberof(def_texts); ++i) {
  t_ok, !strmatch(def_texts(i), "\\") && !strmatch(def_texts(i), "\""),
    def_ids(i) + ": a text without escapes, read as written";
  t_ok, numberof(where(def_texts == def_texts(i))) == 1,
    def_ids(i) + ": one entry for \"" + def_texts(i) + "\"";
}

/* What the interpreted code raises: error, "text" or error, x + "text",
   the expressions written as %s. */
msg_interp = [];
for (f = 1; f <= 2; ++f) {
  lines = msg_read(t_source_dir + ["morv_fftw3.i", "morv_fftw3_mpi.i"](f));
  for (i = 1; i <= numberof(lines); ++i) {
    l = lines(i);
    e = strfind("error, ", l);
    s = strfind(";", l, e(2));
    if (e(2) < 0 || s(2) < 0 || strmatch(msg_sub(l, 1, e(1)), "/*")) continue;
    terms = strtok(msg_sub(l, e(2) + 1, s(1)), "+", 20);
    terms = terms(where(terms));
    p = "";
    for (j = 1; j <= numberof(terms); ++j) {
      t = strtrim(terms(j));
      if (msg_sub(t, 1, 1) != "\"") {
        p += "%s";
        continue;
      }
      /* A literal's escaped quotes read as the quotes they write. */
      lit = msg_sub(t, 2, strlen(t) - 1);
      for (k = strfind("\\\"", lit); k(2) > 0; k = strfind("\\\"", lit)) {
        lit = streplace(lit, k, "\"");
      }
      p += lit;
    }
    grow, msg_interp, p;
  }
}
t_ok, numberof(msg_interp) >= 10,
  swrite(format="interpreted errors read: %d", numberof(msg_interp));

ref = msg_documented(t_source_dir + "docs/reference.md", ref_rows);
dist = msg_documented(t_source_dir + "docs/distributed.md", dist_rows);
t_ok, ref_rows >= 60 && dist_rows >= 10,
  swrite(format="error tables read: %d and %d rows", ref_rows, dist_rows);

for (i = 1; i <= numberof(ref); ++i)
  t_ok, msg_any(def_texts, ref(i)) || msg_any(msg_interp, ref(i)),
    "docs/reference.md: \"" + ref(i) + "\" is in the message table";
for (i = 1; i <= numberof(dist); ++i)
  t_ok, msg_any(def_texts, dist(i)) || msg_any(msg_interp, dist(i)),
    "docs/distributed.md: \"" + dist(i) + "\" is in the message table";
docs = _(ref, dist);
for (i = 1; i <= numberof(def_texts); ++i) {
  found = 0;
  for (j = 1; j <= numberof(docs) && !found; ++j) found = msg_match(def_texts(i), docs(j));
  t_ok, found, def_ids(i) + " \"" + def_texts(i) + "\" is documented";
}

/* The matching itself, on a few cases that must and must not match. */
t_ok, msg_match("morv_indgen length too large (%ld)", "morv_indgen length too large (N)"),
  "a %ld matches a written-out variable part";
t_ok, msg_match("%s: section too large (N0 = [%s], N1 = [%s])",
                "morv_convoln: section too large (N0 = [...], N1 = [...])"),
  "several %s match in order";
t_ok, !msg_match("%s: N0 and N1 must be integers", "morv_convol: N0 and N1 must be scalar integers"),
  "the fixed part must be there whole";
t_ok, !msg_match("bad job", "bad jobs"), "a text without directive matches only itself";
t_same, msg_cell("`bad value for MODE keyword` (also `CORRELATE`)"),
  ["bad value for MODE keyword", "bad value for CORRELATE keyword"],
  "an upper-case alternative replaces the keyword name";
t_same, msg_cell("`failed to allocate FFTW plan for forward transform` (or `backward`)"),
  ["failed to allocate FFTW plan for forward transform",
   "failed to allocate FFTW plan for backward transform"],
  "a word alternative replaces the word that ends as it does";
t_same, msg_cell("`a: b c` (also `: d`), `e` (the interpreter's own message)"),
  ["a: b c", "a: d"], "a \":\" alternative replaces from the \":\"; the interpreter's own left out";
