// morvane: converts HTML files (or standard input) to Markdown for scripts
// and batch work. Output is what vantrelmorvane prints for the same input.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "decode.h"
#include "html/parser.h"
#include "markdownify.h"
#include "output.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = R"(Usage: morvane [OPTIONS] [FILE...]
Convert HTML to Markdown. Reads the files named, or standard input when none
is named or the name is "-"; writes standard output unless told otherwise.

Output:
  -o, --output FILE        write the Markdown to FILE (one input only)
      --output-dir DIR     write each input to DIR/NAME.md; a folder named is
                           walked, its .html, .htm and .xhtml files written
                           to the same relative paths under DIR
  -j, --jobs N             convert N files at a time with --output-dir
                           (default: all cores)

Input:
      --encoding NAME      the input's encoding when it has no byte-order mark
                           (default: a meta charset in its first 1024 bytes,
                           else UTF-8)
      --base-url URL       resolve link targets against URL

Markup:
      --ignore-emphasis    write no emphasis marks
      --ignore-links       write links as their plain text
      --ignore-images      drop images
      --inline-links       write [text](url) instead of numbered references
      --links-each-paragraph
                           write the references after every paragraph
      --skip-internal-links
                           write links to "#..." as plain text
      --dash-unordered-list
                           bullet items with "-" instead of "*"
      --asterisk-emphasis  emphasis as *text*, strong as __text__
      --escape-all         escape every Markdown character
      --body-width N       wrap lines at N characters (0: no wrapping)

Google Docs:
      --google-doc         read formatting from the document's CSS
      --list-indent N      points of margin per list level (default 36)
      --hide-strikethrough drop struck-through text

Parser:
      --dump-tree          write the parsed document instead of Markdown, one
                           node per line in the html5lib tree-test format

      --help               show this help
      --version            show the version
)";

struct Usage {
  std::string message;
};

// One file of a batch: where it is read, where, under the output folder,
// its Markdown goes, and its size when listed (0 when it could not be
// found), which orders the work of several threads.
struct BatchFile {
  std::string input;
  fs::path output;
  std::uintmax_t size = 0;
};

struct Settings {
  morvane::Options options;
  std::optional<std::string> output;
  std::optional<std::string> output_dir;
  std::optional<std::string> encoding;
  unsigned jobs = 0;
  bool dump_tree = false;
  std::vector<std::string> inputs;
  // With --output-dir: the files to convert, and the folders that could
  // not be listed while walking.
  std::vector<BatchFile> batch;
  std::vector<std::string> walk_errors;
};

std::int64_t parse_int(const std::string& flag, const std::string& value, std::int64_t min) {
  std::size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(value, &used);
  } catch (...) {
    used = 0;
  }
  if (value.empty() || used != value.size() || n < min)
    throw Usage{"invalid value for " + flag + ": '" + value + "'"};
  return n;
}

// What fs::path(name).stem() is, without splitting the whole path into
// its parts: a batch's argument list may name thousands of files.
std::string stem_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (file == "." || file == ".." || dot == std::string_view::npos || dot == 0)
    return std::string(file);
  return std::string(file.substr(0, dot));
}

bool is_html_name(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".html" || ext == ".htm" || ext == ".xhtml";
}

// The HTML files under root, depth first with an explicit stack, in sorted
// order of their relative paths. Links to folders are not entered, so a
// link loop ends the walk instead of repeating it; links to files count.
void walk_folder(const fs::path& root, std::vector<BatchFile>& out,
                 std::vector<std::string>& errors) {
  std::vector<BatchFile> found;
  std::vector<fs::path> pending{fs::path()};
  while (!pending.empty()) {
    fs::path rel = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(root / rel, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      fs::path name = rel / entry.path().filename();
      std::error_code kind_ec;
      bool link = entry.is_symlink(kind_ec);
      bool folder = entry.is_directory(kind_ec);
      if (folder && !link) {
        pending.push_back(name);
      } else if (!folder && is_html_name(name)) {
        fs::path target = name;
        target.replace_extension(".md");
        std::error_code size_ec;
        std::uintmax_t size = entry.file_size(size_ec);
        found.push_back({(root / name).string(), target, size_ec ? 0 : size});
      }
    }
    if (ec) errors.push_back((root / rel).string() + ": " + ec.message());
  }
  std::sort(found.begin(), found.end(), [](const BatchFile& x, const BatchFile& y) {
    return x.output.generic_string() < y.output.generic_string();
  });
  for (BatchFile& f : found) out.push_back(std::move(f));
}

