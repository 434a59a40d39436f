// In-process throughput: each parser alone, and the whole conversion, on the
// inputs named on the command line (bench/run.py generates and names them).
//   morvane_bench [benchmark flags] KIND:NAME=PATH...
// KIND is "parse-P" for a parser P of parsers.h, "convert" or
// "convert-gdocs" (Google Docs mode). PATH is a file, or a folder whose
// .html files count as one input. Without inputs: Debian's python3.11-doc
// pages with every parser and the conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "markdownify.h"
#include "parsers.h"

namespace {

namespace fs = std::filesystem;
using morvane::bench::parsers;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The documents of one input, loaded once and shared by its benchmarks.
std::shared_ptr<const std::vector<std::string>> load(const fs::path& path) {
  auto docs = std::make_shared<std::vector<std::string>>();
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(path))
      if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) docs->push_back(read(f));
  } else if (fs::is_regular_file(path, ec)) {
    docs->push_back(read(path));
  }
  return docs;
}

template <class Each>
void run(benchmark::State& state, const std::vector<std::string>& docs, Each each) {
  std::size_t bytes = 0;
  for (const std::string& d : docs) bytes += d.size();
  for (auto _ : state)
    for (const std::string& d : docs) each(d);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["input_bytes"] = static_cast<double>(bytes);
}

bool add(const std::string& entry) {
  auto colon = entry.find(':');
  auto eq = entry.find('=', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || eq == std::string::npos) return false;
  std::string kind = entry.substr(0, colon), name = entry.substr(colon + 1, eq - colon - 1);
  auto docs = load(entry.substr(eq + 1));
  std::string title = kind + "/" + name;
  auto* b = [&]() -> benchmark::internal::Benchmark* {
    if (docs->empty())
      return benchmark::RegisterBenchmark(
          title.c_str(), [](benchmark::State& s) { s.SkipWithError("no such input"); });
    if (kind == "convert" || kind == "convert-gdocs") {
      morvane::Options options;
      options.google_doc = kind == "convert-gdocs";
      return benchmark::RegisterBenchmark(title.c_str(), [docs, options](benchmark::State& s) {
        run(s, *docs, [&](const std::string& d) {
          benchmark::DoNotOptimize(morvane::markdownify(d, options));
        });
      });
    }
    if (kind.rfind("parse-", 0) != 0) return nullptr;
    std::string wanted = kind.substr(6);
    for (const auto& p : parsers())
      if (p.name == wanted)
        return benchmark::RegisterBenchmark(
            title.c_str(), [docs, p](benchmark::State& s) { run(s, *docs, p.parse); });
    return benchmark::RegisterBenchmark(
        title.c_str(), [](benchmark::State& s) { s.SkipWithError("parser not built in"); });
  }();
  if (b == nullptr) return false;
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  return true;
}

}  // namespace

std::vector<morvane::bench::Parser>& morvane::bench::parsers() {
  static std::vector<Parser> all;
  return all;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> entries(argv + 1, argv + argc);
  if (entries.empty()) {
    const std::string pages = "/usr/share/doc/python3.11/html";
    for (const auto& p : parsers())
      entries.push_back("parse-" + std::string(p.name) + ":pages=" + pages);
    entries.push_back("convert:pages=" + pages);
  }
  for (const std::string& entry : entries)
    if (!add(entry)) {
      std::fprintf(stderr, "morvane_bench: '%s' is not KIND:NAME=PATH\n", entry.c_str());
      return 2;
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
