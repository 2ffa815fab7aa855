// vgcheck -- reads the XML report of a valgrind memcheck run of Yorick and
// fails when it shows a fault of the plugin:
//
//   - every memory error that is not a leak (invalid read or write,
//     invalid or mismatched free, use of uninitialised values, bad
//     syscall parameters, overlapping copies): the interpreter's own
//     code makes none of these, so any one of them counts, also when the
//     faulty access happens inside the interpreter on data the plugin
//     handed over;
//   - a leak (definitely, indirectly or possibly lost) whose allocation
//     stack passes through the plugin, unless the plugin only called an
//     interpreter routine (ypush_*, yfunc_obj, ...) that made a block
//     the interpreter owns and reports as "possibly lost" because it
//     keeps pointers into the middle of its blocks, or FFTW's thread
//     pool made a worker that lives until the process exits.
//
// Leaks of the interpreter's own allocations are ignored.
//
// With --planner-leak-limit=BYTES, leaks made inside one of FFTW's planner
// calls by the plugin (what an interrupted planning leaves) are summed
// instead, and count as one fault only when their total exceeds BYTES.
//
// usage: vgcheck [--planner-leak-limit=BYTES] REPORT.xml [PLUGIN_OBJECT_NAME]
// exit status 0 when clean, 1 when a fault was found, 2 on a bad report.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Frame {
  std::string obj, fn, file, line;
};

struct Record {
  std::string kind, what;
  long bytes = 0;                          // leaked bytes, for leaks
  std::vector<std::vector<Frame>> stacks;  // the error's own stack first
  std::vector<std::string> auxwhat;
};

// Text between <tag> and </tag> starting the search at pos; empty when
// the tag is absent before limit.
std::string element(const std::string &s, const std::string &tag,
                    size_t pos = 0, size_t limit = std::string::npos)
{
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  size_t a = s.find(open, pos);
  if (a == std::string::npos || a >= limit) return "";
  a += open.size();
  size_t b = s.find(close, a);
  if (b == std::string::npos || b > limit) return "";
  return s.substr(a, b - a);
}