// A batch's threads, made once: they look its inputs up and then convert
// them. The caller is one of them; the others wait for the next job.
class Crew {
 public:
  Crew() = default;
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  // A batch of several threads ends with the process instead (run_batch).
  ~Crew() {
    stop_ = true;
    ++generation_;
    generation_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Up to n threads in all, the caller's included; fewer where the system
  // gives no more.
  void grow_to(unsigned n) {
    try {
      while (size() < n)
        threads_.emplace_back([this, seen = generation_.load()]() mutable {
          for (;;) {
            generation_.wait(seen);
            seen = generation_.load();
            if (stop_) return;
            (*job_)();
            if (--running_ == 0) running_.notify_one();
          }
        });
    } catch (const std::system_error&) {
      // They share the work all the same.
    }
  }
  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs job on every thread, the caller's included; returns once all are done.
  void run(const std::function<void()>& job) {
    job_ = &job;
    running_ = static_cast<unsigned>(threads_.size());
    ++generation_;
    generation_.notify_all();
    job();
    for (unsigned left; (left = running_.load()) != 0;) running_.wait(left);
  }

 private:
  std::vector<std::thread> threads_;
  const std::function<void()>* job_ = nullptr;
  std::atomic<unsigned> generation_{0};
  std::atomic<unsigned> running_{0};
  std::atomic<bool> stop_{false};
};

// The status of each name, or nothing where it cannot be had. Each stat
// walks its whole path, so a long list is shared among the crew (490 paths
// took 0.9 ms on one thread, all before the first conversion).
std::vector<std::optional<struct stat>> stat_each(const std::vector<std::string>& names,
                                                  Crew& crew) {
  std::vector<std::optional<struct stat>> found(names.size());
  std::atomic<std::size_t> next{0};
  crew.run([&] {
    constexpr std::size_t kStep = 32;
    for (std::size_t from; (from = next.fetch_add(kStep)) < names.size();) {
      for (std::size_t i = from; i < std::min(from + kStep, names.size()); ++i) {
        struct stat st {};
        if (::stat(names[i].c_str(), &st) == 0) found[i] = st;
      }
    }
  });
  return found;
}

Settings parse_arguments(int argc, char** argv, bool& help, bool& version) {
  Settings s;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      s.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      if (auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {  // -oFILE, -j4
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    auto take_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) throw Usage{"option " + name + " needs a value"};
      return argv[++i];
    };
    auto no_value = [&] {
      if (has_value) throw Usage{"option " + name + " takes no value"};
    };
    morvane::Options& o = s.options;
    bool* flag = name == "--ignore-emphasis"        ? &o.ignore_emphasis
                 : name == "--ignore-links"         ? &o.ignore_links
                 : name == "--ignore-images"        ? &o.ignore_images
                 : name == "--google-doc"           ? &o.google_doc
                 : name == "--dash-unordered-list"  ? &o.dash_unordered_list
                 : name == "--asterisk-emphasis"    ? &o.asterisk_emphasis
                 : name == "--hide-strikethrough"   ? &o.hide_strikethrough
                 : name == "--escape-all"           ? &o.escape_all
                 : name == "--inline-links"         ? &o.inline_links
                 : name == "--links-each-paragraph" ? &o.links_each_paragraph
                 : name == "--skip-internal-links"  ? &o.skip_internal_links
                                                    : nullptr;
    if (flag) {
      no_value();
      *flag = true;
    } else if (name == "--dump-tree") {
      no_value();
      s.dump_tree = true;
    } else if (name == "--help" || name == "-h") {
      no_value();
      help = true;
    } else if (name == "--version") {
      no_value();
      version = true;
    } else if (name == "--base-url") {
      o.baseurl = take_value();
    } else if (name == "--body-width") {
      o.body_width = parse_int(name, take_value(), INT64_MIN);
    } else if (name == "--list-indent") {
      o.list_indent = parse_int(name, take_value(), INT64_MIN);
    } else if (name == "-o" || name == "--output") {
      s.output = take_value();
      if (s.output->empty()) throw Usage{"option " + name + " needs a file name"};
    } else if (name == "--output-dir") {
      s.output_dir = take_value();
      if (s.output_dir->empty()) throw Usage{"option --output-dir needs a folder name"};
    } else if (name == "-j" || name == "--jobs") {
      s.jobs = static_cast<unsigned>(parse_int(name, take_value(), 1));
    } else if (name == "--encoding") {
      s.encoding = take_value();
      if (!morvane::cli::encoding_known(*s.encoding))
        throw Usage{"unknown encoding: '" + *s.encoding + "'"};
    } else {
      throw Usage{"unknown option: " + arg};
    }
  }
  if (s.inputs.empty()) s.inputs.emplace_back("-");
  if (s.output && s.output_dir) throw Usage{"-o and --output-dir exclude each other"};
  if (!s.output_dir) {
    for (const std::string& in : s.inputs) {
      std::error_code ec;
      if (in != "-" && fs::is_directory(in, ec))
        throw Usage{"'" + in + "' is a folder: add --output-dir DIR to convert the files in it"};
    }
  }
  if (s.output && s.inputs.size() > 1)
    throw Usage{"-o takes one input, not " + std::to_string(s.inputs.size())};
  if (s.output_dir) {
    for (const std::string& in : s.inputs)
      if (in == "-") throw Usage{"--output-dir needs named files, not standard input"};
  }
  return s;
}

