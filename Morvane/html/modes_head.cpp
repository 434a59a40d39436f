// The insertion modes around the body: initial (and the quirks modes of the
// DOCTYPE), before html, before head, in head, in head noscript, after head,
// text, after body, the frameset modes and the two "after after" modes.
#include "tree_builder.h"

namespace morvane::html {

namespace {

// A string shorter than the prefix is refused on length alone, so an empty identifier matches none
// of the prefixes used here.
bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// Public identifiers whose prefix puts a document in quirks mode.
constexpr std::string_view kQuirksPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

}  // namespace

// Full quirks is decided first and returns at once, so limited quirks is considered only for a
// DOCTYPE that passed every quirks test. With neither, quirks_ is left as it was. For example,
// "-//W3C//DTD HTML 4.01 Transitional//EN" gives Quirks without a system identifier and
// LimitedQuirks with one.
void TreeBuilder::set_quirks_from_doctype(const Token& d) {
  std::string_view pub = d.public_id;
  std::string_view sys = d.system_id;
  bool frameset_or_transitional = istarts_with(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                                  istarts_with(pub, "-//W3C//DTD HTML 4.01 Transitional//");
  // The name is compared exactly, case included, and a DOCTYPE with no name also differs from
  // "html" and so counts as quirks.
  bool quirks = d.force_quirks || d.data != "html";
  if (d.has_public_id) {
    // These three are matched whole. As a prefix, "HTML" would catch any identifier that merely
    // begins with those letters.
    quirks = quirks || ascii_iequals(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
             ascii_iequals(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") || ascii_iequals(pub, "HTML");
    for (std::string_view p : kQuirksPrefixes) quirks = quirks || istarts_with(pub, p);
    // The has_ flags tell a missing identifier from an empty one: an empty system identifier that
    // is present does not trigger this rule.
    quirks = quirks || (!d.has_system_id && frameset_or_transitional);
  }
  // This test stands outside the public identifier block, so it also applies to a DOCTYPE that has
  // only a system identifier.
  quirks =
      quirks || (d.has_system_id &&
                 ascii_iequals(sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"));
  if (quirks) {
    quirks_ = QuirksMode::Quirks;
    return;
  }
  if (d.has_public_id && (istarts_with(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
                          istarts_with(pub, "-//W3C//DTD XHTML 1.0 Transitional//") ||
                          (d.has_system_id && frameset_or_transitional))) {
    quirks_ = QuirksMode::LimitedQuirks;
  }
}

// As in the other modes, true means the token is used up, and false means it must be processed
// again in the mode now held by mode_.
bool TreeBuilder::initial(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      // The trim changes t itself, so leading space before the document's content is dropped for
      // good: "  hi" goes on to the next mode as "hi".
      t.data.remove_prefix(space_prefix(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::Comment:
      insert_comment(t, {document_, nullptr});
      return true;
    case TokenType::Doctype: {
      const Token& d = *t.source;
      ParentNode* n = make_parent(NodeType::Doctype, ParentNode::kOwnName | ParentNode::kPointer);
      n->set_own_name(d.data);
      // The two flags are kept next to the identifiers so that a reader of the tree can still tell
      // an absent identifier from an empty one.
      n->set_pointer(
          arena_.make<DoctypeIds>(d.public_id, d.system_id, d.has_public_id, d.has_system_id));
      append_child(document_, n);
      set_quirks_from_doctype(d);
      mode_ = Mode::BeforeHtml;
      return true;
    }
    default:
      break;
  }
  // Any other token, end of file included, means there is no DOCTYPE. That alone puts the document
  // in quirks mode, and the token moves on unchanged.
  quirks_ = QuirksMode::Quirks;
  mode_ = Mode::BeforeHtml;
  return false;
}

// Each way out to BeforeHead pushes an html element first, which makes it the bottom of the stack.
// after_body relies on that when it takes stack_node(0) as the parent of comments.
bool TreeBuilder::before_html(Tok& t) {
  switch (t.type) {
    case TokenType::Doctype:
      return true;
    case TokenType::Comment:
      insert_comment(t, {document_, nullptr});
      return true;
    case TokenType::Character:
      t.data.remove_prefix(space_prefix(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) {
        // No earlier mode has pushed an element, so there is no current node to insert into; the
        // parent, document_, is named outright.
        Node* e = create_element(t, Namespace::Html);
        append_child(document_, e);
        push(e);
        mode_ = Mode::BeforeHead;
        return true;
      }
      break;
    case TokenType::EndTag:
      // A stray end tag such as </p> is dropped without creating anything, while these four act as
      // if the html start tag had been seen.
      if (t.tag != Tag::Head && t.tag != Tag::Body && t.tag != Tag::Html && t.tag != Tag::Br)
        return true;
      break;
    default:
      break;
  }
  // A fresh token stands in for the missing html tag, since t must keep its own tag and attributes
  // for reprocessing.
  Tok html;
  html.type = TokenType::StartTag;
  html.tag = Tag::Html;
  Node* e = create_element(html, Namespace::Html);
  append_child(document_, e);
  push(e);
  mode_ = Mode::BeforeHead;
  return false;
}

// head_ is set on both ways into InHead, from the tag or implied. after_head needs it later to put
// late head content back in place.
bool TreeBuilder::before_head(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      t.data.remove_prefix(space_prefix(t.data));
      if (t.data.empty()) return true;
      break;
    case TokenType::Comment:
      insert_comment(t);
      return true;
    case TokenType::Doctype:
      return true;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return in_body(t);
      if (t.tag == Tag::Head) {
        head_ = insert_element(t);
        mode_ = Mode::InHead;
        return true;
      }
      break;
    case TokenType::EndTag:
      if (t.tag != Tag::Head && t.tag != Tag::Body && t.tag != Tag::Html && t.tag != Tag::Br)
        return true;
      break;
    default:
      break;
  }
  // The head is implied here even if the page never names it. For a document starting with <p>,
  // this inserts head, in_head pops it, after_head inserts body, and only then does the p reach
  // the body mode.
  head_ = insert_html(Tag::Head);
  mode_ = Mode::InHead;
  return false;
}

// Other modes call this directly for the tags they share with the head, so mode_ need not be
// InHead on entry. Only the head end tag and the fallback at the bottom assume that the head
// element is current, and callers must not send tokens that lead there.
bool TreeBuilder::in_head(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      // From here on leading space is kept as text, unlike in the earlier modes; the first other
      // character ends the head.
      if (insert_leading_space(t)) return true;
      break;
    case TokenType::Comment:
      insert_comment(t);
      return true;
    case TokenType::Doctype:
      return true;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
          // These elements take no content, so each is popped as soon as it is inserted, or what
          // follows would become its child.
          insert_element(t);
          pop();
          return true;
        case Tag::Title:
          // Character references are still decoded in RcData, which a title needs; the RawText
          // used for style and noframes leaves them as written.
          raw_text_element(t, Tokenizer::State::RcData);
          return true;
        case Tag::Noframes:
        case Tag::Style:
          raw_text_element(t, Tokenizer::State::RawText);
          return true;
        case Tag::Noscript:
          // With scripting disabled the content of noscript is parsed as markup, so it gets a mode
          // of its own instead of raw text.
          insert_element(t);
          mode_ = Mode::InHeadNoscript;
          return true;
        case Tag::Script:
          raw_text_element(t, Tokenizer::State::ScriptData);
          return true;
        case Tag::Template:
          insert_element(t);
          // The marker keeps formatting elements opened outside the template from being reopened
          // inside it. Marker and template_modes_ entry are added in pairs here and removed
          // together by the template end tag or by end of file in in_template.
          push_marker();
          frameset_ok_ = false;
          mode_ = Mode::InTemplate;
          template_modes_.push_back(Mode::InTemplate);
          return true;
        case Tag::Head:
          return true;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag) {
        case Tag::Head:
          pop();
          mode_ = Mode::AfterHead;
          return true;
        case Tag::Body:
        case Tag::Html:
        case Tag::Br:
          break;
        case Tag::Template:
          // Without this check a stray </template> would leave pop_until with no template to stop
          // at.
          if (!has_open(Tag::Template)) return true;
          generate_all_implied_end_tags();
          pop_until(Tag::Template);
          clear_to_last_marker();
          if (!template_modes_.empty()) template_modes_.pop_back();
          // The reset has to come last: it picks the mode from what is still open, so this
          // template's element and its entry in template_modes_ must be gone by then.
          reset_insertion_mode();
          return true;
        default:
          return true;
      }
      break;
    default:
      break;
  }
  // The head closes by implication, and the token is tried again after it. The end tags of body,
  // html and br come here too; other unknown end tags were dropped above.
  pop();
  mode_ = Mode::AfterHead;
  return false;
}

// The noscript element is current and head lies just below it, so a single pop is enough to make
// InHead valid again.
bool TreeBuilder::in_head_noscript(Tok& t) {
  switch (t.type) {
    case TokenType::Doctype:
      return true;
    case TokenType::Character:
      if (insert_leading_space(t)) return true;
      break;
    case TokenType::Comment:
      return in_head(t);
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Style:
          return in_head(t);
        case Tag::Head:
        case Tag::Noscript:
          return true;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Noscript) {
        pop();
        mode_ = Mode::InHead;
        return true;
      }
      // Only </br> among the remaining end tags closes the noscript early; the others are ignored.
      if (t.tag != Tag::Br) return true;
      break;
    default:
      break;
  }
  // Content not allowed here ends the noscript. A <p> pops noscript here, then head in in_head,
  // and lands in the body.
  pop();
  mode_ = Mode::InHead;
  return false;
}

bool TreeBuilder::after_head(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      if (insert_leading_space(t)) return true;
      break;
    case TokenType::Comment:
      insert_comment(t);
      return true;
    case TokenType::Doctype:
      return true;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Body:
          insert_element(t);
          // An explicit body tag rules out a later frameset taking its place. The implied body at
          // the end of this method leaves the flag alone.
          frameset_ok_ = false;
          mode_ = Mode::InBody;
          return true;
        case Tag::Frameset:
          insert_element(t);
          mode_ = Mode::InFrameset;
          return true;
        case Tag::Head:
          return true;
        default:
          if (handled_in_head(t.tag)) {
            // Head content after </head> still belongs in the head, so the head goes back on the
            // stack for this one call. For <meta> the stack goes from html to html, head and back
            // again.
            push(head_);
            std::uint32_t order = stack_.back().order;
            bool done = in_head(t);
            // A plain pop would not do: script, style or template may have left its own element
            // above head. The head is therefore taken out from beneath it, identified by the order
            // noted right after the push.
            remove_from_stack(head_, order);
            return done;
          }
          break;
      }
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Template) return in_head(t);
      if (t.tag != Tag::Body && t.tag != Tag::Html && t.tag != Tag::Br) return true;
      break;
    default:
      break;
  }
  // Anything else starts the body, so even an empty document gets one: end of file passes through
  // here as well.
  insert_html(Tag::Body);
  mode_ = Mode::InBody;
  return false;
}

// The current element is the one whose raw content is being read. Both ways out pop it and go back
// to original_mode_, which must have been set before this mode was entered.
bool TreeBuilder::text(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      insert_text(t.data);
      return true;
    case TokenType::EndOfFile:
      pop();
      mode_ = original_mode_;
      // End of file is not used up here, since the mode returned to must still deal with the
      // elements left open.
      return false;
    case TokenType::EndTag:
      // The tag name needs no check, because in the raw text states the tokenizer produces an end
      // tag only when it matches the open element.
      pop();
      mode_ = original_mode_;
      return true;
    default:
      return true;
  }
}

bool TreeBuilder::after_body(Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      std::size_t n = space_prefix(t.data);
      if (n) {
        // Only the leading space is handed to in_body, in a copy, while the mode stays the same.
        // For "\n\nfoo" the copy holds the two line feeds, and "foo" stays in t to be reprocessed
        // in the body.
        Tok ws = t;
        ws.data = t.data.substr(0, n);
        in_body(ws);
        t.data.remove_prefix(n);
        if (t.data.empty()) return true;
      }
      break;
    }
    case TokenType::Comment:
      // The comment becomes a child of html, the bottom of the stack, and not of the body, which
      // is still open.
      insert_comment(t, {stack_node(0), nullptr});
      return true;
    case TokenType::Doctype:
      return true;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return in_body(t);
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Html) {
        mode_ = Mode::AfterAfterBody;
        return true;
      }
      break;
    case TokenType::EndOfFile:
      return true;
  }
  // Content after </body> goes back into the same body. This works because the end tag changed the
  // mode but did not pop the element.
  mode_ = Mode::InBody;
  return false;
}

