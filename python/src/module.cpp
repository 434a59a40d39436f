// The extension module morvane._morvane: convert, convert_file and
// convert_files over the library, with the output of the morvane command
// (cli/output.h) byte for byte. Arguments are checked here, with the GIL
// held; the conversion and the file reading run with it released, so
// Python threads (and the batch's own threads) convert in parallel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "decode.h"
#include "output.h"

namespace py = pybind11;

namespace {

// What one call was asked for: the converter's options and, for bytes,
// the encoding the caller named.
struct Request {
  // Starts from the converter's defaults, so an option the caller leaves out keeps the library's
  // own value.
  morvane::Options options;
  // Empty when the caller gave no encoding or None. It applies to bytes and files; convert refuses
  // it for a str.
  std::optional<std::string> encoding;
  std::optional<unsigned> jobs;  // convert_files only
};

// Sets the Python error first, since the error_already_set constructor picks up the pending error
// and pybind11 raises that one again at the boundary. Needs the GIL. As it never returns, callers
// need no code after it.
[[noreturn]] void fail(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

std::string type_name(PyObject* o) { return Py_TYPE(o)->tp_name; }

// Takes True and False themselves, not truthiness: 1 or "no" raises TypeError instead of switching
// an option on.
bool take_bool(const char* name, PyObject* v) {
  if (!PyBool_Check(v))
    fail(PyExc_TypeError, std::string(name) + " must be bool, not " + type_name(v));
  return v == Py_True;
}

std::int64_t take_int(const char* name, PyObject* v) {
  // In Python bool is a subclass of int, so PyLong_Check alone would let body_width=True through
  // as 1.
  if (!PyLong_Check(v) || PyBool_Check(v))
    fail(PyExc_TypeError, std::string(name) + " must be int, not " + type_name(v));
  int overflow = 0;
  long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
  if (overflow) fail(PyExc_ValueError, std::string(name) + " must fit in a signed 64-bit integer");
  return n;
}

std::string_view utf8_of(PyObject* s, std::string& scratch);

std::string take_str(const char* name, PyObject* v) {
  if (!PyUnicode_Check(v))
    fail(PyExc_TypeError, std::string(name) + " must be str, not " + type_name(v));
  std::string scratch;
  // Returns a copy because the view may point into scratch, which ends with this function.
  return std::string(utf8_of(v, scratch));
}

// Reads the keyword arguments. Only the names given are looked at, so a
// call with no options costs no more than the loop's setup.
Request parse(const char* function, PyObject* kwargs, bool batch) {
  Request r;
  // With no keyword dict there is nothing to check, and the defaults stand.
  if (!kwargs) return r;
  morvane::Options& o = r.options;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // PyDict_Next hands out borrowed references and needs the dict left unchanged while it walks.
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    Py_ssize_t size = 0;
    const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
    if (!k) throw py::error_already_set();
    // Compares with the length, so a keyword holding a NUL byte cannot match a name that equals
    // just its first part.
    auto is = [name = std::string_view(k, static_cast<std::size_t>(size))](std::string_view n) {
      return name == n;
    };
    // Picks the option field whose name matches, so the eleven switches share one type check and
    // one assignment. A null pointer sends the name on to the options that take values.
    bool* flag = is("ignore_emphasis")        ? &o.ignore_emphasis
                 : is("ignore_links")         ? &o.ignore_links
                 : is("ignore_images")        ? &o.ignore_images
                 : is("google_doc")           ? &o.google_doc
                 : is("dash_unordered_list")  ? &o.dash_unordered_list
                 : is("asterisk_emphasis")    ? &o.asterisk_emphasis
                 : is("hide_strikethrough")   ? &o.hide_strikethrough
                 : is("escape_all")           ? &o.escape_all
                 : is("inline_links")         ? &o.inline_links
                 : is("links_each_paragraph") ? &o.links_each_paragraph
                 : is("skip_internal_links")  ? &o.skip_internal_links
                                              : nullptr;
    if (flag) {
      *flag = take_bool(k, value);
    } else if (is("body_width")) {
      o.body_width = take_int(k, value);
    } else if (is("list_indent")) {
      o.list_indent = take_int(k, value);
    } else if (is("base_url")) {
      o.baseurl = take_str(k, value);
    } else if (is("encoding")) {
      // None means the same as not passing the argument.
      if (value != Py_None) {
        std::string label = take_str(k, value);
        // Unknown labels are refused here, before a file is opened, and the message shows the
        // value as the caller wrote it.
        if (!morvane::cli::encoding_known(label))
          fail(PyExc_ValueError, "encoding=" + py::repr(value).cast<std::string>() +
                                     " is not an encoding that morvane can decode");
        r.encoding = std::move(label);
      }
    } else if (batch && is("jobs")) {
      if (value == Py_None) continue;
      if (!PyLong_Check(value) || PyBool_Check(value))
        fail(PyExc_TypeError, "jobs must be int or None, not " + type_name(value));
      int overflow = 0;
      long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
      // On overflow n is -1, so the sign has to come from overflow: -2**70 gives a negative
      // overflow and is refused, while 2**70 gives a positive one and is later capped at 65536. 0
      // and -3 fail on n itself.
      if (overflow < 0 || (!overflow && n < 1))
        fail(PyExc_ValueError,
             "jobs must be at least 1, not " + py::repr(value).cast<std::string>());
      // Never more threads than files, so a huge count costs nothing.
      r.jobs = overflow ? 1u << 16 : static_cast<unsigned>(std::min<long long>(n, 1 << 16));
    } else {
      // Also reached for jobs when batch is false, so convert and convert_file treat it as an
      // unknown keyword.
      fail(PyExc_TypeError, std::string(function) + "() got an unexpected keyword argument " +
                                py::repr(key).cast<std::string>());
    }
  }
  return r;
}

// The single positional argument, given by position or by its name.
PyObject* first_argument(const char* function, const char* name, const py::args& args,
                         const py::kwargs& kwargs, PyObject** rest) {
  Py_ssize_t n = PyTuple_GET_SIZE(args.ptr());
  if (n > 1)
    fail(PyExc_TypeError, std::string(function) + "() takes 1 positional argument but " +
                              std::to_string(n) + " were given");
  PyObject* kw = kwargs.ptr();
  // A borrowed reference, or null when the name is absent.
  PyObject* named = (kw && PyDict_GET_SIZE(kw)) ? PyDict_GetItemString(kw, name) : nullptr;
  // For example convert("a", html="b"), which Python's own functions refuse in the same words.
  if (n == 1 && named)
    fail(PyExc_TypeError,
         std::string(function) + "() got multiple values for argument '" + name + "'");
  if (n == 0 && !named)
    fail(PyExc_TypeError,
         std::string(function) + "() missing 1 required positional argument: '" + name + "'");
  *rest = kw;
  if (named) {
    // Options are parsed from a copy without the argument's own name.
    PyObject* copy = PyDict_Copy(kw);
    // The copy is handed to the caller through rest before the deletion, so that the caller's
    // KwargsHolder releases it even if the deletion throws.
    if (!copy) throw py::error_already_set();
    *rest = copy;
    if (PyDict_DelItemString(copy, name) != 0) throw py::error_already_set();
    // Still borrowed: the original kwargs keep this object alive, not the copy it was just removed
    // from.
    return named;
  }
  return PyTuple_GET_ITEM(args.ptr(), 0);
}

// Keeps the copy that first_argument may have made.
struct KwargsHolder {
  PyObject* original;
  PyObject* used = nullptr;
  ~KwargsHolder() {
    // Only the copy is owned here; the caller's own dict is borrowed. used stays null when
    // first_argument throws early. The holder is declared outside the blocks that release the GIL,
    // so this runs with the GIL held.
    if (used && used != original) Py_DECREF(used);
  }
};

// A str's UTF-8: a view of the str's own cached copy, or, when the str
// holds lone surrogates (which UTF-8 cannot carry), their three-byte forms
// replaced by U+FFFD in scratch, as the converter treats any other invalid
// sequence.
std::string_view utf8_of(PyObject* s, std::string& scratch) {
  Py_ssize_t size = 0;
  // The cached copy lives as long as the str, so the view is good while the caller holds the str.
  if (const char* p = PyUnicode_AsUTF8AndSize(s, &size)) return {p, static_cast<std::size_t>(size)};
  // The failed encoding left an exception pending; it must go before more of the Python API is
  // called.
  PyErr_Clear();
  PyObject* b = PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass");
  if (!b) throw py::error_already_set();
  std::string_view raw(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
  scratch.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    // Surrogates U+D800 to U+DFFF encode as ED, then A0 to BF, then one more byte. The mask keeps
    // the top three bits: U+D800 is ED A0 80 and matches, while the valid U+D7FF is ED 9F BF,
    // where 9F gives 80, and is copied as it stands.
    if (c == 0xED && i + 2 < raw.size() &&
        (static_cast<unsigned char>(raw[i + 1]) & 0xE0) == 0xA0) {
      scratch += "\xEF\xBF\xBD";
      // With the loop's own step this passes all three bytes, so one surrogate gives one U+FFFD.
      i += 2;
    } else {
      scratch.push_back(raw[i]);
    }
  }
  Py_DECREF(b);
  return scratch;
}

// The input of convert(): a view for immutable objects, a copy otherwise.
struct Input {
  // Points into the Python object's memory or into owned, so the object must stay alive for as
  // long as the view is used.
  std::string_view text;
  std::string owned;
  bool is_text = false;
};

Input input_of(PyObject* html) {
  Input in;
  if (PyUnicode_Check(html)) {
    in.text = utf8_of(html, in.owned);
    in.is_text = true;
  } else if (PyBytes_Check(html)) {
    in.text = {PyBytes_AS_STRING(html), static_cast<std::size_t>(PyBytes_GET_SIZE(html))};
  } else if (PyObject_CheckBuffer(html)) {
    Py_buffer view;
    // Asks for contiguous read-only access, so an object with gaps between its items, such as a
    // stepped memoryview, raises here. The bytes are copied because a bytearray could be changed
    // by another thread once the GIL is released.
    if (PyObject_GetBuffer(html, &view, PyBUF_CONTIG_RO) != 0) throw py::error_already_set();
    in.owned.assign(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
    in.text = in.owned;
  } else {
    fail(PyExc_TypeError, "html must be str or a bytes-like object, not " + type_name(html));
  }
  return in;
}

py::str to_python(const std::string& markdown) {
  // Bytes that are not valid UTF-8 become U+FFFD instead of raising UnicodeDecodeError.
  PyObject* s =
      PyUnicode_DecodeUTF8(markdown.data(), static_cast<Py_ssize_t>(markdown.size()), "replace");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string convert_input(const Input& in, const Request& r) {
  // A str is already decoded and skips the encoding step; bytes go the way a file's content does,
  // with the named encoding if there is one.
  return in.is_text ? morvane::cli::text_output(in.text, r.options)
                    : morvane::cli::file_output(in.text, r.options, r.encoding);
}

py::str convert(const py::args& args, const py::kwargs& kwargs) {
  KwargsHolder kw{kwargs.ptr()};
  PyObject* html = first_argument("convert", "html", args, kwargs, &kw.used);
  Request r = parse("convert", kw.used, false);
  Input in = input_of(html);
  // Checked once both sides are known. encoding=None passes with a str, because parse leaves the
  // field empty for it.
  if (in.is_text && r.encoding)
    fail(PyExc_TypeError, "encoding applies to bytes input; a str is already decoded");
  std::string markdown;
  {
    // Nothing in this block may touch a Python object through the API. The view in stays valid,
    // since the caller's arguments hold the str or bytes, and neither can change.
    py::gil_scoped_release release;
    markdown = convert_input(in, r);
  }
  return to_python(markdown);
}

// A path argument as the file system's bytes, and the object that an
// OSError names (the str or bytes that os.fspath gives).
struct Path {
  std::string bytes;
  py::object name;
};

Path path_of(PyObject* obj) {
  // Returns a new reference to a str or bytes, or raises TypeError, which is why the else branch
  // below can take bytes for granted.
  PyObject* fs = PyOS_FSPath(obj);
  if (!fs) throw py::error_already_set();
  Path p;
  p.name = py::reinterpret_steal<py::object>(fs);
  if (PyUnicode_Check(fs)) {
    // Uses the file system encoding with its error handler, so a name that os.listdir returned
    // with escaped bytes turns back into the same bytes.
    PyObject* b = PyUnicode_EncodeFSDefault(fs);
    if (!b) throw py::error_already_set();
    p.bytes.assign(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
    Py_DECREF(b);
  } else {
    p.bytes.assign(PyBytes_AS_STRING(fs), static_cast<std::size_t>(PyBytes_GET_SIZE(fs)));
  }
  // open() takes a C string and would stop at the NUL, opening a different file from the one
  // named.
  if (p.bytes.find('\0') != std::string::npos) fail(PyExc_ValueError, "embedded null byte");
  return p;
}

// Reads a whole file; returns 0 or the errno of the failure.
int read_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    // Opening a directory for reading succeeds, so it is caught here and reported as EISDIR.
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    // The size is just a hint to save reallocations. The loop below reads to the end, so a pipe,
    // or a file that grows meanwhile, is read in full.
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[1 << 16];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved before close(), which may change errno. An interrupted read (EINTR) falls through
      // and is tried again. After an error out may hold part of the file, so callers use it only
      // when the result is 0.
      err = errno;
      break;
    }
  }
  ::close(fd);
  return err;
}

// The OSError subclass that Python itself raises for this errno.
py::object os_error(int err, const py::object& filename) {
  // Called with an errno, OSError builds the matching subclass: ENOENT gives a FileNotFoundError
  // with filename set.
  PyObject* e =
      PyObject_CallFunction(PyExc_OSError, "isO", err, std::strerror(err), filename.ptr());
  if (!e) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(e);
}

py::str convert_file(const py::args& args, const py::kwargs& kwargs) {
  KwargsHolder kw{kwargs.ptr()};
  PyObject* arg = first_argument("convert_file", "path", args, kwargs, &kw.used);
  Request r = parse("convert_file", kw.used, false);
  Path p = path_of(arg);
  std::string markdown;
  int err;
  {
    py::gil_scoped_release release;
    std::string bytes;
    err = read_file(p.bytes, bytes);
    // Conversion stays in the same block as the reading, so the GIL is released and taken back
    // once per call.
    if (err == 0) markdown = morvane::cli::file_output(bytes, r.options, r.encoding);
  }
  if (err) {
    py::object e = os_error(err, p.name);
    // Raises the instance under its own type, so except FileNotFoundError works in the caller.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
    throw py::error_already_set();
  }
  return to_python(markdown);
}

// Set once when the module is initialised and held from then on; convert_files borrows it.
PyObject* files_error_type = nullptr;

py::list convert_files(const py::args& args, const py::kwargs& kwargs) {
  KwargsHolder kw{kwargs.ptr()};
  PyObject* arg = first_argument("convert_files", "paths", args, kwargs, &kw.used);
  Request r = parse("convert_files", kw.used, true);
  // Both are iterable, so without this check "ab" would be read as the two paths "a" and "b".
  if (PyUnicode_Check(arg) || PyBytes_Check(arg))
    fail(PyExc_TypeError, "paths must be an iterable of paths, not a single " + type_name(arg));
  std::vector<Path> paths;
  // Every path is resolved with the GIL held and before any file is opened, so a bad item raises
  // at once. The workers then need nothing but the plain bytes.
  for (py::handle item : py::iter(py::reinterpret_borrow<py::object>(arg)))
    paths.push_back(path_of(item.ptr()));

  const std::size_t n = paths.size();
  std::vector<std::string> results(n);
  std::vector<int> errors(n, 0);
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. The next
  // line caps it at the file count: 8 jobs for 3 files become 3, and an empty list gives 0, for
  // which no thread is started.
  unsigned jobs = r.jobs ? *r.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, n));
  std::exception_ptr failure;
  {
    py::gil_scoped_release release;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure_mutex;
    auto worker = [&] {
      try {
        // next++ gives each index to one worker, so results[k] and errors[k] are written without a
        // lock. A set stop ends the loop before another file is taken, while files already under
        // way run to their end.
        for (std::size_t k; !stop && (k = next++) < n;) {
          std::string bytes;
          errors[k] = read_file(paths[k].bytes, bytes);
          if (errors[k] == 0) results[k] = morvane::cli::file_output(bytes, r.options, r.encoding);
        }
      } catch (...) {  // out of memory: stop everyone and raise it
        // An exception that left a thread function would end the process, so it is carried out
        // through failure. The first one is kept.
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is a worker too. If no thread can be started, it
    // does the whole list alone.
    for (unsigned t = 1; t < jobs; ++t) {
      try {
        pool.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // fewer threads than asked: the ones we have do the work
      }
    }
    worker();
    // The workers use this block's locals by reference, and destroying a thread that was not
    // joined ends the process, so the join comes before the block closes.
    for (std::thread& t : pool) t.join();
  }
  // Rethrown with the GIL held again, so pybind11 can turn it into a Python exception, such as
  // MemoryError for std::bad_alloc.
  if (failure) std::rethrow_exception(failure);

  py::list out(n);
  py::list failed;
  std::string message;
  for (std::size_t k = 0; k < n; ++k) {
    // out keeps the order of the input: a failed file leaves None at its position and its OSError
    // goes to failed.
    if (errors[k]) {
      py::object e = os_error(errors[k], paths[k].name);
      failed.append(e);
      message += (message.empty() ? "" : "; ") + py::repr(paths[k].name).cast<std::string>() +
                 ": " + std::strerror(errors[k]);
      out[k] = py::none();
    } else {
      out[k] = to_python(results[k]);
      // Frees each C++ string once its Python copy exists, so the whole batch is not held twice.
      std::string().swap(results[k]);
    }
  }
  if (!failed.empty()) {
    // Gives for instance: 1 of 3 files could not be converted: 'x.html': No such file or
    // directory.
    message = std::to_string(failed.size()) + " of " + std::to_string(n) +
              " files could not be converted: " + message;
    py::object e = py::reinterpret_borrow<py::object>(files_error_type)(message);
    // The exception carries the conversions that worked as well, so one bad file does not lose the
    // rest.
    e.attr("errors") = failed;
    e.attr("results") = out;
    PyErr_SetObject(files_error_type, e.ptr());
    throw py::error_already_set();
  }
  return out;
}

// Seconds for `repeat` conversions of a str in C++ alone: the benchmark's
// yardstick for the cost of a call from Python.
double native_seconds(const py::str& html, int repeat) {
  Input in = input_of(html.ptr());
  std::string text(in.text);
  py::gil_scoped_release release;
  morvane::Options options;
  auto start = std::chrono::steady_clock::now();
  // Being volatile, it makes each result count as used, so the compiler cannot drop the
  // conversions being timed.
  volatile std::size_t sink = 0;
  for (int i = 0; i < repeat; ++i) sink = sink + morvane::cli::text_output(text, options).size();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

#include "docstrings.h"

PYBIND11_MODULE(_morvane, m) {
  py::options settings;
  // The docstrings carry their own signature line, so pybind11's generated one is turned off.
  settings.disable_function_signatures();
  m.doc() = doc::module;
  m.attr("__version__") = MORVANE_VERSION;
  // Derived from OSError, so code that catches OSError around convert_file also catches a failed
  // batch.
  files_error_type =
      PyErr_NewExceptionWithDoc("morvane.FilesError", doc::files_error, PyExc_OSError, nullptr);
  if (!files_error_type) throw py::error_already_set();
  m.attr("FilesError") = py::handle(files_error_type);
  m.def("convert", &convert, doc::convert);
  m.def("convert_file", &convert_file, doc::convert_file);
  m.def("convert_files", &convert_files, doc::convert_files);
  m.def("_native_seconds", &native_seconds, py::arg("html"), py::arg("repeat"),
        "_native_seconds(html, repeat)\n--\n\nTime of `repeat` conversions in C++ alone "
        "(benchmarks).");
}
