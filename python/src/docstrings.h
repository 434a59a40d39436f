// The module's manual: what help() shows. Each function's text starts with
// its signature in the form that inspect.signature() reads.
#pragma once

namespace doc {

// A macro, not a constant, because only string literals merge with the literals beside them. Each
// user puts its own parameters and "*, " in front, which makes all of these keyword-only, and adds
// the closing parenthesis itself, so this text must end without one. The defaults are plain text
// to the compiler: changing one here changes what inspect.signature() reports, not what a call
// does.
#define MORVANE_OPTION_SIGNATURE                                                         \
  "base_url='', ignore_emphasis=False, ignore_links=False, ignore_images=False, "        \
  "google_doc=False, dash_unordered_list=False, asterisk_emphasis=False, body_width=0, " \
  "list_indent=36, hide_strikethrough=False, escape_all=False, inline_links=False, "     \
  "links_each_paragraph=False, skip_internal_links=False, encoding=None"

// Shared tail of the three function texts, each of which puts a blank line before it. Defaults
// appear here and in MORVANE_OPTION_SIGNATURE, so an edit has to touch both: list_indent, for
// example, is 36 in each. The backslash must stay the last character of every continued line, or
// the macro ends early. The #undef lines at the end of the header don't affect the strings, which
// have already taken in this text.
#define MORVANE_OPTIONS                                                                   \
  "Options (keyword only; the same as the flags of the morvane command):\n"               \
  "\n"                                                                                    \
  "  base_url: str = ''            resolve link and image targets against this URL\n"     \
  "  ignore_emphasis: bool = False write no emphasis marks\n"                             \
  "  ignore_links: bool = False    write links as their plain text\n"                     \
  "  ignore_images: bool = False   drop images\n"                                         \
  "  inline_links: bool = False    write [text](url) instead of numbered references\n"    \
  "  links_each_paragraph: bool = False\n"                                                \
  "                                write the references after every paragraph\n"          \
  "  skip_internal_links: bool = False\n"                                                 \
  "                                write links to \"#...\" as plain text\n"               \
  "  dash_unordered_list: bool = False\n"                                                 \
  "                                bullet items with \"-\" instead of \"*\"\n"            \
  "  asterisk_emphasis: bool = False\n"                                                   \
  "                                emphasis as *text*, strong as __text__\n"              \
  "  escape_all: bool = False      escape every Markdown character\n"                     \
  "  body_width: int = 0           wrap lines at this many characters (0: no wrapping)\n" \
  "  google_doc: bool = False      read formatting from a Google Docs export's CSS\n"     \
  "  list_indent: int = 36         with google_doc: points of margin per list level\n"    \
  "  hide_strikethrough: bool = False\n"                                                  \
  "                                with google_doc: drop struck-through text\n"           \
  "  encoding: str | None = None   for bytes: the encoding when there is no byte-order\n" \
  "                                mark (default: a meta charset within the first\n"      \
  "                                1024 bytes, else UTF-8); an unknown name raises\n"     \
  "                                ValueError\n"                                          \
  "\n"                                                                                    \
  "Flags must be bool and widths int: anything else raises TypeError naming the\n"        \
  "option, as does an unknown keyword. An int beyond 64 bits raises ValueError.\n"

// No signature line here, since a module isn't called. The example's result is shown as Python's
// repr, hence the doubled backslashes: help() must print \n as two characters. Its three closing
// line feeds are the two that markdownify leaves at most in a row, after the reference line, plus
// the one that text_output appends.
constexpr const char* module =
    "HTML to Markdown, byte for byte as the morvane command writes it.\n"
    "\n"
    "  >>> import morvane\n"
    "  >>> morvane.convert('<p>Hello <em>big</em> <a href=\"page.html\">world</a></p>')\n"
    "  'Hello _big_ [world][1]\\n\\n[1]: page.html\\n\\n\\n'\n"
    "\n"
    "convert() takes a str or bytes, convert_file() a path, convert_files() many\n"
    "paths on a pool of threads. Each returns what `morvane` prints for the same\n"
    "input and flags: the Markdown, cleaned up, with one final line feed.\n"
    "\n"
    "Conversions run without the global interpreter lock, so Python threads\n"
    "convert in parallel. Any input converts: invalid UTF-8 becomes U+FFFD; time\n"
    "and memory are linear in the input.\n";

// CPython splits this text at the ")\n--\n\n" marker: what comes before becomes the signature and
// what follows becomes the visible help. The split works only if the text opens with the
// function's own name and a parenthesis, and if no blank line comes before the marker. The str
// case matches text_output, which has no encoding parameter; the bytes case matches file_output,
// which does.
constexpr const char* convert =
    "convert(html, *, " MORVANE_OPTION_SIGNATURE
    ")\n--\n\n"
    "Convert HTML to Markdown and return it as str.\n"
    "\n"
    "html is a str or a bytes-like object. A str is taken as the text itself: no\n"
    "byte-order mark or meta charset is looked at, and giving `encoding` with it\n"
    "raises TypeError; lone surrogates become U+FFFD. Bytes are decoded as the\n"
    "morvane command decodes a file: a byte-order mark (UTF-8, UTF-16) wins, then\n"
    "`encoding`, then a meta charset within the first 1024 bytes, then UTF-8.\n"
    "\n"
    "The result equals the standard output of `morvane` with the matching flags\n"
    "(option ignore_links is --ignore-links, and so on): the converter's Markdown\n"
    "with list items kept together, runs of blank lines cut to one, hard breaks\n"
    "written as two spaces, and one final line feed.\n"
    "\n" MORVANE_OPTIONS;

// Leans on the text of convert() for the decoding order, so a change to that order is described
// there and holds here too. The signature marker follows the same rule as in convert().
constexpr const char* convert_file =
    "convert_file(path, *, " MORVANE_OPTION_SIGNATURE
    ")\n--\n\n"
    "Read the file at path (str, bytes or os.PathLike) and convert it as\n"
    "convert() converts bytes; the result is what `morvane path` prints.\n"
    "\n"
    "A file that cannot be read raises the OSError that open() would\n"
    "(FileNotFoundError, IsADirectoryError, PermissionError, ...), naming it.\n"
    "\n" MORVANE_OPTIONS;

// jobs stands after the "*", so it is keyword-only like the options, but it is explained in this
// text because the shared option list doesn't contain it. With None on 8 cores and 3 paths, 3
// files convert at a time, the same cap that run_batch applies. As the result is one list, the
// Markdown of every converted file is held in memory until the call returns.
constexpr const char* convert_files =
    "convert_files(paths, *, jobs=None, " MORVANE_OPTION_SIGNATURE
    ")\n--\n\n"
    "Convert many files on a pool of threads; return a list of str in the order\n"
    "of paths, each what convert_file() returns for that path.\n"
    "\n"
    "paths is any iterable of str, bytes or os.PathLike. jobs is how many files\n"
    "convert at a time: an int of at least 1, or None for one per core (never\n"
    "more than there are files). The options apply to every file.\n"
    "\n"
    "Errors: every file is attempted. If any could not be read, FilesError (an\n"
    "OSError) is raised once all are done; its message names every failed path,\n"
    "its .errors lists one OSError per failed file (in the order of paths, each\n"
    "with .filename and .errno) and its .results is the list that would have been\n"
    "returned, with None where a file failed. Conversion itself never fails.\n"
    "\n" MORVANE_OPTIONS;

// Describes an exception type, so it has no signature marker. The two lists differ in length: with
// three paths of which the second fails, .results has three entries with None at index 1, while
// .errors has one. Positions in .errors therefore don't match positions in paths; .filename tells
// which file an error belongs to.
constexpr const char* files_error =
    "Some files given to convert_files() could not be read.\n"
    "\n"
    ".errors: list of OSError, one per failed file, in the order given\n"
    ".results: list of str or None, the converted files (None where one failed)";

#undef MORVANE_OPTIONS
#undef MORVANE_OPTION_SIGNATURE

}  // namespace doc
