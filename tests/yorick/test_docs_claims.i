/* What the docs pages (docs/*.md, README.md) and the DOCUMENT texts of
 * the startup files say a command gives is what it gives.  The claims are
 * read from the files, by these rules:
 *   - a ```yorick block of a page runs line by line; a trailing comment
 *     "// ..., EXPR is VALUE" checks EXPR against VALUE, "// A equals B
 *     up to rounding" A against B, and a comment "// [...]" after a
 *     statement "EXPR;" its value.  A block that calls mp_* needs mpy
 *     and is left to the last part below (skipped, with a note);
 *   - in the prose of a page, "`morv_NAME(...)` is VALUE" (VALUE in
 *     backticks or a number, "is always" too);
 *   - in an Example(s) line of a DOCUMENT text, "morv_NAME(...) is VALUE";
 *     a version written "0.0.x" stands for any release of that series;
 *   - an error message with a call that raises it: a DOCUMENT line
 *     "MESSAGE"   morv_NAME... and a row of docs/reference.md's table of
 *     messages (any of the row's messages, for each call in it); only
 *     calls with literal arguments run (Yorick's functions allowed, as in
 *     random(4, 4); a call naming a variable of the text, such as text=s,
 *     is skipped, and so are calls of morv_mpi_*,
 *     which need mpy, and of system=1, which read the machine's files);
 *     "(N)", "(N1 x N2 ...)", "[...]" and "..." in a message stand for
 *     values, and a message may go on with ": expecting ..." or ", got
 *     ..." (reference.md says which do);
 *   - every relative link of a page names a file that exists;
 *   - under mpy (skipped with a note when the build has no MPI library
 *     or mpirun is missing), distributed.md's way to end a script after a
 *     caught error: the documented try.i and ending end every rank with
 *     status 0, and the closing mp_exec, "quit;" it warns of aborts; and
 *     its block that loads the startup file, "// about V" checked within
 *     a factor 10.
 */
include, t_source_dir + "tests/yorick/reliability.i", 1;

func dc_lines(path)
{
  f = open(path, "r", 1);
  if (!f) return [];
  lines = rdline(f, 200000);
  close, f;
  return lines(where(lines));
}

func dc_join(lines, sep)
{
  if (!numberof(lines)) return "";
  s = lines(1);
  for (i = 2; i <= numberof(lines); ++i) s += sep + lines(i);
  return s;
}

/* Every match of PAT in TEXT, as the text of sub-expressions SUBS, one
   column per match. */
func dc_matches(text, pat, subs)
{
  out = [];
  nsub = numberof(subs);
  while (strlen(text)) {
    m = strgrep(pat, text, sub=_(0, subs));
    if (m(2) < 0) break;
    row = array(string, nsub);
    for (k = 1; k <= nsub; ++k) {
      row(k) = (m(2*k + 2) >= 0) ? strpart(text, m(2*k+1:2*k+2)) : "";
    }
    out = is_void(out) ? row(, -) : _(out, row(, -));
    text = strpart(text, m(2)+1:0);
    if (m(2) == m(1)) break;
  }
  return out;
}

/* Runs CODE (Yorick statements): "" when it raises no error, else the
   message. */
func dc_run(code)
{
  /* exec runs CODE as a function body: the names it assigns are made
     global, as they would be at the prompt. */
  names = dc_matches(code, "([A-Za-z_][A-Za-z0-9_]*) *=([^=]|$)", 1);
  ext = "";
  for (i = 1; i <= numberof(names); ++i) ext += "extern " + names(1, i) + "; ";
  return _dc_run(ext + code);
}
func _dc_run(code)
{
  if (catch(-1)) return catch_message;
  exec, code;
  return "";
}

/* The value of EXPR in the global scope (run by exec), or an error. */
func dc_value(expr, &err)
{
  extern _dc_v;
  _dc_v = [];
  err = dc_run("_dc_v = (" + expr + ");");
  return _dc_v;
}

func dc_equal(got, want)
{
  if (is_void(got) || is_void(want)) return is_void(got) && is_void(want);
  if (structof(want) == string || structof(got) == string) {
    if (structof(want) != string || structof(got) != string ||
        numberof(got) != numberof(want)) return 0;
    if (allof(got == want)) return 1;
    /* "0.0.x": any release of the series. */
    return numberof(want) == 1 && strglob(streplace(want, strfind("x", want), "*"), got);
  }
  if (numberof(got) != numberof(want) || dimsof(got)(1) != dimsof(want)(1)) return 0;
  return max(abs(double(got) - double(want))) <= 1e-12 * max(1.0, max(abs(double(want))));
}

