// Our parser against Gumbo on random documents made of constructs whose
// rules have not changed since Gumbo was written: block and inline
// elements, lists, headings, formatting elements that need the adoption
// agency, stray end tags, comments and references. Tables stay out: there
// Gumbo keeps foster-parented text in separate nodes and follows older
// rules. Gumbo also leaves adjacent text nodes apart where a tree of the
// standard has one, so they are joined before the trees are compared.
#include "parser.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using morvane::html::ParsedDocument;

std::string gumbo_name(const GumboNode* node) {
  const GumboElement& el = node->v.element;
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The html5lib dump format for Gumbo's tree (HTML namespace only).
std::string dump_gumbo(const GumboNode* document) {
  std::string out;
  struct Frame {
    const GumboNode* node;
    unsigned next;
    int depth;
  };
  std::vector<Frame> stack{{document, 0, 0}};
  int last_text_depth = -1;
  std::size_t last_text_end = 0;
  auto indent = [&](int depth) {
    out += "| ";
    out.append(static_cast<std::size_t>(2 * depth), ' ');
  };
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector& kids = top.node->type == GUMBO_NODE_DOCUMENT ? top.node->v.document.children
                                                                    : top.node->v.element.children;
    if (top.next >= kids.length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids.data[top.next++]);
    int depth = top.depth;
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        indent(depth);
        out += "<" + gumbo_name(child) + ">\n";
        std::vector<std::pair<std::string, std::string>> attrs;
        const GumboVector& list = child->v.element.attributes;
        for (unsigned i = 0; i < list.length; ++i) {
          const auto* a = static_cast<const GumboAttribute*>(list.data[i]);
          attrs.emplace_back(a->name, a->value);
        }
        std::sort(attrs.begin(), attrs.end());
        for (const auto& [name, value] : attrs) {
          indent(depth + 1);
          out += name + "=\"" + value + "\"\n";
        }
        stack.push_back({child, 0, depth + 1});
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // Join with a text node just written as the previous sibling.
        if (last_text_depth == depth && last_text_end == out.size()) {
          out.resize(out.size() - 2);
        } else {
          indent(depth);
          out += '"';
        }
        out += child->v.text.text;
        out += "\"\n";
        last_text_depth = depth;
        last_text_end = out.size();
        continue;
      case GUMBO_NODE_COMMENT:
        indent(depth);
        out += "<!-- " + std::string(child->v.text.text) + " -->\n";
        break;
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }
  return out;
}

const char* const kPieces[] = {
    "<div>",
    "</div>",
    "<p>",
    "</p>",
    "<b>",
    "</b>",
    "<i>",
    "</i>",
    "<em>",
    "</em>",
    "<strong>",
    "</strong>",
    "<span class=c>",
    "</span>",
    "<a href=\"u\">",
    "</a>",
    "<ul>",
    "</ul>",
    "<ol>",
    "</ol>",
    "<li>",
    "</li>",
    "<dl>",
    "<dt>",
    "<dd>",
    "</dl>",
    "<h1>",
    "<h2>",
    "<br>",
    "</br>",
    "<hr>",
    "<img src=x alt=y>",
    "<blockquote>",
    "</blockquote>",
    "<pre>",
    "</pre>",
    "<code>",
    "</code>",
    "<u>",
    "</u>",
    "<s>",
    "</s>",
    "<font color=red>",
    "</font>",
    "<nobr>",
    "</nobr>",
    "<address>",
    "</address>",
    "<section>",
    "</section>",
    "<center>",
    "</center>",
    "text",
    "x y",
    " ",
    "\n",
    "&amp;",
    "&lt;",
    "&#65;",
    "&copy",
    "<!-- c -->",
    "<unknown>",
    "<title>t</title>",
    "<style>s{}</style>",
};

// Gumbo's adoption agency predates the rule that drops a formatting element
// met after the third step of the inner loop. Only elements that are not
// special stand between a formatting element and its furthest block, so with
// at most three of them in a document that rule never applies.
bool is_inline_start(std::string_view piece) {
  for (std::string_view tag : {"<b>", "<i>", "<em>", "<strong>", "<a ", "<code>", "<u>", "<s>",
                               "<font ", "<nobr>", "<span ", "<unknown>"})
    if (piece.substr(0, tag.size()) == tag) return true;
  return false;
}

std::string join(const std::vector<const char*>& pieces) {
  std::string doc;
  for (const char* piece : pieces) doc += piece;
  return doc;
}

std::string ours(const std::string& doc) {
  ParsedDocument parsed(doc);
  return morvane::html::dump_tree(parsed.root());
}

std::string gumbo(const std::string& doc) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, doc.data(), doc.size());
  std::string tree = dump_gumbo(output->document);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return tree;
}

// Drops pieces one at a time while the trees still differ, so that a
// failure shows a short input.
std::vector<const char*> minimise(std::vector<const char*> pieces) {
  for (std::size_t i = 0; i < pieces.size();) {
    std::vector<const char*> fewer = pieces;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
    std::string doc = join(fewer);
    if (ours(doc) != gumbo(doc))
      pieces = std::move(fewer);
    else
      ++i;
  }
  return pieces;
}

TEST(GumboDifferential, RandomDocumentsGiveTheSameTree) {
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int i = 0; i < 20000; ++i) {
    std::vector<const char*> pieces;
    int inline_elements = 0;
    for (int n = length(rng); n > 0; --n) {
      const char* piece = kPieces[pick(rng)];
      if (is_inline_start(piece) && ++inline_elements > 3) continue;
      pieces.push_back(piece);
    }
    std::string doc = join(pieces);
    if (ours(doc) == gumbo(doc)) continue;
    std::string small = join(minimise(pieces));
    ASSERT_EQ(ours(small), gumbo(small)) << "input: " << small;
  }
}

}  // namespace