unsigned jobs_of(const Settings& s) {
  return s.jobs ? s.jobs : std::max(1u, std::thread::hardware_concurrency());
}

// The files of --output-dir: the inputs named, folders walked. The crew
// looks the names up; Usage where two inputs would write one output.
void plan_batch(Settings& s, Crew& crew) {
  // One stat tells a folder from a file and gives the file's size; up to
  // one thread per 64 names shares the list.
  crew.grow_to(static_cast<unsigned>(std::clamp<std::size_t>(s.inputs.size() / 64, 1, jobs_of(s))));
  const std::vector<std::optional<struct stat>> status = stat_each(s.inputs, crew);
  for (std::size_t i = 0; i < s.inputs.size(); ++i) {
    const std::string& in = s.inputs[i];
    const std::optional<struct stat>& st = status[i];
    if (st && S_ISDIR(st->st_mode)) {
      walk_folder(in, s.batch, s.walk_errors);
    } else {
      s.batch.push_back(
          {in, stem_of(in) + ".md", st ? static_cast<std::uintmax_t>(st->st_size) : 0});
    }
  }
  // Each output path normalized once, not at every comparison of the sort;
  // a named file's (one name, no folder) is normal as it is.
  std::vector<std::pair<std::string, const BatchFile*>> by_output;
  by_output.reserve(s.batch.size());
  for (const BatchFile& f : s.batch) {
    const std::string& name = f.output.native();
    by_output.emplace_back(
        name.find('/') == std::string::npos ? name : f.output.lexically_normal().generic_string(),
        &f);
  }
  std::stable_sort(by_output.begin(), by_output.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t k = 1; k < by_output.size(); ++k)
    if (by_output[k].first == by_output[k - 1].first)
      throw Usage{"'" + by_output[k - 1].second->input + "' and '" + by_output[k].second->input +
                  "' would both write " + by_output[k].first};
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A whole file, or standard input for "-", into out: a regular file in one
// read of the size it has when opened. Standard input is read to its end
// or to its first error, whichever comes first.
bool read_all(const std::string& name, std::string& out, std::string& error) {
  const bool standard_input = name == "-";
  const int fd = standard_input ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  const std::size_t known = sized ? static_cast<std::size_t>(st.st_size) : 0;
  out.resize(sized ? known : std::size_t{1} << 16);
  std::size_t used = 0;
  bool ok = true;
  while (!sized || used < known) {
    if (used == out.size()) out.resize(2 * out.size());
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !standard_input) {
      error = std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  if (!standard_input) ::close(fd);
  return ok;
}

// A name beside the target that no other process or thread writes.
fs::path temporary_name(const fs::path& target) {
  static const std::string pid = std::to_string(::getpid());
  fs::path tmp = target;
  tmp += ".tmp-" + pid + "-" +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  return tmp;
}

// Writes the text to an unnamed file in the target's folder and links it
// in under the target's name, or under a temporary name and renamed over a
// target that exists. True once the text is in place; false leaves nothing
// behind, as where the system has no unnamed files or no /proc.
bool write_unnamed(const fs::path& target, const std::string& text) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // By its descriptor where the system allows that (Linux 6.10 on, or a
  // caller with CAP_DAC_READ_SEARCH), else by its name under /proc, whose
  // lookup took 2.7 us of the 53 us that placing a file took.
  static std::atomic<bool> by_descriptor{true};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  auto link_as = [&](const fs::path& name) {
    if (by_descriptor) {
      if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
      by_descriptor = false;
    }
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  bool placed = write_all(fd, text);
  if (placed && !link_as(target)) {
    const fs::path tmp = temporary_name(target);
    placed = errno == EEXIST && link_as(tmp);
    if (placed && std::rename(tmp.c_str(), target.c_str()) != 0) {
      std::remove(tmp.c_str());
      placed = false;
    }
  }
  if (::close(fd) != 0 && placed) {
    std::remove(target.c_str());
    placed = false;
  }
  return placed;
}

// Puts the text in place whole, so that a failed write leaves no partial
// file. An unnamed file takes the folder's lock once, by its link, where a
// temporary name takes it twice (create and rename), and threads writing
// into one folder queue on that lock; the temporary name is the fallback.
bool write_atomically(const fs::path& target, const std::string& text, std::string& error) {
  if (write_unnamed(target, text)) return true;
  const fs::path tmp = temporary_name(target);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = write_all(fd, text);
  if (!ok) error = std::strerror(errno);
  ok = (::close(fd) == 0) && ok;
  if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    if (error.empty()) error = "write failed";
    std::remove(tmp.c_str());
  }
  return ok;
}

// A batch touches tens of megabytes of heap on every thread and gives it
// back between files: backed by huge pages, that costs hundreds of page
// faults instead of thousands. The heap is padded so that it grows
// rarely; the mapping that holds the calling thread's heap (found through a
// block taken from it) is then advised. Advice only: where the system does
// not follow it, nothing changes.
void back_heap_with_huge_pages() {
  void* probe = std::malloc(std::size_t{1} << 20);
  if (!probe) return;
  if (std::FILE* maps = std::fopen("/proc/self/maps", "re")) {
    const std::less_equal<const void*> not_after;
    void* from = nullptr;
    void* to = nullptr;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
      if (std::sscanf(line, "%p-%p", &from, &to) == 2 && not_after(from, probe) &&
          !not_after(to, probe)) {
        ::madvise(from, static_cast<std::size_t>(static_cast<char*>(to) - static_cast<char*>(from)),
                  MADV_HUGEPAGE);
        break;
      }
    }
    std::fclose(maps);
  }
  std::free(probe);
}