std::string unescape(std::string s)
{
  static const char *from[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
  static const char *to[] = {"<", ">", "\"", "'", "&"};
  for (int i = 0; i < 5; ++i) {
    std::string f = from[i];
    for (size_t p = s.find(f); p != std::string::npos;
         p = s.find(f, p + 1)) {
      s.replace(p, f.size(), to[i]);
    }
  }
  return s;
}

std::string basename(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<Frame> parse_stack(const std::string &s)
{
  std::vector<Frame> frames;
  size_t pos = 0;
  for (;;) {
    size_t a = s.find("<frame>", pos);
    if (a == std::string::npos) break;
    size_t b = s.find("</frame>", a);
    if (b == std::string::npos) break;
    std::string f = s.substr(a, b - a);
    frames.push_back({unescape(element(f, "obj")), unescape(element(f, "fn")),
                      unescape(element(f, "file")), element(f, "line")});
    pos = b;
  }
  return frames;
}

Record parse_record(const std::string &e)
{
  Record r;
  r.kind = element(e, "kind");
  const std::string leaked = element(e, "leakedbytes");
  if (!leaked.empty()) r.bytes = std::stol(leaked);
  r.what = unescape(element(e, "what"));
  if (r.what.empty()) r.what = unescape(element(element(e, "xwhat"), "text"));
  size_t pos = 0;
  for (;;) {
    size_t a = e.find("<stack>", pos);
    if (a == std::string::npos) break;
    size_t b = e.find("</stack>", a);
    if (b == std::string::npos) break;
    r.stacks.push_back(parse_stack(e.substr(a, b - a)));
    pos = b;
  }
  pos = 0;
  for (;;) {
    size_t a = e.find("<auxwhat>", pos);
    if (a == std::string::npos) break;
    r.auxwhat.push_back(unescape(element(e, "auxwhat", a)));
    pos = a + 1;
  }
  return r;
}

bool in_plugin(const Frame &f, const std::string &plugin)
{
  return basename(f.obj) == plugin;
}

// An interpreter entry point of the plugin API: the block it made belongs
// to the interpreter (a pushed array, object, string or scratch block).
bool interpreter_api(const Frame &f, const std::string &plugin)
{
  if (f.fn.empty() || in_plugin(f, plugin)) return false;
  const std::string obj = basename(f.obj);
  if (obj.find("fftw") != std::string::npos) return false;
  if (obj.find("vgpreload") != std::string::npos) return false;
  if (f.fn.compare(0, 5, "ypush") == 0) return true;
  if (f.fn.compare(0, 4, "yget") == 0) return true;
  if (f.fn.compare(0, 4, "yarg") == 0) return true;
  if (f.fn.compare(0, 4, "yput") == 0) return true;
  if (f.fn == "yfunc_obj" || f.fn == "y_print") return true;
  /* Result arrays made without the clearing pass of ypush_d/ypush_z. */
  if (f.fn == "NewArray" || f.fn == "NewDimension") return true;
  return false;
}

// Was this leak made inside an FFTW planner call of the plugin?
bool planner_leak(const Record &r, const std::string &plugin)
{
  if (r.kind.compare(0, 5, "Leak_") != 0 || r.stacks.empty()) return false;
  const std::vector<Frame> &st = r.stacks[0];
  size_t p = 0;
  while (p < st.size() && !in_plugin(st[p], plugin)) ++p;
  return p > 0 && p < st.size() && st[p - 1].fn.compare(0, 10, "fftw_plan_") == 0;
}

// The stack and thread-local storage of a worker that FFTW's thread pool
// created and keeps, alive, until the process exits: "possibly lost"
// because the thread still runs, not a leak.
bool fftw_pool_thread(const Record &r)
{
  if (r.kind != "Leak_PossiblyLost" || r.stacks.empty()) return false;
  const std::vector<Frame> &st = r.stacks[0];
  for (size_t k = 0; k + 1 < st.size(); ++k) {
    if (st[k].fn.compare(0, 14, "pthread_create") == 0) {
      return basename(st[k + 1].obj).compare(0, 16, "libfftw3_threads") == 0;
    }
  }
  return false;
}

// Is this record a fault of the plugin?  why receives the reason.
bool is_fault(const Record &r, const std::string &plugin, std::string &why)
{
  if (r.kind.compare(0, 5, "Leak_") != 0) {
    why = "memory error";
    return true;
  }
  if (r.stacks.empty()) return false;
  const std::vector<Frame> &st = r.stacks[0];
  size_t p = 0;
  while (p < st.size() && !in_plugin(st[p], plugin)) ++p;
  if (p == st.size()) return false;   // the interpreter's own allocation
  if (r.kind == "Leak_PossiblyLost" && p > 0 &&
      interpreter_api(st[p - 1], plugin)) {
    return false;
  }
  if (fftw_pool_thread(r)) return false;
  why = "leak through " + plugin;
  return true;
}

void print_record(const Record &r, const std::string &why)
{
  std::cout << "== " << why << ": " << r.kind << ": " << r.what << "\n";
  for (size_t k = 0; k < r.stacks.size(); ++k) {
    if (k > 0 && k - 1 < r.auxwhat.size()) {
      std::cout << "   " << r.auxwhat[k - 1] << "\n";
    }
    for (const Frame &f : r.stacks[k]) {
      std::cout << "     " << (f.fn.empty() ? "???" : f.fn) << " ("
                << basename(f.obj);
      if (!f.file.empty()) std::cout << " " << f.file << ":" << f.line;
      std::cout << ")\n";
    }
  }
}

}  // namespace

int main(int argc, char **argv)
{
  long planner_limit = -1;
  const std::string option = "--planner-leak-limit=";
  if (argc > 1 && std::string(argv[1]).compare(0, option.size(), option) == 0) {
    planner_limit = std::stol(std::string(argv[1]).substr(option.size()));
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: vgcheck [--planner-leak-limit=BYTES] REPORT.xml "
                 "[PLUGIN_OBJECT_NAME]\n";
    return 2;
  }
  const std::string plugin = argc == 3 ? argv[2] : "morv_fftw3.so";
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "vgcheck: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string xml = buf.str();
  if (xml.find("<valgrindoutput>") == std::string::npos ||
      xml.find("</valgrindoutput>") == std::string::npos) {
    std::cerr << "vgcheck: " << argv[1]
              << " is not a complete valgrind XML report\n";
    return 2;
  }

  int records = 0, faults = 0, ignored_leaks = 0, planner_records = 0;
  long planner_bytes = 0;
  size_t pos = 0;
  for (;;) {
    size_t a = xml.find("<error>", pos);
    if (a == std::string::npos) break;
    size_t b = xml.find("</error>", a);
    if (b == std::string::npos) {
      std::cerr << "vgcheck: truncated error record\n";
      return 2;
    }
    Record r = parse_record(xml.substr(a, b - a));
    ++records;
    std::string why;
    if (planner_limit >= 0 && planner_leak(r, plugin)) {
      planner_bytes += r.bytes;
      ++planner_records;
    } else if (is_fault(r, plugin, why)) {
      // The first few in full, the rest by their headline.
      if (++faults <= 10) print_record(r, why);
      else std::cout << "== " << why << ": " << r.kind << ": " << r.what << "\n";
    } else if (r.kind.compare(0, 5, "Leak_") == 0) {
      ++ignored_leaks;
    }
    pos = b;
  }
  if (planner_limit >= 0) {
    std::cout << "vgcheck: " << planner_bytes << " bytes in " << planner_records
              << " records left by FFTW's planner (limit " << planner_limit
              << ")\n";
    if (planner_bytes > planner_limit) {
      std::cout << "== planner leak over the limit: " << planner_bytes
                << " bytes\n";
      ++faults;
    }
  }
  std::cout << "vgcheck: " << records << " records, " << faults
            << " faults of " << plugin << ", " << ignored_leaks
            << " interpreter leak records ignored\n";
  return faults ? 1 : 0;
}
