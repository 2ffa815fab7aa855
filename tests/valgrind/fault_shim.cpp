// A preloaded library that plants one memory fault into the plugin's use
// of FFTW, so that the memcheck tests can show that their checker fails
// on it.  Only calls coming from the plugin are altered; FFTW's calls to
// itself reach the real functions.  Built once per fault:
//
//   MORV_FAULT_LEAK     fftw_destroy_plan does nothing: every plan leaks.
//   MORV_FAULT_OVERRUN  fftw_malloc gives the plugin 8 bytes less than it
//                       asks for: the aligned workspace is overrun by one
//                       double (within valgrind's red zone, so valgrind
//                       reports it instead of tripping over it).
//   MORV_FAULT_UNINIT   fftw_execute_dft leaves the first element of the
//                       result of an unaligned complex transform holding
//                       uninitialised bytes (the interpreter clears new
//                       arrays, so a mere missing write would go unseen).

#include <dlfcn.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// The library whose calls are altered (the distributed one's tests name
// morv_fftw3_mpi.so).
#ifndef MORV_FAULT_PLUGIN
#define MORV_FAULT_PLUGIN "morv_fftw3.so"
#endif

namespace {

bool called_from_plugin(void *ret)
{
  Dl_info info;
  if (dladdr(ret, &info) == 0 || info.dli_fname == nullptr) return false;
  return std::strstr(info.dli_fname, MORV_FAULT_PLUGIN) != nullptr;
}

template <class F> F next(const char *name)
{
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

#if defined(MORV_FAULT_LEAK)
void fftw_destroy_plan(void *plan)
{
  using fn = void (*)(void *);
  if (called_from_plugin(__builtin_return_address(0))) return;
  next<fn>("fftw_destroy_plan")(plan);
}
#endif

#if defined(MORV_FAULT_OVERRUN)
void *fftw_malloc(size_t n)
{
  using fn = void *(*)(size_t);
  if (called_from_plugin(__builtin_return_address(0))) {
    return std::malloc(n > 8 ? n - 8 : 1);
  }
  return next<fn>("fftw_malloc")(n);
}

void fftw_free(void *p)
{
  using fn = void (*)(void *);
  if (called_from_plugin(__builtin_return_address(0))) {
    std::free(p);
    return;
  }
  next<fn>("fftw_free")(p);
}
#endif

#if defined(MORV_FAULT_UNINIT)
void fftw_execute_dft(void *plan, void *in, void *out)
{
  using fn = void (*)(void *, void *, void *);
  next<fn>("fftw_execute_dft")(plan, in, out);
  if (called_from_plugin(__builtin_return_address(0))) {
    void *garbage = std::malloc(16);
    std::memcpy(out, garbage, 16);
    std::free(garbage);
  }
}
#endif

}  // extern "C"
