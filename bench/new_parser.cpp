// The project's own HTML5 parser; built in only once the library has it.
#include <benchmark/benchmark.h>

#include "html/parser.h"
#include "parsers.h"

namespace {

void parse(std::string_view html) {
  morvane::html::ParsedDocument doc(html);
  benchmark::DoNotOptimize(doc.root());
}

const morvane::bench::RegisterParser registered({"new", parse});

}  // namespace