namespace {

// The whitespace of a run, in order; frameset modes keep only that.
template <typename Insert>
void each_space_run(std::string_view s, Insert insert) {
  // For "a \tb " this calls insert with " \t" and then " ". Each piece is a view into s, and a
  // string without space causes no call.
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !is_space(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && is_space(s[i])) ++i;
    // Trailing characters that are not space leave an empty run at the end, which must not be
    // inserted.
    if (i > start) insert(s.substr(start, i - start));
  }
}

}  // namespace

bool TreeBuilder::in_frameset(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      each_space_run(t.data, [this](std::string_view ws) { insert_text(ws); });
      return true;
    case TokenType::Comment:
      insert_comment(t);
      return true;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Frameset:
          insert_element(t);
          return true;
        case Tag::Frame:
          insert_element(t);
          pop();
          return true;
        case Tag::Noframes:
          return in_head(t);
        default:
          return true;
      }
    case TokenType::EndTag:
      if (t.tag == Tag::Frameset) {
        // With just the root on the stack there is no frameset to close, and popping would remove
        // html itself.
        if (stack_.size() == 1) return true;
        pop();
        // Closing an inner frameset leaves the outer one current, so the mode stays; it changes
        // only when the outermost is closed.
        if (!current_is(Tag::Frameset)) mode_ = Mode::AfterFrameset;
      }
      return true;
    default:
      return true;
  }
}

