// Throughput of whole conversions against Gumbo parsing the same bytes.
// Pages: Debian's python3.11-doc HTML (530 pages), one of them repeated to
// 1 MB and 10 MB, and a Google Docs export repeated to 1 MB.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "markdownify.h"
#include "morvane.h"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::vector<std::string>& pages() {
  static const std::vector<std::string> all = [] {
    std::vector<fs::path> paths;
    const fs::path root = "/usr/share/doc/python3.11/html";
    if (fs::exists(root))
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".html") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> texts;
    for (const auto& p : paths) texts.push_back(read(p));
    return texts;
  }();
  return all;
}

std::string repeated(const std::string& page, std::size_t size) {
  std::string out;
  while (out.size() < size) out += page;
  return out;
}

const std::string& page_of_size(std::size_t size) {
  static std::map<std::size_t, std::string> cache;
  auto& s = cache[size];
  if (s.empty() && !pages().empty()) {
    const auto& all = pages();
    // A typical page: the median size.
    std::vector<std::string> sorted(all.begin(), all.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    s = repeated(sorted[sorted.size() / 2], size);
  }
  return s;
}

void parse_only(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
  benchmark::DoNotOptimize(out);
  gumbo_destroy_output(&options, out);
}

void run(benchmark::State& state, const std::vector<const std::string*>& inputs, bool convert,
         bool google = false) {
  if (inputs.empty()) {
    state.SkipWithError("python3.11-doc is not installed (tools/quickstart bench installs it)");
    return;
  }
  std::size_t bytes = 0;
  for (const std::string* s : inputs) bytes += s->size();
  morvane::Options options;
  options.google_doc = google;
  for (auto _ : state) {
    for (const std::string* s : inputs) {
      if (!convert) {
        parse_only(*s);
      } else if (google) {
        benchmark::DoNotOptimize(morvane::convert(*s, options));
      } else {
        benchmark::DoNotOptimize(morvane::markdownify(*s));
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

std::vector<const std::string*> all_pages() {
  std::vector<const std::string*> v;
  for (const auto& p : pages()) v.push_back(&p);
  return v;
}

void BM_ParseOnly_AllPages(benchmark::State& s) { run(s, all_pages(), false); }
void BM_Convert_AllPages(benchmark::State& s) { run(s, all_pages(), true); }
void BM_ParseOnly_1MB(benchmark::State& s) { run(s, {&page_of_size(1 << 20)}, false); }
void BM_Convert_1MB(benchmark::State& s) { run(s, {&page_of_size(1 << 20)}, true); }
void BM_ParseOnly_10MB(benchmark::State& s) { run(s, {&page_of_size(10 << 20)}, false); }
void BM_Convert_10MB(benchmark::State& s) { run(s, {&page_of_size(10 << 20)}, true); }

const std::string& gdocs_1mb() {
  static const std::string s = [] {
    // The largest export of the corpus, a long document with many tables.
    std::string page;
    fs::path dir = fs::path(MORVANE_CORPUS_DIR) / "gdocs";
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.file_size() > page.size()) page = read(e.path());
    return page.empty() ? page : repeated(page, 1 << 20);
  }();
  return s;
}
void BM_ParseOnly_GoogleDocs1MB(benchmark::State& s) {
  if (gdocs_1mb().empty()) return s.SkipWithError("no corpus");
  run(s, {&gdocs_1mb()}, false);
}
void BM_Convert_GoogleDocs1MB(benchmark::State& s) {
  if (gdocs_1mb().empty()) return s.SkipWithError("no corpus");
  run(s, {&gdocs_1mb()}, true, true);
}

}  // namespace

BENCHMARK(BM_ParseOnly_AllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_AllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly_10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convert_10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseOnly_GoogleDocs1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_GoogleDocs1MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