std::string convert(std::string&& bytes, const Settings& s) {
  if (s.dump_tree) {
    std::string text =
        morvane::to_valid_utf8(morvane::cli::decode_to_utf8(std::move(bytes), s.encoding));
    return morvane::html::dump_tree(morvane::html::ParsedDocument(text).root());
  }
  return morvane::cli::file_output(std::move(bytes), s.options, s.encoding);
}

int run_batch(const Settings& s, Crew& crew) {
  fs::path dir = *s.output_dir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::cerr << "morvane: " << dir.string() << ": " << ec.message() << "\n";
    return 1;
  }
  for (const std::string& error : s.walk_errors) std::cerr << "morvane: " << error << "\n";
  const std::vector<BatchFile>& files = s.batch;
  // The folders under dir that the outputs go to, each made once, by the
  // first file written into it; one that cannot be made fails its files
  // when they are written.
  std::vector<fs::path> folders;
  for (const BatchFile& f : files)
    if (f.output.has_parent_path()) folders.push_back(f.output.parent_path());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<std::once_flag> made(folders.size());
  auto make_folder_of = [&](const BatchFile& f) {
    if (!f.output.has_parent_path()) return;
    std::size_t i = static_cast<std::size_t>(
        std::lower_bound(folders.begin(), folders.end(), f.output.parent_path()) - folders.begin());
    std::call_once(made[i], [&] {
      std::error_code ignored;
      fs::create_directories(dir / folders[i], ignored);
    });
  };
  crew.grow_to(static_cast<unsigned>(std::min<std::size_t>(jobs_of(s), files.size())));
  const unsigned jobs = crew.size();
  // Several threads take the largest files first, so that the batch ends
  // on small ones and the threads finish together, instead of one thread
  // still converting a large page it took up late. One thread keeps the
  // order given, and with it the order of its error messages.
  std::vector<const BatchFile*> queue;
  queue.reserve(files.size());
  for (const BatchFile& f : files) queue.push_back(&f);
  if (jobs > 1)
    std::stable_sort(queue.begin(), queue.end(),
                     [](const BatchFile* x, const BatchFile* y) { return x->size > y->size; });
  // Each thread first converts a lane of its own: a run of the queue,
  // largest first, of up to three quarters of one thread's share of the
  // bytes (or one page larger than that). The memory that a lane's first
  // page grew serves the next without new page faults, so only the first
  // lanes, of the largest pages, fault in much, where taking the queue page
  // by page each thread would fault in enough for one of the largest. The
  // smallest pages, the last quarter, then go to whichever thread is free,
  // so that the threads finish together. The calling thread takes the
  // first lane.
  std::vector<std::size_t> lane_ends;
  if (jobs > 1) {
    std::uintmax_t total = 0;
    for (const BatchFile* f : queue) total += f->size;
    const std::uintmax_t room = total / jobs / 4 * 3;
    std::size_t end = 0;
    while (lane_ends.size() < jobs && end < queue.size()) {
      std::uintmax_t taken = queue[end++]->size;
      while (end < queue.size() && taken + queue[end]->size <= room) taken += queue[end++]->size;
      lane_ends.push_back(end);
    }
  }
  const std::size_t lanes_end = lane_ends.empty() ? 0 : lane_ends.back();
  std::atomic<unsigned> lanes_taken{1};  // the first is the caller's
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<std::size_t> next{lanes_end}, done{0}, failed{0};
  std::mutex err_mutex;
  const bool progress = ::isatty(2);
  const auto started = std::chrono::steady_clock::now();
  auto report = [&] {
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "\r[%zu/%zu] %.1f files/s", done.load(), files.size(),
                 secs > 0 ? done.load() / secs : 0.0);
    std::fflush(stderr);
  };
  const std::function<void()> worker = [&] {
    // Several threads' heaps stay in small pages, as the huge-page faults of
    // threads faulting at the same time queue on each other; the thread of
    // the first lane, the largest pages, is the exception (-j 8 over the
    // python docs: 37.6 -> 37.1 ms median, 40 alternating runs).
    const bool first_lane = std::this_thread::get_id() == caller;
    if (jobs == 1 || first_lane) back_heap_with_huge_pages();
    // The lane's pages, [own, own_end): none for a thread beyond the lanes.
    const unsigned lane = first_lane ? 0 : lanes_taken++;
    std::size_t own = 0, own_end = 0;
    if (lane < lane_ends.size()) {
      own = lane == 0 ? 0 : lane_ends[lane - 1];
      own_end = lane_ends[lane];
    }
    for (std::size_t k; (k = own < own_end ? own++ : next++) < queue.size();) {
      const BatchFile& file = *queue[k];
      const std::string& in = file.input;
      std::string bytes, error;
      bool ok = read_all(in, bytes, error);
      if (ok) {
        fs::path target = dir / file.output;
        std::string markdown = convert(std::move(bytes), s);
        make_folder_of(file);
        ok = write_atomically(target, markdown, error);
        if (!ok) error = target.string().append(": ").append(error);
      } else {
        error = std::string(in).append(": ").append(error);
      }
      std::lock_guard<std::mutex> lock(err_mutex);
      if (!ok) {
        ++failed;
        if (progress) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
      }
      ++done;
      if (progress) report();
    }
  };
  crew.run(worker);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (progress) std::fputs("\r\033[K", stderr);
  bool errors = failed || !s.walk_errors.empty();
  std::fprintf(stderr, "morvane: converted %zu of %zu files in %.2f s%s\n",
               files.size() - failed.load(), files.size(), secs,
               errors ? " (see the errors above)" : "");
  // Every output is in place and closed. The crew's threads are not ended
  // and joined: as each one ends it unmaps its memory, and those unmappings
  // queue on the address space's lock, where the exit frees all of it at
  // once (the last 0.3 to 0.6 ms of a -j 8 run over the python docs).
  // Nothing is left to flush but the standard streams; exit handlers (a
  // leak checker's report among them) do not run.
  if (jobs > 1) {
    std::fflush(nullptr);
    std::_Exit(errors ? 1 : 0);
  }
  return errors ? 1 : 0;
}

