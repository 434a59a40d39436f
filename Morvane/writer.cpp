// The output writer: every piece of Markdown goes through o(), which owns
// pending breaks, the quote prefix, pending spaces and due link references.
#include "morvane.h"

#include "StringHelpers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

// With the escaping patterns at their defaults (escapes_are_default), the
// escaping and white-space collapse of a text in one pass; the escaped text
// before the collapse is appended to *escaped when that is given.
bool escapes_are_default(const Morvane& m, bool snob);
// The result is text itself when nothing changes it, else a view of out.
std::string_view escaped_collapsed(const Morvane& m, std::string_view text, bool snob,
                                   std::string& out, std::string* escaped = nullptr);

namespace {

bool in_writer_white(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == 0x11 || c == 0x12 || c == ' ';
}

// Whether s holds a line feed, without a call: most texts of preformatted
// blocks are a token of a few bytes.
bool has_line_feed(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n < 8) {
    for (char c : s)
      if (c == '\n') return true;
    return false;
  }
#if defined(__SSE2__)
  // Sixteen bytes a step, the last block overlapping the one before; up to
  // sixteen bytes, two words that overlap.
  const __m128i lf = _mm_set1_epi8('\n');
  auto lf_in = [lf](__m128i x) { return _mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)) != 0; };
  if (n <= 16) {
    std::uint64_t first, last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + n - 8, 8);
    return lf_in(_mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first)));
  }
  return any_block<16>(s, [lf_in](const char* b) {
    return lf_in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  });
#else
  return s.find('\n') != std::string_view::npos;
#endif
}

// Whether s is white space alone, and not empty: most such texts, between
// blocks, are a line feed and an indentation.
bool all_white(std::string_view s) {
  for (char c : s)
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  return !s.empty();
}

}  // namespace

// "(\[\^(.*?)\]\: (.*?)) ↩" -> "$1", as a scan: the lazy groups cannot
// leave the line, so a "[^" matches with the first "]: " after it and the
// first " ↩" after that, or every "[^" of the line fails alike.
std::string Morvane::remove_footnote_arrows(std::string input) {
  static constexpr std::string_view arrow = " \u21A9";
  // The arrow's own bytes first: its lead byte is rare in most text.
  if (find_bytes(input, arrow.substr(1)) == std::string::npos ||
      find_bytes(input, "[^") == std::string::npos)
    return input;
  std::string_view text = input;
  std::string out;
  std::size_t copied = 0, pos = 0, line_end = 0;
  while ((pos = text.find("[^", pos)) != std::string_view::npos) {
    if (pos >= line_end) {
      line_end = pos;
      while (line_end < text.size() && line_terminator_at(text, line_end) == 0) ++line_end;
    }
    std::string_view line = text.substr(0, line_end);
    std::size_t colon = line.find("]: ", pos + 2);
    std::size_t mark = colon == std::string_view::npos ? colon : line.find(arrow, colon + 3);
    if (mark == std::string_view::npos) {
      pos = line_end;
      continue;
    }
    out.append(text.substr(copied, mark - copied));
    copied = pos = mark + arrow.size();
  }
  if (copied == 0) return input;
  out.append(text.substr(copied));
  return out;
}

void Morvane::outtextf(std::string_view s) { add_piece(s); }

void Morvane::add_piece(std::string_view s) { append_piece(s); }

void Morvane::add_piece(std::initializer_list<std::string_view> parts) {
  outtextlist.push_back(parts);
  if (std::string_view piece = outtextlist.back(); !piece.empty()) lastWasNL = piece.back() == '\n';
}

void Morvane::pbr() {
  if (p_p == 0) p_p = 1;
}

void Morvane::soft_br() {
  pbr();
  br_toggle = "__BR__";
}

bool Morvane::onlywhite(std::string_view) { return false; }

bool Morvane::is_absolute_link(std::string_view target) const {
  if (absolute_url_matcher != "^[a-zA-Z+]+://") return matches(target, absolute_url_matcher);
  std::size_t i = 0;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+'; };
  while (i < target.size() && letter(target[i])) ++i;
  return i > 0 && target.substr(i, 3) == "://";
}

std::string Morvane::link_target(std::string_view href) const {
  std::string target = clean_href(href);
  if (is_absolute_url(baseurl)) target = resolve_reference(baseurl, target);
  // Only a space byte is a space character.
  if (target.find(' ') != std::string::npos) target = replace(target, " ", "%20");
  // An empty destination must still read as one, or every later
  // reference line turns into plain text.
  return target.empty() ? "<>" : target;
}

