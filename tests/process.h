// Runs a program with arguments, an optional VANTREL_HTML value and
// standard input, and collects what it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;
};

ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                          const std::optional<std::string>& vantrel_html,
                          const std::string& input = "");
