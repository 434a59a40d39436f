// The parsers the benchmark can time, by name. Each one registers itself
// from its own source file, so a parser that is not built in is simply
// absent and its benchmarks say so.
#pragma once

#include <string_view>
#include <vector>

namespace morvane::bench {

struct Parser {
  std::string_view name;
  // Parses the whole input and releases the result.
  void (*parse)(std::string_view html);
};

std::vector<Parser>& parsers();

struct RegisterParser {
  explicit RegisterParser(Parser p) { parsers().push_back(p); }
};

}  // namespace morvane::bench
