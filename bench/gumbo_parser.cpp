// Gumbo, the yardstick the new parser is measured against.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include "parsers.h"

namespace {

void parse(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
  benchmark::DoNotOptimize(out);
  gumbo_destroy_output(&options, out);
}

const morvane::bench::RegisterParser registered({"gumbo", parse});

}  // namespace