/* Checks the claim that EXPR is VALUE (both Yorick expressions). */
func dc_claim(expr, value, loc)
{
  got = dc_value(expr, e1);
  want = dc_value(value, e2);
  t_ok, e1 == "" && e2 == "" && dc_equal(got, want),
    swrite(format="%s: %s is %s; got %s%s", loc, expr, value, t_repr(got),
           (e1 + e2 == "" ? "" : " (error: " + e1 + e2 + ")"));
}

/* A call with literal arguments only: no name but the builtin's and
   keywords'. */
func dc_literal_call(call)
{
  c = call;
  for (m = strgrep("\"[^\"]*\"", c); m(2) >= 0; m = strgrep("\"[^\"]*\"", c))
    c = strpart(c, 1:m(1)) + "0" + strpart(c, m(2)+1:0);
  names = dc_matches(c, "(^|[^0-9A-Za-z_.])([A-Za-z_][A-Za-z0-9_]*) *([=(]?)", [2, 3]);
  for (i = 2; i <= numberof(names)/2; ++i) {
    /* a keyword, or a call of one of Yorick's functions (random(4, 4)) */
    if (names(2, i) == "=") continue;
    if (names(2, i) == "(" && symbol_exists(names(1, i)) &&
        is_func(symbol_def(names(1, i))) && strpart(names(1, i), 1:5) != "morv_") continue;
    return 0;
  }
  return 1;
}

/* Whether CALL needs mpy (morv_mpi_*) or reads the machine's own files
   (system=1): its outcome is not the docs' to fix here. */
func dc_machine(call)
{
  return strpart(call, 1:9) == "morv_mpi_" || strglob("*system=*", call);
}

/* Checks that CALL raises one of MESSAGES. */
func dc_raises(call, messages, loc)
{
  got = dc_run(call);
  ok = 0;
  for (i = 1; i <= numberof(messages); ++i) {
    /* "(N)", "(N1 x N2 ...)", "[...]": values written in the message */
    m = messages(i);
    for (r = strgrep("\\(N[^)]*\\)|\\[\\.\\.\\.\\]", m); r(2) >= 0;
         r = strgrep("\\(N[^)]*\\)|\\[\\.\\.\\.\\]", m))
      m = strpart(m, 1:r(1)) + "\001" + strpart(m, r(2)+1:0);
    for (r = strfind("...", m); r(2) >= 0; r = strfind("...", m))
      m = strpart(m, 1:r(1)) + "\001" + strpart(m, r(2)+1:0);
    m = streplace(m, strfind("[", m, n=20), "\\[");
    m = streplace(m, strfind("\001", m, n=20), "*");
    /* the keywords' and helpers' messages go on with the value given */
    ok |= (got != "") && (strglob(m, got) || strglob(m + ": expecting *", got) ||
                          strglob(m + ", got *", got));
  }
  t_ok, ok,
    swrite(format="%s: %s raises \"%s\"; got \"%s\"", loc, call, messages(1), got);
}

dc_pages = t_source_dir + "README.md";
dc_docs = lsdir(t_source_dir + "docs");
for (i = 1; i <= numberof(dc_docs); ++i) {
  if (strpart(dc_docs(i), -2:0) == ".md") dc_pages = _(dc_pages, t_source_dir + "docs/" + dc_docs(i));
}
dc_nblock = dc_nclaim = dc_nerror = 0;

