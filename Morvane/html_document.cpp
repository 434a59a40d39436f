#include "html_document.h"

#include "text_ops.h"

#include <gumbo.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace morvane::html {
namespace {

// Gumbo frees its tree recursively, which overflows the stack on deep
// documents; every allocation comes from this arena instead, and the arena
// is released in one go.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* b : blocks_) std::free(b);
  }

  void* allocate(std::size_t size) {
    size = (size + 15) & ~std::size_t{15};
    if (size > left_) {
      std::size_t block = size > kBlock / 4 ? size : kBlock;
      void* b = std::malloc(block);
      if (!b) throw std::bad_alloc();
      if (block == size) {
        blocks_.push_back(b);
        return b;
      }
      blocks_.push_back(b);
      next_ = static_cast<char*>(b);
      left_ = block;
    }
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<void*> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

void* arena_allocate(void* userdata, size_t size) {
  return static_cast<Arena*>(userdata)->allocate(size);
}
void arena_free(void*, void*) {}

const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

bool is_data_parent(const GumboNode* node) {
  return node && (node->type == GUMBO_NODE_ELEMENT) &&
         (node->v.element.tag == GUMBO_TAG_STYLE || node->v.element.tag == GUMBO_TAG_SCRIPT);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

struct Document::Impl {
  Arena arena;
  GumboOutput* output = nullptr;
};

Document::Document(std::string_view html, std::string_view) : impl_(std::make_unique<Impl>()) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = arena_allocate;
  options.deallocator = arena_free;
  options.userdata = &impl_->arena;
  // Every recorded error copies the open-element stack; nothing reads them.
  options.max_errors = 0;
  impl_->output = gumbo_parse_with_options(&options, html.data(), html.size());
}

Document::~Document() = default;

void Document::walk(Visitor& visitor) const {
  struct Frame {
    const GumboNode* node;
    std::size_t next_child;
    std::string name;
  };
  std::vector<Frame> stack;
  std::vector<Attribute> attrs;
  std::vector<std::string> names;  // storage for prefixed attribute names

  auto enter = [&](const GumboNode* node, std::size_t depth) {
    attrs.clear();
    names.clear();
    std::string name;
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT:
        name = "#document";
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& el = node->v.element;
        if (el.tag == GUMBO_TAG_UNKNOWN) {
          GumboStringPiece piece = el.original_tag;
          gumbo_tag_from_original_text(&piece);
          name = to_valid_utf8(lower_ascii(std::string_view(piece.data, piece.length)));
        } else {
          name = lower_ascii(gumbo_normalized_tagname(el.tag));
        }
        names.reserve(el.attributes.length);
        for (unsigned i = 0; i < el.attributes.length; ++i) {
          const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
          std::string attr_name = lower_ascii(a->name);
          switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
              attr_name = "xlink:" + attr_name;
              break;
            case GUMBO_ATTR_NAMESPACE_XML:
              attr_name = "xml:" + attr_name;
              break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
              if (attr_name != "xmlns") attr_name = "xmlns:" + attr_name;
              break;
            default:
              break;
          }
          bool seen = false;
          for (const std::string& n : names) seen = seen || n == attr_name;
          if (seen) continue;
          names.push_back(std::move(attr_name));
          attrs.push_back({names.back(), a->value});
        }
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (is_data_parent(node->parent)) {
          name = "#data";
          attrs.push_back({"data", node->v.text.text});
        } else {
          name = "#text";
          attrs.push_back({"text", node->v.text.text});
        }
        break;
      case GUMBO_NODE_COMMENT:
        name = "#comment";
        attrs.push_back({"comment", node->v.text.text});
        break;
    }
    visitor.enter(name, attrs, depth);
    stack.push_back({node, 0, std::move(name)});
  };

  if (!impl_->output || !impl_->output->document) return;
  enter(impl_->output->document, 0);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector* kids = children_of(top.node);
    if (kids && top.next_child < kids->length) {
      const auto* child = static_cast<const GumboNode*>(kids->data[top.next_child++]);
      // The parser repairs a stray "</p>" or "</br>" into an empty element;
      // an end tag without an open element creates nothing here.
      if (child->parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) continue;
      enter(child, stack.size());
    } else {
      std::string name = std::move(top.name);
      stack.pop_back();
      visitor.leave(name, stack.size());
    }
  }
}

}  // namespace morvane::html
