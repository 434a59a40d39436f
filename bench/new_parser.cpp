// The project's own HTML5 parser; built in only once the library has it.
#include <benchmark/benchmark.h>

#include "html/parser.h"
#include "parsers.h"

namespace {

void parse(std::string_view html) {
  // Borrowed, as the converter does: the input outlives the tree.
  morvane::html::ParsedDocument doc(html, morvane::html::ParsedDocument::kBorrow);
  benchmark::DoNotOptimize(doc.root());
}

const morvane::bench::RegisterParser registered({"new", parse});

}  // namespace