/* The code blocks and the prose of each page. */
for (p = 1; p <= numberof(dc_pages); ++p) {
  page = dc_pages(p);
  lines = dc_lines(page);
  inblock = 0;
  block = [];
  for (i = 1; i <= numberof(lines); ++i) {
    if (strpart(lines(i), 1:3) == "```") {
      if (!inblock) {
        inblock = (strpart(lines(i), 4:0) == "yorick") ? 1 : 2;
        block = [];
        first = i + 1;
        continue;
      }
      if (inblock == 1 && numberof(block)) {
        loc = swrite(format="%s line %d", page, first);
        if (anyof(strglob("*mp_*", block))) {
          write, "note: skipped (needs mpy): the block of " + loc;
        } else {
          ++dc_nblock;
          for (j = 1; j <= numberof(block); ++j) {
            cut = strfind("//", block(j));
            code = (cut(1) >= 0) ? strpart(block(j), 1:cut(1)) : block(j);
            note = (cut(1) >= 0) ? strtrim(strpart(block(j), cut(2)+1:0)) : "";
            err = dc_run(code);
            t_ok, err == "", swrite(format="%s: %s runs; error \"%s\"", loc, strtrim(code), err);
            if (note == "") continue;
            is = dc_matches(note, "([^ ,:]+) is (\\[[^]]*\\]|[-0-9.e]+)", [1, 2]);
            for (k = 1; k <= numberof(is)/2; ++k) {
              ++dc_nclaim;
              dc_claim, is(1, k), is(2, k), loc;
            }
            eq = dc_matches(note, "([A-Za-z_][A-Za-z0-9_]*) equals ([A-Za-z_][A-Za-z0-9_]*) up to rounding", [1, 2]);
            for (k = 1; k <= numberof(eq)/2; ++k) {
              ++dc_nclaim;
              d = dc_value(swrite(format="max(abs(%s - %s))/max(abs(%s))", eq(1, k), eq(2, k), eq(2, k)), e);
              t_ok, e == "" && d < 1e-12, swrite(format="%s: %s equals %s up to rounding; relative difference %s",
                                                   loc, eq(1, k), eq(2, k), t_repr(d));
            }
            val = dc_matches(note, "^(\\[[^]]*\\])", 1);
            stmt = strtrim(code);
            if (numberof(val) && strpart(stmt, 0:0) == ";") {
              ++dc_nclaim;
              dc_claim, strpart(stmt, 1:-1), val(1), loc;
            }
          }
        }
      }
      inblock = 0;
      continue;
    }
    if (inblock) block = _(block, lines(i));
  }

  /* The prose: "`morv_x(...)` is VALUE". */
  text = dc_join(lines, " ");
  is = dc_matches(text, "`(morv_[a-z0-9_]+\\([^`]*\\))` is (always )?(`([^`]*)`|(-?[0-9][0-9.e]*))", [1, 4, 5]);
  for (k = 1; k <= numberof(is)/3; ++k) {
    ++dc_nclaim;
    dc_claim, is(1, k), (is(2, k) != "" ? is(2, k) : strtrim(is(3, k), 2, blank=".")), page;
  }

  /* The relative links. */
  links = dc_matches(text, "\\]\\(([^)#:]+)[)#]", 1);
  dir = strpart(page, 1:strfind("/", page, back=1)(2));
  for (k = 1; k <= numberof(links); ++k) {
    t_ok, open(dir + links(1, k), "r", 1) || rl_isdir(dir + links(1, k)),
      swrite(format="%s: the link %s names a file", page, links(1, k));
  }

  /* The table of messages of reference.md. */
  if (strpart(page, -11:0) != "reference.md") continue;
  for (i = 1; i <= numberof(lines); ++i) {
    cells = dc_matches(lines(i), "^\\| *(`[^|]*`[^|]*) *\\| *([^|]*) *\\|$", [1, 2]);
    if (!numberof(cells)) continue;
    msgs = dc_matches(cells(1), "`([^`]* [^`]*)`", 1);
    calls = dc_matches(cells(2), "`(morv_[a-z0-9_]+(\\(|, )[^`]*)`", 1);
    if (!numberof(msgs) || !numberof(calls)) continue;
    msgs = msgs(1, );
    for (k = 1; k <= numberof(calls); ++k) {
      if (!dc_literal_call(calls(1, k)) || dc_machine(calls(1, k))) continue;
      ++dc_nerror;
      dc_raises, calls(1, k), msgs, swrite(format="%s line %d", page, i);
    }
  }
}

/* The DOCUMENT texts: examples and errors. */
for (f = 1; f <= 2; ++f) {
  file = t_source_dir + ["morv_fftw3.i", "morv_fftw3_mpi.i"](f);
  lines = dc_lines(file);
  for (i = 1; i <= numberof(lines); ++i) {
    loc = swrite(format="%s line %d", file, i);
    err = dc_matches(lines(i), "^ +\"([^\"]*)\"  +(morv_[a-z0-9_]+(\\(.*\\)|, .*))$", [1, 2]);
    if (numberof(err) && dc_literal_call(err(2, 1)) && !dc_machine(err(2, 1))) {
      ++dc_nerror;
      dc_raises, strtrim(err(2, 1)), err(1, 1), loc;
    }
  }
  text = dc_join(lines, "\n");
  ex = dc_matches(text, "Examples?:([^S]*)", 1);
  for (e = 1; e <= numberof(ex); ++e) {
    is = dc_matches(ex(1, e), "(morv_[a-z0-9_]+\\([^;\n]*\\)) is ([^ \n;]+)", [1, 2]);
    for (k = 1; k <= numberof(is)/2; ++k) {
      v = is(2, k);
      while (anyof(strpart(v, 0:0) == [".", ","])) v = strpart(v, 1:-1);
      ++dc_nclaim;
      dc_claim, is(1, k), v, file;
    }
  }
}
write, format="%d code blocks, %d claims of values, %d error messages checked\n",
  dc_nblock, dc_nclaim, dc_nerror;
t_ok, dc_nblock >= 2 && dc_nclaim >= 15 && dc_nerror >= 15,
  "the claims are found in the files (blocks, values, errors)";