std::string_view Morvane::reference_target(std::string_view href, bool resolving,
                                           std::string& storage) const {
  return reference_target(href, resolving, !has_space_or_control(href), storage);
}

std::string_view Morvane::reference_target(std::string_view href, bool resolving, bool plain,
                                           std::string& storage) const {
  // Cleaning removes only bytes up to the space, a space is what "%20"
  // replaces, and only an absolute base resolves.
  if (!href.empty() && !resolving && plain) return href;
  storage = link_target(href);
  return storage;
}

void Morvane::o(std::string data, bool puredata, std::string_view force) {
  const Force how = force == "0" ? Force::if_any : force == "end" ? Force::end : Force::always;
  write(data, data, puredata, how);
}

void Morvane::out(std::string_view data) { write(data, text_piece_, false, Force::if_any); }

[[gnu::always_inline]] inline void Morvane::write(std::string_view data, std::string& room,
                                                  bool puredata, Force force) {
  if (abbr_data || quiet || google_doc || puredata) {
    write_other(data, room, puredata, force);
    return;
  }
  put(data, room, false, force);
}

void Morvane::write_other(std::string_view data, std::string& room, bool puredata, Force force) {
  if (abbr_data) abbr_data->append(data);
  if (quiet) return;
  if (google_doc) {
    std::size_t lead = 0;
    while (lead < data.size() && in_writer_white(data[lead])) ++lead;
    bool rest_empty = lead == data.size();
    if (drop_white_space && !pre && !code) data.remove_prefix(lead);
    if (!rest_empty) drop_white_space = false;
  }
  const bool collapsed = puredata && !pre;
  if (collapsed) {
    room = collapse_white_space(data);
    data = room;
  }
  put(data, room, collapsed, force);
}

namespace {

// startswith(s, c) for a printable ASCII c: an ASCII byte after it always
// ends its character.
bool starts_with_char(std::string_view s, char c) {
  if (!s.starts_with(c)) return false;
  return s.size() == 1 || static_cast<unsigned char>(s[1]) < 0x80 ||
         startswith(s, std::string_view(&c, 1));
}

// replace(s, "\n", "\n" + prefix) appended to out: a line feed after a
// carriage return is part of that character and keeps no prefix.
void append_prefixed_lines(std::string& out, std::string_view s, std::string_view prefix) {
  std::size_t copied = 0;
  for (std::size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 1)) {
    if (at > 0 && s[at - 1] == '\r') continue;
    out.append(s, copied, at + 1 - copied).append(prefix);
    copied = at + 1;
  }
  out.append(s, copied);
}

}  // namespace

void Morvane::append_prefix(std::string& out, bool quote_space) const {
  if (blockquote > 0) out.append(static_cast<std::size_t>(blockquote), '>');
  if (quote_space) out.push_back(' ');
  if (pre) out.append(4 * std::max<std::size_t>(list.size(), 1), ' ');
}

std::string_view Morvane::with_line_feed(std::string_view data, std::string& room) {
  std::string text;
  text.reserve(data.size() + 1);
  text.append(1, '\n').append(data);
  room = std::move(text);
  return room;
}

std::string_view Morvane::prefixed_lines(std::string_view data, std::string& room,
                                         bool quote_space) {
  std::string bq;
  append_prefix(bq, quote_space);
  // The lines are put together in room, whose capacity serves text after
  // text, unless the text is in room already.
  const std::less<const char*> before;
  if (!before(data.data(), room.data()) && before(data.data(), room.data() + room.size())) {
    std::string lines;
    append_prefixed_lines(lines, data, bq);
    room = std::move(lines);
  } else {
    room.clear();
    append_prefixed_lines(room, data, bq);
  }
  return room;
}

void Morvane::write_breaks(bool quote_space) {
  std::string breaks = br_toggle;
  breaks.push_back('\n');
  append_prefix(breaks, quote_space);
  const std::size_t unit = breaks.size();
  breaks.reserve(unit * static_cast<std::size_t>(p_p));
  for (std::int64_t k = 1; k < p_p; ++k) breaks.append(breaks, 0, unit);
  add_piece(breaks);
  space = false;
  br_toggle.clear();
}

