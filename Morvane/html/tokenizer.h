// The HTML tokenizer: turns any byte string into tokens as the HTML
// standard's tokenizer does (input preprocessing of CR and CR LF included),
// never failing. Bytes that are not ASCII pass through unchanged; text is
// returned as views of the input wherever nothing had to be decoded or
// replaced, and as copies in the arena otherwise.
//
// Every view in a token (names, text, attribute values, doctype fields)
// stays valid as long as both the input and the arena live, except the
// attribute span itself, which the next call of next() reuses.
#pragma once

#include "arena.h"
#include "token.h"

#include <cstdint>
#include <string_view>

namespace morvane::html {

class Tokenizer {
 public:
  // The states the tree builder (or a test) may switch the tokenizer to.
  enum class State : std::uint8_t { Data, RcData, RawText, ScriptData, PlainText, CDataSection };

  Tokenizer(std::string_view input, Arena& arena);
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;
  ~Tokenizer();

  // The next token; after EndOfFile, EndOfFile again. Most come from a
  // queue filled ahead, handed out here without a call.
  const Token& next() { return cursor_ != queue_end_ ? *cursor_++ : next_queued(); }

  // Content models chosen by the tree builder right after a start tag.
  void set_state(State state);
  // The name an "appropriate end tag" must match; the tokenizer also keeps
  // it itself from the start tags it emits.
  void set_last_start_tag(std::string_view name);
  // Whether "<![CDATA[" opens a CDATA section: true while the adjusted
  // current node is not an HTML element. The tokenizer asks allowed(context)
  // when it meets one, which is only once every token before it has been
  // handed out, so the tree builder keeps no flag up to date per token.
  // Without a question set, never.
  using CDataAllowed = bool (*)(const void* context);
  void set_cdata_allowed(CDataAllowed allowed, const void* context);

 private:
  // Fills the queue and hands out its first token.
  const Token& next_queued();
  // Drops the tokens queued past the ones handed out.
  void rewind();

  struct Impl;
  Impl* impl_;
  // The queued tokens not handed out yet.
  const Token* cursor_ = nullptr;
  const Token* queue_end_ = nullptr;
};

}  // namespace morvane::html