/* distributed.md: ending an mpy script after a caught error. */
dc_dir = rl_tempdir("docs");
system, "(command -v mpirun && command -v mpy.openmpi) > '" + dc_dir + "tools' 2>/dev/null";
if (open(t_build_dir + "morv_fftw3_mpi.so", "r", 1) && numberof(dc_lines(dc_dir + "tools")) == 2) {
  lines = dc_lines(t_source_dir + "docs/distributed.md");
  /* the block that starts with try.i's comment, and the ending line */
  at = where(strglob("*try.i, loaded by mp_include*", lines));
  try = [];
  for (i = at(1); numberof(at) && strpart(lines(i), 1:3) != "```"; ++i) try = _(try, lines(i));
  ending = where(strglob("mp_exec, \"*quit;\";*// every rank ends*", lines));
  t_ok, numberof(try) > 3 && numberof(ending) == 1, "distributed.md shows try.i and the ending";
  if (numberof(try) > 3 && numberof(ending) == 1) {
    rl_write_text, dc_dir + "try.i", try;
    head = [swrite(format="mp_exec, \"plug_dir, _(\\\"%s\\\", plug_dir());\";", t_build_dir),
            swrite(format="mp_include, \"%smorv_fftw3_mpi.i\";", t_source_dir),
            "mp_include, \"try.i\";",
            "mp_exec, \"op = morv_mpi_new(dims=[2,8,8]); s = array(1.0, 3);\";"];
    endline = strpart(lines(ending(1)), 1:strfind("//", lines(ending(1)))(1));
    rl_write_text, dc_dir + "good.i", _(head, endline);
    rl_write_text, dc_dir + "bad.i", _(head, "mp_exec, \"t = try_apply(op, s);\";", "mp_exec, \"quit;\";");
    run = "cd '" + dc_dir + "' && timeout -k 5 60 mpirun --allow-run-as-root --oversubscribe " +
      "--mca pml ucx --mca pml_ucx_tls any --mca pml_ucx_devices any -np 2 mpy.openmpi -batch ";
    system, run + "good.i > good.out 2>&1; echo $? > good.rc";
    system, run + "bad.i > bad.out 2>&1; echo $? > bad.rc";
    good = dc_lines(dc_dir + "good.out");
    t_same, dc_lines(dc_dir + "good.rc"), ["0"], "distributed.md: the documented ending ends every rank with status 0";
    /* the other rank's line may be cut off by the ending: rank 0's is not */
    t_ok, anyof(strglob("*rank*0 caught: incompatible dimension list*", good)),
      "distributed.md: try_apply catches the error";
    bad = dc_lines(dc_dir + "bad.out");
    t_ok, noneof(dc_lines(dc_dir + "bad.rc") == ["0", "124", "137"]) &&
      anyof(strglob("*mp_exec called in parallel mode*", bad)),
      "distributed.md: a closing mp_exec, \"quit;\" aborts, as it says";
  }
  /* The block that starts with mp_include of the startup file, run as
     written but for the startup file's path; "write, EXPR;  // about V"
     checks that EXPR is within a factor 10 of V. */
  at = where(lines == "mp_include, \"morv_fftw3_mpi.i\";");
  t_ok, numberof(at) >= 1, "distributed.md shows a block that loads the startup file";
  if (numberof(at)) {
    body = [swrite(format="mp_exec, \"plug_dir, _(\\\"%s\\\", plug_dir());\";", t_build_dir),
            swrite(format="mp_include, \"%smorv_fftw3_mpi.i\";", t_source_dir)];
    about = [];
    for (i = at(1) + 1; strpart(lines(i), 1:3) != "```"; ++i) {
      v = dc_matches(lines(i), "^write, (.*); *// about ([-0-9.e]+)$", [1, 2]);
      if (numberof(v)) {
        body = _(body, "write, format=\"@@ %.17g\\n\", double(" + v(1, 1) + ");");
        about = _(about, v(2, 1));
      } else {
        body = _(body, lines(i));
      }
    }
    rl_write_text, dc_dir + "block.i", body;
    system, run + "block.i > block.out 2>&1; echo $? > block.rc";
    t_same, dc_lines(dc_dir + "block.rc"), ["0"], "distributed.md: the block runs";
    out = dc_lines(dc_dir + "block.out");
    got = out(where(strglob("@@ *", out)));
    t_ok, numberof(got) == numberof(about) && numberof(about) >= 1,
      swrite(format="distributed.md: the block writes its %d value(s)", numberof(about));
    for (k = 1; k <= min(numberof(got), numberof(about)); ++k) {
      g = w = 0.0;
      sread, strpart(got(k), 4:0), g;
      sread, about(k), w;
      t_ok, abs(g) >= abs(w)/10 && abs(g) <= abs(w)*10,
        swrite(format="distributed.md: the block writes about %s; got %g", about(k), g);
    }
  }
} else {
  write, "note: skipped, no MPI library in this build or no mpirun/mpy.openmpi: " +
    "distributed.md's mpy ending and its blocks are not run";
}
rl_rmtree, dc_dir;