void Morvane::write_references(bool end) {
  if (end) add_piece("\n");
  // The entries not yet due move to the front, in order; the list keeps its room.
  std::size_t kept = 0;
  bool wrote = false;
  const bool resolving = is_absolute_url(baseurl);
  std::string storage;
  // One line: the parts of its "[count]: ", the target, the title if any.
  auto write = [&](std::string_view target, std::optional<std::string_view> title, auto... lead) {
    if (title)
      add_piece({lead..., target, " \"", *title, "\"\n"});
    else
      add_piece({lead..., target, "\n"});
    wrote = true;
  };
  if (one_shot_) {
    // The entries of a stay empty there: the records hold what is written.
    for (const RecordedLink& link : recorded_links_) {
      if (link.outcount < outcount) {
        // "[" + count + "]: " in one part.
        char lead[24];
        lead[0] = '[';
        char* at = std::to_chars(lead + 1, lead + 21, link.count).ptr;
        std::memcpy(at, "]: ", 3);
        const std::string_view href = recorded_text(link.href_at, link.href_size);
        std::optional<std::string_view> title;
        if (link.title_at != std::string::npos)
          title = recorded_text(link.title_at, link.title_size);
        write(reference_target(href, resolving, link.plain_href, storage), title,
              std::string_view(lead, static_cast<std::size_t>(at + 3 - lead)));
      } else {
        recorded_links_[kept++] = link;
      }
    }
    recorded_links_.resize(kept);
    if (kept == 0) recorded_text_.clear();
  } else {
    // Whether an entry's "outcount" is below outcount (one that is no number
    // counts as 0); the digits recorded here are read without a call.
    auto recorded_before = [this](std::string_view v) {
      if (v.empty() || v.size() > 18) return parse_decimal(v).value_or(0) < outcount;
      std::int64_t n = 0;
      for (char c : v) {
        if (c < '0' || c > '9') return parse_decimal(v).value_or(0) < outcount;
        n = n * 10 + (c - '0');
      }
      return n < outcount;
    };
    for (AttrMap& link : a) {
      // Entries recorded here always hold these; one a caller put in
      // without them is read as if they were empty. The first pair of a
      // name counts, as for get(); one pass finds all four.
      const std::string *href = nullptr, *title = nullptr, *count = nullptr, *out = nullptr;
      for (const auto& [key, v] : link.items()) {
        const std::string_view name = key;
        const std::string** slot = name == "href"       ? &href
                                   : name == "title"    ? &title
                                   : name == "count"    ? &count
                                   : name == "outcount" ? &out
                                                        : nullptr;
        if (slot && !*slot) *slot = &v;
      }
      auto value = [](const std::string* v) {
        return v ? std::string_view(*v) : std::string_view();
      };
      if (recorded_before(value(out))) {
        write(reference_target(value(href), resolving, storage),
              title ? std::optional<std::string_view>(*title) : std::nullopt, std::string_view("["),
              value(count), std::string_view("]: "));
      } else {
        if (&link != &a[kept]) a[kept] = std::move(link);
        ++kept;
      }
    }
  }
  if (wrote) add_piece("\n");
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(kept), a.end());
  link_index_for_size_ = static_cast<std::size_t>(-1);
}

[[gnu::always_inline]] inline void Morvane::put(std::string_view data, std::string& room,
                                                bool collapsed, Force force) {
  if (collapsed && data.starts_with(' ')) {
    // A space before a byte from 0x80 may begin a character of its own.
    if (data.size() > 1 && static_cast<unsigned char>(data[1]) >= 0x80) {
      put_space_lead(data, room, force);
      return;
    }
    space = true;
    data.remove_prefix(1);
  }

  if (data.empty() && force == Force::if_any) return;
  // Most writes find nothing pending but perhaps a space, outside
  // preformatted text: the text goes to the list at once, each rarer case
  // to a call that ends the write.
  if (force == Force::end || p_p != 0 || start || startpre) {
    put_pending(data, room, force);
    return;
  }
  if (pre) {
    put_preformatted(data, room, force);
    return;
  }
  append_text(data);
}

void Morvane::put_space_lead(std::string_view data, std::string& room, Force force) {
  if (startswith(data, " ")) {
    space = true;
    data.remove_prefix(1);
  }
  put(data, room, false, force);
}

void Morvane::put_preformatted(std::string_view data, std::string& room, Force force) {
  // Only a line feed needs more than any other text.
  if (!has_line_feed(data)) {
    append_text(data);
    return;
  }
  put_pending(data, room, force);
}

void Morvane::append_text(std::string_view data) {
  if (space) {
    put_spaced(data);
    return;
  }
  ++outcount;
  append_piece(data);
}

