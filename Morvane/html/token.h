// What the tokenizer hands the tree builder: one token at a time.
#pragma once

#include "tags.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace morvane::html {

struct TokenAttribute {
  std::string_view name;   // lower case
  std::string_view value;  // character references decoded
};

enum class TokenType : std::uint8_t { Doctype, StartTag, EndTag, Comment, Character, EndOfFile };

struct Token {
  TokenType type = TokenType::EndOfFile;
  // StartTag, EndTag: the tag of the name.
  Tag tag = Tag::Unknown;
  // StartTag, EndTag: the tag name in lower case. Comment: its text.
  // Character: a run of text, either exactly one U+0000 byte or text with
  // no U+0000 in it (runs may be split anywhere else; the tree builder
  // splits them further as its modes need). Doctype: the name, lower case.
  std::string_view data;
  // StartTag: attributes in source order, the first of each name kept.
  // The span is valid until the next call of Tokenizer::next(). EndTag:
  // none. Other tokens may leave this and self_closing as an earlier token
  // left them: they are read for tags only.
  std::span<const TokenAttribute> attrs;
  // StartTag: whether "/>" ended it. EndTag: false.
  bool self_closing = false;
  // Doctype only.
  bool force_quirks = false;
  bool has_name = false;
  bool has_public_id = false;
  bool has_system_id = false;
  std::string_view public_id;
  std::string_view system_id;
};

}  // namespace morvane::html
