/*
 * Reads a folder of example files into a flat list of cases for the tests. load_cases goes through
 * the .txt files in name order, splits each into lines and runs them through a small state
 * machine: current is the case being filled and section the string that takes the next lines, null
 * between sections. Words of an options line go to apply_option, which records each one twice, as
 * a field of the library's options and as flags for the command, so that both can be run on the
 * same case.
 */
#include "case_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

void apply_option(Case& c, const std::string& word) {
  std::string key = word, value;
  if (auto eq = word.find('='); eq != std::string::npos) {
    key = word.substr(0, eq);
    value = word.substr(eq + 1);
  }
  morvane::Options& o = c.options;
  std::string flag = "--" + key;
  std::replace(flag.begin(), flag.end(), '_', '-');
  // Cleared by any option, even one that repeats a default value.
  c.default_options = false;
  // Handled apart because the general rule would give --baseurl, while the command's flag is
  // --base-url.
  if (key == "baseurl") {
    o.baseurl = value;
    c.flags.push_back("--base-url");
    c.flags.push_back(value);
    return;
  }
  // std::stoll throws on a value that is not a number, so a bare body_width with no value stops
  // the loading.
  if (key == "body_width" || key == "list_indent") {
    (key == "body_width" ? o.body_width : o.list_indent) = std::stoll(value);
    c.flags.push_back(flag);
    c.flags.push_back(value);
    return;
  }
  bool* b = key == "ignore_emphasis"        ? &o.ignore_emphasis
            : key == "ignore_links"         ? &o.ignore_links
            : key == "ignore_images"        ? &o.ignore_images
            : key == "google_doc"           ? &o.google_doc
            : key == "dash_unordered_list"  ? &o.dash_unordered_list
            : key == "asterisk_emphasis"    ? &o.asterisk_emphasis
            : key == "hide_strikethrough"   ? &o.hide_strikethrough
            : key == "escape_all"           ? &o.escape_all
            : key == "inline_links"         ? &o.inline_links
            : key == "links_each_paragraph" ? &o.links_each_paragraph
            : key == "skip_internal_links"  ? &o.skip_internal_links
                                            : nullptr;
  // A misspelt option stops the loading, so a case cannot run quietly without it.
  if (!b) throw std::runtime_error("unknown option in case file: " + key);
  *b = true;
  c.flags.push_back(flag);
}

}  // namespace

std::vector<Case> load_cases(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  // directory_iterator gives no fixed order; sorting keeps each case's index the same from run to
  // run.
  std::sort(files.begin(), files.end());

  std::vector<Case> cases;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    std::vector<std::string> lines;
    std::size_t from = 0;
    // The <= lets a text that ends in a line feed yield one last empty line: "a\n" gives "a" and
    // "".
    while (from <= text.size()) {
      std::size_t nl = text.find('\n', from);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(from, nl - from));
      from = nl + 1;
    }
    Case* current = nullptr;
    std::string* section = nullptr;
    bool first_line = false;
    for (const std::string& line : lines) {
      // Inside a section such a line is content, for instance a level-three Markdown heading.
      if (!section && line.rfind("### ", 0) == 0) {
        cases.push_back({});
        // Valid until the next push_back, which may move the cases; it is set afresh there, and
        // section is null at that point.
        current = &cases.back();
        current->file = path.filename().string();
        current->name = line.substr(4);
        section = nullptr;
        continue;
      }
      if (!current) continue;
      if (line == "===") {
        section = nullptr;
        continue;
      }
      if (!section && line.rfind("options:", 0) == 0) {
        std::istringstream words(line.substr(8));
        for (std::string w; words >> w;) apply_option(*current, w);
        continue;
      }
      if (line == "--- html" || line == "--- main" || line == "--- output") {
        section = line == "--- html"   ? &current->html
                  : line == "--- main" ? &current->main
                                       : &current->output;
        // Tells an empty output section from a case that has none.
        if (line == "--- output") current->has_output = true;
        first_line = true;
        continue;
      }
      if (section == &current->html) {
        // A flag rather than a test for an empty string, so that an empty first line still counts:
        // lines "" and "b" give "\nb".
        if (!first_line) section->push_back('\n');
        section->append(line);
        first_line = false;
      } else if (section) {
        section->append(line).push_back('\n');
      }
    }
  }
  return cases;
}