// From this size on, one conversion touches enough heap for huge pages to
// pay (the parse tree has a range of its own, html/arena.h): a 50 MB page
// 462 -> 415 ms and a 10 MB text node 41 -> 26 ms, for 4 to 5 MB more peak
// memory; a 10 MB page is even.
constexpr std::size_t kHugeInput = std::size_t{4} << 20;

// The heap for the conversions of a large input and the inputs after it:
// padded to hold a conversion's blocks, up to 32 MB each (malloc's limit)
// taken from it and not mapped each for itself, and backed by huge pages.
void heap_for_large_input(std::size_t bytes) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(8 * bytes, std::size_t{1} << 30)));
  back_heap_with_huge_pages();
}

int run_sequential(const Settings& s) {
  int status = 0, write_error = 0;
  bool huge = false;
  std::string all;
  for (const std::string& in : s.inputs) {
    std::string bytes, error;
    if (!read_all(in, bytes, error)) {
      std::cerr << "morvane: " << in << ": " << error << "\n";
      status = 1;
      continue;
    }
    if (!huge && bytes.size() >= kHugeInput) {
      huge = true;
      heap_for_large_input(bytes.size());
    }
    std::string markdown = convert(std::move(bytes), s);
    if (s.output) {
      all = std::move(markdown);
    } else if (write_error == 0 && !write_all(1, markdown)) {
      write_error = errno;
    }
  }
  if (s.output && status == 0) {
    std::string error;
    if (!write_atomically(*s.output, all, error)) {
      std::cerr << "morvane: " << *s.output << ": " << error << "\n";
      status = 1;
    }
  }
  if (write_error != 0) {
    std::cerr << "morvane: standard output: " << std::strerror(write_error) << "\n";
    status = 1;
  }
  return status;
}

