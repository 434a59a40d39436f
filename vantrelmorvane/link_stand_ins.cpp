// Stand-ins for parts of the static runtime that no conversion reaches but
// that, linked, would be relocated at every start of the program: the
// loader writes each pointer of their tables, a page fault for each page
// (cmake/StaticRuntime.cmake points the references here).
#include <unicode/utypes.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" {

// ICU's conversions between locale names and Windows locale ids (uloc_getLCID,
// uloc_getLocaleForLCID, Locale::getLCID): the tables behind them are 10 KB of
// pointers. Here no name has an id and no id a name, as with ICU for an id it
// does not know.
std::uint32_t morvane_no_lcid_platform(const char*, UErrorCode*) { return 0; }

std::uint32_t morvane_no_lcid(const char*, const char*, UErrorCode*) { return 0; }

std::int32_t morvane_no_posix_id(std::uint32_t, char*, std::int32_t, UErrorCode* status) {
  if (U_SUCCESS(*status)) *status = U_ILLEGAL_ARGUMENT_ERROR;
  return 0;
}

}  // extern "C"

// In place of the C++ runtime's handler, which names the escaping exception's
// type and so links its demangler (3 KB of relocated tables). The program
// lets no exception escape main; this serves a broken noexcept only.
void __gnu_cxx::__verbose_terminate_handler() {
  static constexpr char kMessage[] = "vantrelmorvane: terminate called\n";
  [[maybe_unused]] const ssize_t n = ::write(2, kMessage, sizeof kMessage - 1);
  std::abort();
}
