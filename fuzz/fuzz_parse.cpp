// The HTML parser alone on arbitrary bytes: besides crashes and undefined
// behaviour, a finding is a walk that does not leave every node it enters
// in order, or a tree printed from valid UTF-8 that is not valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "html/parser.h"
#include "html_document.h"
#include "text_ops.h"

namespace {

class PairCheck final : public morvane::html::Visitor {
 public:
  void enter(std::string_view name, std::span<const morvane::html::Attribute>,
             std::size_t depth) override {
    if (depth != open_.size()) std::abort();
    open_.emplace_back(name);
  }
  void leave(std::string_view name, std::size_t depth) override {
    if (open_.empty() || open_.back() != name || depth != open_.size() - 1) std::abort();
    open_.pop_back();
  }
  bool balanced() const { return open_.empty(); }

 private:
  std::vector<std::string> open_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  morvane::html::ParsedDocument parsed(input);
  std::string tree = morvane::html::dump_tree(parsed.root());
  if (morvane::is_valid_utf8(input) && !morvane::is_valid_utf8(tree)) std::abort();

  morvane::html::Document document(input);
  PairCheck check;
  document.walk(check);
  if (!check.balanced()) std::abort();
  return 0;
}
