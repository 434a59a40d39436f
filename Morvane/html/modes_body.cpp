// The "in body" insertion mode, with select parsed in body (its options,
// optgroups and the copy of the selected option into selectedcontent).
#include "tree_builder.h"

namespace morvane::html {

// Takes the tokens that are neither tags nor text. Returning true means the token is used up, even
// where it is simply dropped.
bool TreeBuilder::in_body_other(Tok& t) {
  if (t.type == TokenType::Comment) {
    insert_comment(t);
    return true;
  }
  if (t.type == TokenType::EndOfFile && !template_modes_.empty()) return in_template(t);
  return true;  // a doctype, or the end of the input without templates
}

// Head tags go first, then the quick path for frequent tags, and the switch sees the rest. False
// asks for the token to be processed again, which here happens only for image.
bool TreeBuilder::in_body_start(Tok& t) {
  if (handled_in_head(t.tag)) return in_head(t);
  if (body_start_quick(t, current())) return true;
  switch (t.tag) {
    case Tag::Html:
      // Inside a template an html tag must not touch the root. Otherwise the root, slot 0 of the
      // stack, gains only the attributes it lacks.
      if (has_open(Tag::Template)) return true;
      add_missing_attributes(stack_node(0), t);
      return true;
    case Tag::Body:
      // The size test has to come before open_at(1). Slot 1 may also be something other than a
      // body, and then the tag is ignored.
      if (stack_.size() < 2 || !is(open_at(1), Tag::Body) || has_open(Tag::Template)) return true;
      frameset_ok_ = false;
      add_missing_attributes(stack_node(1), t);
      return true;
    case Tag::Frameset: {
      // A frameset can replace the body only while frameset_ok_ holds; content such as a table or
      // an img has cleared it.
      if (stack_.size() < 2 || !is(open_at(1), Tag::Body) || !frameset_ok_) return true;
      // Detach before popping, while slot 1 still leads to the body. The loop then leaves just the
      // root open, so the frameset becomes its child.
      detach(stack_node(1));
      while (stack_.size() > 1) pop();
      insert_element(t);
      mode_ = Mode::InFrameset;
      return true;
    }
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      close_p_in_button_scope();
      // Headings do not nest: in "<h1>a<h2>b" the h1 is popped and the h2 becomes its sibling.
      // Only the current node is looked at.
      if (current()->ns == Namespace::Html && (current()->flags & kTagHeading)) pop();
      insert_element(t);
      return true;
    case Tag::Pre:
    case Tag::Listing:
      close_p_in_button_scope();
      insert_element(t);
      // A newline right after the tag is not content: "<pre>\nx" holds just "x".
      skip_newline_ = true;
      frameset_ok_ = false;
      return true;
    case Tag::Form:
      // form_ keeps forms from nesting. Within a template it is neither consulted nor set, so
      // forms there are independent of the one outside.
      if (form_ && !has_open(Tag::Template)) return true;
      close_p_in_button_scope();
      {
        Node* e = insert_element(t);
        if (!has_open(Tag::Template)) {
          form_ = e;
          // The end tag needs the order along with the node to find this form on the stack again.
          form_order_ = stack_.back().order;
        }
      }
      return true;
    case Tag::Plaintext:
      close_p_in_button_scope();
      insert_element(t);
      tokenizer_.set_state(Tokenizer::State::PlainText);
      return true;
    case Tag::Button:
      if (in_scope(Tag::Button)) {
        generate_implied_end_tags();
        pop_until(Tag::Button);
      }
      reconstruct_formatting();
      insert_element(t);
      frameset_ok_ = false;
      return true;
    case Tag::A:
      // body_start_quick() takes an a while no a is in the list of
      // formatting elements, so one is here; the test keeps the rule whole.
      if (Entry* e = find_formatting(Tag::A)) {
        // Copied out first, because closing the a below may kill its entry or give it to another
        // element.
        Node* a = e->element;
        std::uint32_t order = e->order;
        Tok end;
        end.type = TokenType::EndTag;
        end.tag = Tag::A;
        end.name = tag_name(Tag::A);
        if (!adoption_agency(end)) any_other_end_tag(end);
        // a has no other entry: copies take over entries, never the original.
        if (!e->dead && e->element == a) remove_entry(e);
        // The a can still be open here: in "<a><table><a>" the table hides the first one from the
        // scope test, so the end tag leaves it on the stack.
        remove_from_stack(a, order);
      }
      reconstruct_formatting();
      push_formatting(insert_element_inline(t));
      return true;
    case Tag::Nobr:
      reconstruct_formatting();
      // Tested after reconstruction, which may just have reopened a nobr. Closing that one can
      // close other formatting too, hence the second reconstruction.
      if (in_scope(Tag::Nobr)) {
        Tok end;
        end.type = TokenType::EndTag;
        end.tag = Tag::Nobr;
        end.name = tag_name(Tag::Nobr);
        if (!adoption_agency(end)) any_other_end_tag(end);
        reconstruct_formatting();
      }
      push_formatting(insert_element(t));
      return true;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      reconstruct_formatting();
      insert_element(t);
      // The marker keeps formatting from outside from being reopened inside this element; the end
      // tag clears the list back to it.
      push_marker();
      frameset_ok_ = false;
      return true;
    case Tag::Table:
      // In "<p><table>" the table ends the paragraph, except in quirks mode, where it stays inside
      // the p.
      if (quirks_ != QuirksMode::Quirks) close_p_in_button_scope();
      insert_element(t);
      frameset_ok_ = false;
      mode_ = Mode::InTable;
      return true;
    case Tag::Area:
    case Tag::Br:
    case Tag::Embed:
    case Tag::Img:
    case Tag::Keygen:
    case Tag::Wbr:
      reconstruct_formatting();
      insert_element(t);
      // Void elements have no content, so they leave the stack at once and what follows becomes a
      // sibling.
      pop();
      frameset_ok_ = false;
      return true;
    case Tag::Input:
      // An input ends an open select: "<select><input>" puts the input after the select, not in
      // it.
      if (in_scope(Tag::Select)) pop_until(Tag::Select);
      reconstruct_formatting();
      insert_element(t);
      pop();
      if (!is_hidden_input(t.attrs)) frameset_ok_ = false;
      return true;
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
      insert_element(t);
      pop();
      return true;
    case Tag::Hr:
      close_p_in_button_scope();
      if (in_scope(Tag::Select)) generate_implied_end_tags();
      insert_element(t);
      pop();
      frameset_ok_ = false;
      return true;
    case Tag::Image:
      t.tag = Tag::Img;
      t.name = tag_name(Tag::Img);
      // The token now reads as img, and false sends it round again under that name.
      return false;
    case Tag::Textarea:
      insert_element(t);
      skip_newline_ = true;
      tokenizer_.set_state(Tokenizer::State::RcData);
      // Save the mode before it is overwritten below, since text mode has to return to it at the
      // end tag.
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = Mode::Text;
      return true;
    case Tag::Xmp:
      close_p_in_button_scope();
      reconstruct_formatting();
      frameset_ok_ = false;
      raw_text_element(t, Tokenizer::State::RawText);
      return true;
    case Tag::Iframe:
      frameset_ok_ = false;
      raw_text_element(t, Tokenizer::State::RawText);
      return true;
    case Tag::Noembed:
      raw_text_element(t, Tokenizer::State::RawText);
      return true;
    case Tag::Select:
      // A select start tag inside a select acts as its end tag: it closes the open one and inserts
      // nothing.
      if (in_scope(Tag::Select)) {
        pop_until(Tag::Select);
        return true;
      }
      reconstruct_formatting();
      insert_element(t);
      frameset_ok_ = false;
      return true;
    case Tag::Option:
      if (in_scope(Tag::Select)) {
        // Closes an open option but spares the optgroup, so both options of
        // "<optgroup><option>a<option>b" end up in the group. An optgroup tag spares neither.
        generate_implied_end_tags(Tag::Optgroup);
      } else if (current_is(Tag::Option)) {
        pop();
      }
      reconstruct_formatting();
      insert_element(t);
      return true;
    case Tag::Optgroup:
      if (in_scope(Tag::Select)) {
        generate_implied_end_tags();
      } else if (current_is(Tag::Option)) {
        pop();
      }
      reconstruct_formatting();
      insert_element(t);
      return true;
    case Tag::Rb:
    case Tag::Rtc:
      if (in_scope(Tag::Ruby)) generate_implied_end_tags();
      insert_element(t);
      return true;
    case Tag::Rp:
    case Tag::Rt:
      // An open rtc is spared, so that an rt or rp can become its child; rb and rtc close it.
      if (in_scope(Tag::Ruby)) generate_implied_end_tags(Tag::Rtc);
      insert_element(t);
      return true;
    case Tag::Math:
      reconstruct_formatting();
      insert_foreign(t, Namespace::MathMl);
      return true;
    case Tag::Svg:
      reconstruct_formatting();
      insert_foreign(t, Namespace::Svg);
      return true;
    case Tag::Caption:
    case Tag::Col:
    case Tag::Colgroup:
    case Tag::Frame:
    case Tag::Head:
    case Tag::Tbody:
    case Tag::Td:
    case Tag::Tfoot:
    case Tag::Th:
    case Tag::Thead:
    case Tag::Tr:
      return true;
    default:  // as body_start_quick does for its phrase tags
      reconstruct_formatting();
      insert_element_inline(t);
      return true;
  }
}

bool TreeBuilder::in_body_end(Tok& t) {
  if (pop_current_formatting(t.tag)) return true;
  switch (t.tag) {
    case Tag::Template:
      return in_head(t);
    case Tag::Body:
      if (in_scope(Tag::Body)) mode_ = Mode::AfterBody;
      return true;
    case Tag::Html:
      if (!in_scope(Tag::Body)) return true;
      mode_ = Mode::AfterBody;
      // The mode has changed, so the same token is processed again as one after the body.
      return false;
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Button:
    case Tag::Center:
    case Tag::Details:
    case Tag::Dialog:
    case Tag::Dir:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Fieldset:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hgroup:
    case Tag::Listing:
    case Tag::Main:
    case Tag::Menu:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::Pre:
    case Tag::Search:
    case Tag::Section:
    case Tag::Select:
    case Tag::Summary:
    case Tag::Ul:
      if (pop_current(t.tag)) return true;
      // An end tag without a matching element in scope is ignored. Otherwise pop_until also closes
      // whatever is still open inside the element.
      if (!in_scope(t.tag)) return true;
      generate_implied_end_tags();
      pop_until(t.tag);
      return true;
    case Tag::Form:
      if (!has_open(Tag::Template)) {
        Node* node = form_;
        // Cleared even if the form turns out not to be in scope, so a later form tag is accepted
        // again.
        form_ = nullptr;
        if (!node || !node_in_scope(node, form_order_)) return true;
        generate_implied_end_tags();
        // Takes out the form alone: after "<form><div></form>x" the div is still open and receives
        // the x.
        remove_from_stack(node, form_order_);
      } else {
        if (!in_scope(Tag::Form)) return true;
        generate_implied_end_tags();
        pop_until(Tag::Form);
      }
      return true;
    case Tag::P:
      if (pop_current(t.tag)) return true;
      // A stray end tag yields an empty paragraph: one is opened here so that close_p() has
      // something to close.
      if (!in_scope(Tag::P, Scope::Button)) insert_html(Tag::P);
      close_p();
      return true;
    case Tag::Li:
      if (pop_current(t.tag)) return true;
      if (!in_scope(Tag::Li, Scope::ListItem)) return true;
      generate_implied_end_tags(Tag::Li);
      pop_until(Tag::Li);
      return true;
    case Tag::Dd:
    case Tag::Dt:
      if (pop_current(t.tag)) return true;
      if (!in_scope(t.tag)) return true;
      generate_implied_end_tags(t.tag);
      pop_until(t.tag);
      return true;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6: {
      if (pop_current(t.tag)) return true;
      std::initializer_list<Tag> headings = {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6};
      // Any heading end tag closes any open heading: "<h1>x</h2>" ends the h1.
      if (!in_scope_any(headings)) return true;
      generate_implied_end_tags();
      pop_until_any(headings);
      return true;
    }
    case Tag::A:
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::Nobr:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      // False from the adoption agency means that the tag is to be treated like any ordinary end
      // tag.
      if (!adoption_agency(t)) return any_other_end_tag(t);
      return true;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      if (!in_scope(t.tag)) return true;
      generate_implied_end_tags();
      pop_until(t.tag);
      clear_to_last_marker();
      return true;
    case Tag::Br: {
      // "</br>" acts as "<br>". The fresh token carries none of the end tag's attributes.
      Tok br;
      br.type = TokenType::StartTag;
      br.tag = Tag::Br;
      br.name = tag_name(Tag::Br);
      return in_body_start(br);
    }
    default:
      return any_other_end_tag(t);
  }
}

// Registers e as the place where its nearest select shows the chosen option; the first one
// registered stays. e must already be linked into the tree, since the search follows parent links.
void TreeBuilder::note_selectedcontent(Node* e) {
  // One inside an option would have to hold a copy of itself.
  // The walk up stops at a template's contents.
  Node* select = e->parent();
  while (select && select->type == NodeType::Element && !is(select, Tag::Select)) {
    if (is(select, Tag::Option)) return;
    select = select->parent();
  }
  if (!is(select, Tag::Select)) return;
  SelectState& s = selects_[select];
  if (!s.selectedcontent) s.selectedcontent = e;
}

void TreeBuilder::clone_option_into_selectedcontent(Node* option) {
  if (selects_.empty()) return;
  Node* select = option->parent();
  while (select && select->type == NodeType::Element && !is(select, Tag::Select))
    select = select->parent();
  if (!is(select, Tag::Select)) return;
  auto it = selects_.find(select);
  // Only note_selectedcontent() adds entries in this code, and it fills in selectedcontent, so a
  // select without that element needs no copy.
  if (it == selects_.end()) return;
  SelectState& s = it->second;
  bool has_selected = false;
  for (const NodeAttribute& a : option->attributes())
    has_selected = has_selected || a.name == "selected";
  // The first option, or a later one marked selected, fills the select.
  if (!has_selected && s.selected) return;
  // With options A, B (selected) and C, A is copied first, B replaces it and C is skipped.
  s.selected = option;
  Node* target = s.selectedcontent;
  while (Node* c = target->first_child()) detach(c);
  // Deep copy of the option's children, with an explicit stack.
  std::vector<std::pair<const Node*, Node*>> work;  // source, parent of its copy
  // Pushed last to first, so that they are popped, and appended, in document order.
  for (const Node* c = option->last_child(); c; c = c->prev_sibling()) work.emplace_back(c, target);
  while (!work.empty()) {
    auto [src, parent] = work.back();
    work.pop_back();
    if (src == target) continue;  // moved into the option since (adoption agency)
    if (src->type == NodeType::DocumentFragment) continue;  // copies of templates stay empty
    Node* last = parent->last_child();
    // Skipping a node can bring two texts together: "a", the skipped target, "b" becomes one text
    // node "ab".
    if (src->type == NodeType::Text && last && last->type == NodeType::Text) {
      append_text(last, src->text());
      continue;
    }
    Node* copy;
    if (src->type == NodeType::Element) {
      copy = clone_element(src);
    } else {
      copy = make_node(src->type);
      // set_text() stores just a pointer and a length, so the copy shares the characters of its
      // source.
      static_cast<TextNode*>(copy)->set_text(src->text());
    }
    append_child(parent, copy);
    // The children go on top of the stack, so this subtree is finished before the next sibling of
    // src is handled.
    for (const Node* c = src->last_child(); c; c = c->prev_sibling()) work.emplace_back(c, copy);
  }
}

}  // namespace morvane::html
