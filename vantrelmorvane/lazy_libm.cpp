// The six math functions that the static ICU archives refer to (its number
// utilities and its LSTM word-break engine; no conversion reaches them).
// The programs' link points the references here (--defsym, see
// cmake/StaticRuntime.cmake), so the math library is no start-up
// dependency: the loader would map, relocate and initialise it in every
// process. The first call opens it and forwards to its own function, so a
// result never differs from a direct call.
#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <cstdlib>

namespace {

template <typename Function>
Function* from_libm(const char* name) {
  static void* const libm = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
  void* symbol = libm != nullptr ? dlsym(libm, name) : nullptr;
  // Part of the C library itself: missing, the system cannot run ICU either.
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<Function*>(symbol);
}

}  // namespace

extern "C" {

double morvane_libm_pow(double x, double y) {
  static auto* const f = from_libm<double(double, double)>("pow");
  return f(x, y);
}

double morvane_libm_log(double x) {
  static auto* const f = from_libm<double(double)>("log");
  return f(x);
}

double morvane_libm_fmod(double x, double y) {
  static auto* const f = from_libm<double(double, double)>("fmod");
  return f(x, y);
}

double morvane_libm_modf(double x, double* whole) {
  static auto* const f = from_libm<double(double, double*)>("modf");
  return f(x, whole);
}

float morvane_libm_expf(float x) {
  static auto* const f = from_libm<float(float)>("expf");
  return f(x);
}

float morvane_libm_tanhf(float x) {
  static auto* const f = from_libm<float(float)>("tanhf");
  return f(x);
}

}  // extern "C"
