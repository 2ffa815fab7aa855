/* Wisdom files of many entries, for the import tests and the benchmark:
 * entries made from one real entry of the running build (its solver, so
 * that FFTW takes them), whose signature words are chosen to spread in
 * FFTW's hash table or to collide in it.
 *
 * FFTW's table starts an entry's walk at its first signature word modulo
 * the table's size and steps by one plus its second word modulo the size
 * less one; kinds of entries:
 *   "distinct"  random words, as FFTW's md5 signatures are
 *   "pair"      the same first two words, the others distinct: the same
 *               walk at every size
 *   "band"      first words 0 to 63, second word 0 (step 1): 64 walks that
 *               run along one band of slots, each shared by n/64 entries
 *   "flags"     one signature, the flags of no entry subsuming another's
 *               (FFTW keeps them all, on one walk)
 *   "repeat"    one entry n times (FFTW keeps one)
 */

func we_first_entry(text)
/* DOCUMENT we_first_entry(text)
     [header, name, reg_id, l, u] of the wisdom TEXT (as strings, the
     flags in hexadecimal without "#x"): its first line and the fields
     of its first entry. */
{
  lines = we_split(text);
  if (numberof(lines) < 3) error, "we_first_entry: the wisdom holds no entry";
  w = strtok(strpart(lines(2), 2:-1), " ", 12);
  w = w(where(w));
  return [lines(1), w(1), w(2), strpart(w(3), 3:0), strpart(w(4), 3:0)];
}

func we_words(n)
/* DOCUMENT we_words(n)
     N random 32-bit words. */
{
  return long(floor(random(n)*4294967296.0)) % 4294967296;
}

func we_lines(kind, n, first)
/* DOCUMENT we_lines(kind, n, first)
     N entry lines of KIND (see the top of this file), made from FIRST as
     we_first_entry gives it. */
{
  i = indgen(0:n - 1);
  l = array(first(4), n);
  u = array(first(5), n);
  s0 = s1 = s2 = s3 = array(0, n);
  if (kind == "distinct") {
    s0 = we_words(n); s1 = we_words(n); s2 = we_words(n); s3 = we_words(n);
  } else if (kind == "pair") {
    s0 += 2860820017; s1 += 471888773; s2 = i; s3 = we_words(n);
  } else if (kind == "band") {
    s0 = i % 64; s2 = i/64; s3 = we_words(n);
  } else if (kind == "flags") {
    if (n >= 2^20) error, "we_lines: flags take 20 bits";
    l = u = swrite(format="%x", i + 1);
    s0 += 2860820017; s1 += 471888773; s2 += 1; s3 += 2;
  } else if (kind == "repeat") {
    s0 += 2860820017; s1 += 471888773; s2 += 1; s3 += 2;
  } else {
    error, "we_lines: unknown kind " + kind;
  }
  return swrite(format="  (%s %s #x%s #x%s #x0 #x%08x #x%08x #x%08x #x%08x)",
                first(2), first(3), l, u, s0, s1, s2, s3);
}

func we_write(path, first, lines)
/* DOCUMENT we_write, path, first, lines
     writes a wisdom file of the entry LINES (we_lines) to PATH, under the
     header of FIRST (we_first_entry). */
{
  f = create(path);
  write, f, format="%s\n", first(1);
  write, f, format="%s\n", lines;
  write, f, format="%s\n", ")";
  close, f;
}

func we_split(text)
/* DOCUMENT we_split(text)
     the non-empty lines of TEXT, without their leading and trailing
     blanks (strtok would take time quadratic in their number). */
{
  if (is_void(text) || text == string(0)) return [];
  c = strchar(text);
  nl = where(c == '\n');
  if (numberof(nl)) c(nl) = '\0';
  lines = strtrim(strchar(c));
  lines = lines(where(strlen(lines) > 0));
  return numberof(lines) ? lines : [];
}

func we_join(lines)
/* DOCUMENT we_join(lines)
     LINES as one text, a newline between two. */
{
  c = strchar(lines);
  c(where(!c)) = '\n';
  c(0) = '\0';
  return strchar(c)(1);
}