int usage_error(const Usage& u) {
  std::cerr << "morvane: " << u.message << "\nTry 'morvane --help' for more information.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false, version = false;
  Settings settings;
  try {
    settings = parse_arguments(argc, argv, help, version);
  } catch (const Usage& u) {
    return usage_error(u);
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (version) {
    std::printf("morvane %s\n", MORVANE_VERSION);
    return 0;
  }
  try {
    if (!settings.output_dir) {
      // Blocks of 4 MB and more (a large page's text and output) are mapped
      // for themselves and unmapped when freed, which keeps the peak of one
      // large conversion low (an input of 4 MB or more changes that for
      // itself: heap_for_large_input).
      mallopt(M_MMAP_THRESHOLD, 4 << 20);
      return run_sequential(settings);
    }
    Crew crew;
    try {
      plan_batch(settings, crew);
    } catch (const Usage& u) {
      return usage_error(u);
    }
    // A batch keeps up to 32 MB of freed memory for its next files instead
    // of handing it back and faulting it in again, and grows a heap 64 MB at
    // a time, as back_heap_with_huge_pages needs. Its blocks up to 32 MB
    // come from the heap too: each one mapped and unmapped for itself would
    // stop every thread for the unmapping (-j 8 over the python docs: 52.3
    // -> 50.0 and 51.0 -> 49.5 ms median in alternating runs, the peak 76 ->
    // 74 MB). Set once the batch is planned: set before, the planning's
    // blocks moved the heap's later ones out of huge pages (-j 1 over the
    // python docs 3 % slower).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    return run_batch(settings, crew);
  } catch (const std::exception& e) {
    std::cerr << "morvane: " << e.what() << "\n";
    return 1;
  }
}