void Morvane::put_spaced(std::string_view data) {
  if (!lastWasNL) append_piece(" ");
  space = false;
  ++outcount;
  append_piece(data);
}

void Morvane::put_due(std::string_view data, bool quote_space, bool end) {
  if (start) {
    space = false;
    p_p = 0;
    start = false;
  }

  if (end) {
    p_p = 0;
    add_piece("\n");
    space = false;
  }

  if (p_p > 0) {
    // Outside quotes and preformatted text, after no soft break, the breaks
    // are line feeds alone.
    if (br_toggle.empty() && blockquote <= 0 && !quote_space && !pre && p_p <= 2) {
      add_piece(std::string_view("\n\n", static_cast<std::size_t>(p_p)));
      space = false;
    } else {
      write_breaks(quote_space);
    }
  }

  if (space) {
    if (!lastWasNL) add_piece(" ");
    space = false;
  }

  if (!a.empty() && ((p_p == 2 && links_each_paragraph) || end)) write_references(end);

  if (!abbr_list.empty() && end) {
    for (const auto& [abbr, title] : abbr_list) add_piece({"  *[", abbr, "]: ", title, "\n"});
  }

  p_p = 0;
  append_piece(data);
  ++outcount;
}

void Morvane::put_pending(std::string_view data, std::string& room, Force force) {
  // Most writes with something due begin a block or follow a break, outside
  // quotes and preformatted text, before the end: the text stays as it is.
  if (force != Force::end && !startpre && !pre && blockquote <= 0) {
    put_after_break(data);
    return;
  }
  put_changed_due(data, room, force);
}

void Morvane::put_after_break(std::string_view data) { put_due(data, false, false); }

void Morvane::put_changed_due(std::string_view data, std::string& room, Force force) {
  const bool end = force == Force::end;

  // A line feed ends its character whatever follows it.
  if (startpre && !data.starts_with('\n')) data = with_line_feed(data, room);

  // The quote prefix costs the depth of the quote: built only where it is
  // written, in preformatted text and after a pending break.
  const bool quote_space = blockquote > 0 && !(end && starts_with_char(data, '>'));
  if (pre && data.find('\n') != std::string::npos) data = prefixed_lines(data, room, quote_space);

  if (startpre) {
    startpre = false;
    if (!list.empty()) {
      std::size_t lead = 0;
      while (lead < data.size() && data[lead] == '\n') ++lead;
      data.remove_prefix(lead);
    }
  }
  put_due(data, quote_space, end);
}

void Morvane::handle_data(std::string_view data) {
  // The common cases meet their steps here, every other one a call: text
  // to escape, and preformatted text, which o() writes as it is.
  if (!maybe_automatic_link && plain_writer()) {
    if (plain_escapes()) {
      plain_text(data);
      return;
    }
    if (pre) {
      put(data, text_piece_, false, Force::if_any);
      return;
    }
  }
  handle_other_data(data);
}

bool Morvane::plain_writer() const { return !quiet && !google_doc && !abbr_data; }

bool Morvane::plain_escapes() const {
  return !pre && !code && walk_escapes_default_.value_or(false);
}

void Morvane::plain_text(std::string_view data) {
  if (all_white(data)) {
    space = true;
    return;
  }
  put_text(data);
}

void Morvane::put_collapsed(std::string_view data) { put(data, text_piece_, true, Force::if_any); }

bool Morvane::wake_or_link(std::string_view data) {
  // Only a quiet writer can be woken: the search is for it alone.
  if (quiet && data.find("\\/script>") != std::string_view::npos) quiet = false;
  if (maybe_automatic_link) {
    if (text_equal(*maybe_automatic_link, data) && is_absolute_link(*maybe_automatic_link)) {
      o("<" + std::string(data) + ">");
      return false;
    }
    out("[");
    drop_automatic_link();
  }
  return true;
}

