// The command's input decoding: byte-order marks, the meta prescan and
// ICU's converters, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  morvane::cli::decode_to_utf8(bytes, std::nullopt);
  morvane::cli::prescan_charset(bytes);
  static const char* labels[] = {"windows-1252", "utf-16be", "shift_jis", "koi8-r", "gb18030"};
  morvane::cli::decode_to_utf8(bytes, std::string(labels[size % 5]));
  return 0;
}