// Only space, comments, html and noframes still have an effect here. The html end tag changes the
// mode and pops nothing.
bool TreeBuilder::after_frameset(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      each_space_run(t.data, [this](std::string_view ws) { insert_text(ws); });
      return true;
    case TokenType::Comment:
      insert_comment(t);
      return true;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return in_body(t);
      if (t.tag == Tag::Noframes) return in_head(t);
      return true;
    case TokenType::EndTag:
      if (t.tag == Tag::Html) mode_ = Mode::AfterAfterFrameset;
      return true;
    default:
      return true;
  }
}

bool TreeBuilder::after_after_body(Tok& t) {
  switch (t.type) {
    case TokenType::Comment:
      // After </html> comments go under the document itself, no longer inside the html element as
      // in after_body.
      insert_comment(t, {document_, nullptr});
      return true;
    case TokenType::Doctype:
      return in_body(t);
    case TokenType::Character: {
      std::size_t n = space_prefix(t.data);
      if (n) {
        Tok ws = t;
        ws.data = t.data.substr(0, n);
        in_body(ws);
        t.data.remove_prefix(n);
        if (t.data.empty()) return true;
      }
      break;
    }
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return in_body(t);
      break;
    case TokenType::EndOfFile:
      return true;
    default:
      break;
  }
  // As in after_body, late content returns to the body, whose elements are still on the stack.
  mode_ = Mode::InBody;
  return false;
}

bool TreeBuilder::after_after_frameset(Tok& t) {
  switch (t.type) {
    case TokenType::Comment:
      insert_comment(t, {document_, nullptr});
      return true;
    case TokenType::Doctype:
      return in_body(t);
    case TokenType::Character:
      // The space goes through in_body and not straight to insert_text, so each run is wrapped in
      // a character token of its own. All other characters are dropped.
      each_space_run(t.data, [this](std::string_view ws) {
        Tok w;
        w.type = TokenType::Character;
        w.data = ws;
        in_body(w);
      });
      return true;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return in_body(t);
      if (t.tag == Tag::Noframes) return in_head(t);
      return true;
    default:
      return true;
  }
}

}  // namespace morvane::html