void Morvane::handle_other_data(std::string_view data) {
  if ((quiet || maybe_automatic_link) && !wake_or_link(data)) return;
  // The text of a link that is not written "<url>" is a common one.
  if (plain_writer() && plain_escapes()) {
    plain_text(data);
    return;
  }
  // Outside Google Docs mode o() would only keep the text for an
  // abbreviation and collapse its white space: done here in the same pass
  // as the escaping.
  const bool plain = !google_doc && !pre;
  if (plain && quiet && !abbr_data) return;
  const bool escape = !code && !pre;
  if (escape &&
      !(walk_escapes_default_ ? *walk_escapes_default_ : escapes_are_default(*this, escape_snob))) {
    o(escape_md_section(data, escape_snob), true);
    return;
  }
  if (!plain) {
    if (escape) {
      o(escape_md_section(data, escape_snob), true);
    } else {
      // Preformatted text is not collapsed.
      write(data, text_piece_, !pre, Force::if_any);
    }
    return;
  }
  std::string* kept = abbr_data ? &*abbr_data : nullptr;
  // White space alone, common between blocks, collapses to the one space
  // that put() only records as pending: no piece is made.
  if (all_white(data)) {
    if (kept) kept->append(data);
    if (!quiet) space = true;
    return;
  }
  // One buffer serves every text that changes: put() copies the text into
  // the list.
  std::string& piece = text_piece_;
  std::string_view text;
  if (escape) {
    text = escaped_collapsed(*this, data, escape_snob, piece, kept);
  } else {
    if (kept) kept->append(data);
    piece = collapse_white_space(data);
    text = piece;
  }
  if (!quiet) put(text, piece, true, Force::if_any);
}

void Morvane::drop_last(std::size_t n) {
  if (quiet) return;
  // Count characters over just enough of the end of the output: more than
  // n + 1 of them, in a tail that begins where character boundaries no
  // longer depend on the text before it.
  const std::string_view text = outtextlist.text();
  const std::size_t want = 16 * (n + 2);
  std::string_view tail = text;
  if (text.size() > want) {
    std::size_t cut = context_free_point(text, text.size() - want);
    while (cut != std::string_view::npos && cut > 0 && length(text.substr(cut)) <= n + 1)
      cut = context_free_point(text, cut - 1);
    if (cut != std::string_view::npos) tail = text.substr(cut);
  }
  if (length(tail) <= n) return;
  outtextlist.truncate(text.size() - tail_bytes(tail, n));
}

void Morvane::remove_trailing_white_space() {
  // rstrip() of the output written so far: a final line terminator outside
  // the white-space set stays, the run before it goes.
  const std::string_view text = outtextlist.text();
  if (text.empty()) return;
  static constexpr std::string_view foreign[] = {"\x0B", "\x0C", "\xC2\x85", "\xE2\x80\xA8",
                                                 "\xE2\x80\xA9"};
  std::string_view keep;
  for (std::string_view t : foreign) {
    if (text.ends_with(t)) {
      keep = t;
      break;
    }
  }
  std::size_t end = text.size() - keep.size();
  while (end > 0 && in_writer_white(text[end - 1])) --end;
  if (keep.empty()) {
    outtextlist.truncate(end);
    return;
  }
  // The terminator stays at the end of the piece that held it, the last
  // non-empty one.
  const std::string kept(keep);
  std::size_t last = outtextlist.size() - 1;
  while (outtextlist[last].empty()) --last;
  outtextlist.truncate(end);
  std::string piece(outtextlist[last]);
  outtextlist.replace(last, piece.append(kept));
}

std::string Morvane::close() {
  pbr();
  o("", false, "end");
  // Joined pieces are the list's buffer; a separator puts the previous
  // text between them.
  const std::string_view separator = outtext;
  // The text has room for the line feed that the programs add, which
  // would move the whole text otherwise; the later passes keep it.
  std::string joined;
  if (separator.empty() || outtextlist.size() < 2) {
    joined.reserve(outtextlist.text().size() + 1);
    joined = outtextlist.text();
  } else {
    joined.reserve(outtextlist.text().size() + separator.size() * (outtextlist.size() - 1) + 1);
    bool first = true;
    for (std::string_view piece : outtextlist) {
      if (!first) joined.append(separator);
      joined.append(piece);
      first = false;
    }
  }
  outtext = std::move(joined);
  std::string nbsp = unicode_snob ? chr(static_cast<std::uint32_t>(name2cp("nbsp").value_or(160)))
                                  : std::string(" ");
  outtext = remove_footnote_arrows(std::move(outtext));
  // Every occurrence holds these bytes, which no other character is equivalent to.
  if (find_bytes(outtext, "&nbsp_place_holder;") != std::string::npos)
    replace_in_place(outtext, "&nbsp_place_holder;", nbsp);
  if (one_shot_) return std::move(outtext);
  std::string text;
  text.reserve(outtext.size() + 1);
  text.append(outtext);
  return text;
}

}  // namespace morvane
