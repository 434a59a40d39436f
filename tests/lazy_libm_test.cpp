// The programs' math forwarders (vantrelmorvane/lazy_libm.cpp) against the
// math library called directly: the same bits, special values included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

extern "C" {
// These declarations have to match the definitions by hand: with C linkage the linker sees only
// the names, not the parameter types.
double morvane_libm_pow(double x, double y);
double morvane_libm_log(double x);
double morvane_libm_fmod(double x, double y);
double morvane_libm_modf(double x, double* whole);
float morvane_libm_expf(float x);
float morvane_libm_tanhf(float x);
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Both zeros are listed because their results can differ in sign alone. The two-argument functions
// run over all 144 pairs.
constexpr double kValues[] = {0.0,   -0.0,   1.0,   -1.5,
                              2.75,  1e-300, 1e300, 123456.789,
                              -7.25, kInf,   -kInf, std::numeric_limits<double>::quiet_NaN()};

void expect_same(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return;
  // Comparing bits tells 0.0 from -0.0, which == would call equal. NaNs are accepted above
  // whatever their bits.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << a << " " << b;
}

TEST(LazyLibm, ForwardsToTheMathLibrary) {
  for (double x : kValues) {
    expect_same(morvane_libm_log(x), std::log(x));
    double whole_a = 0;
    double whole_b = 0;
    expect_same(morvane_libm_modf(x, &whole_a), std::modf(x, &whole_b));
    // modf has two results: -1.5 returns -0.5 and stores -1, so both are compared.
    expect_same(whole_a, whole_b);
    const auto f = static_cast<float>(x);
    expect_same(morvane_libm_expf(f), std::exp(f));
    expect_same(morvane_libm_tanhf(f), std::tanh(f));
    for (double y : kValues) {
      expect_same(morvane_libm_pow(x, y), std::pow(x, y));
      expect_same(morvane_libm_fmod(x, y), std::fmod(x, y));
    }
  }
}

}  // namespace
