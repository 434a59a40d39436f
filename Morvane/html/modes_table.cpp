// The table insertion modes (in table, in table text, in caption, in column
// group, in table body, in row, in cell) and "in template".
#include "tree_builder.h"

namespace morvane::html {

// in_table_body and in_row fall back on this method, so mode_ may be InTableBody or InRow on
// entry. Cases that leave mode_ alone therefore return to the caller's mode and not to InTable.
bool TreeBuilder::in_table(Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      // Text is collected only where the table structure itself is current. Elsewhere it takes the
      // foster parenting path at the end.
      if (is_any(current(),
                 {Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
        pending_table_text_.clear();
        // The current mode is saved, not a fixed InTable, so text met inside a row returns to
        // InRow. Returning false hands this same token to in_table_text as the first of the run.
        original_mode_ = mode_;
        mode_ = Mode::InTableText;
        return false;
      }
      break;
    case TokenType::Comment:
      insert_comment(t);
      return true;
    case TokenType::Doctype:
      return true;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Caption:
          clear_stack_back_to({Tag::Table, Tag::Template});
          // The marker is matched by clear_to_last_marker in in_caption, so formatting opened in
          // the caption does not leak into the table.
          push_marker();
          insert_element(t);
          mode_ = Mode::InCaption;
          return true;
        case Tag::Colgroup:
          clear_stack_back_to({Tag::Table, Tag::Template});
          insert_element(t);
          mode_ = Mode::InColumnGroup;
          return true;
        case Tag::Col:
          clear_stack_back_to({Tag::Table, Tag::Template});
          // A col needs a colgroup around it, so one is implied and the col is processed again
          // inside it.
          insert_html(Tag::Colgroup);
          mode_ = Mode::InColumnGroup;
          return false;
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          clear_stack_back_to({Tag::Table, Tag::Template});
          insert_element(t);
          mode_ = Mode::InTableBody;
          return true;
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          clear_stack_back_to({Tag::Table, Tag::Template});
          // Each mode adds one missing level and passes the token on. For <table><td>, tbody is
          // inserted here, tr in in_table_body and the cell itself in in_row.
          insert_html(Tag::Tbody);
          mode_ = Mode::InTableBody;
          return false;
        case Tag::Table:
          if (!in_scope(Tag::Table, Scope::Table)) return true;
          // A table start tag directly inside a table closes the open one first; the token is then
          // handled by whatever mode surrounds it.
          pop_until(Tag::Table);
          reset_insertion_mode();
          return false;
        case Tag::Style:
        case Tag::Script:
        case Tag::Template:
          return in_head(t);
        case Tag::Input:
          // A hidden input shows nothing and may stay in the table. Any other input leaves the
          // switch and is foster parented.
          if (!is_hidden_input(t.attrs)) break;
          insert_element(t);
          pop();
          return true;
        case Tag::Form:
          if (has_open(Tag::Template) || form_) return true;
          // Although the element is closed, form_ still points to it, so another form start tag in
          // this table is ignored.
          form_ = insert_element(t);  // closed at once: its order never counts
          pop();
          return true;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag) {
        case Tag::Table:
          // An end tag without a table in table scope is dropped, since pop_until would have
          // nothing to stop at.
          if (!in_scope(Tag::Table, Scope::Table)) return true;
          pop_until(Tag::Table);
          reset_insertion_mode();
          return true;
        case Tag::Body:
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
          return true;
        case Tag::Template:
          return in_head(t);
        default:
          break;
      }
      break;
    case TokenType::EndOfFile:
      return in_body(t);
  }
  // Anything else: in body, with foster parenting.
  foster_parenting_ = true;
  // The flag covers just this call, so that misplaced content lands before the table and not in
  // it: in <table><b>x, the b becomes a sibling in front of the table. It is cleared even when the
  // token has to be reprocessed, so the next mode starts without it.
  bool done = in_body(t);
  foster_parenting_ = false;
  return done;
}

// The text is held back until a token of another type arrives, because one character that is not
// space changes where the whole run goes.
bool TreeBuilder::in_table_text(Tok& t) {
  if (t.type == TokenType::Character) {
    // A null character that arrives as a token of its own is dropped and plays no part in the
    // space test.
    if (!(t.data.size() == 1 && t.data[0] == '\0')) pending_table_text_.push_back(t.data);
    return true;
  }
  // The pieces are judged together: " " followed by "x" makes all_space false, and both are foster
  // parented, the space included. An empty list counts as space and inserts nothing.
  bool all_space = true;
  for (std::string_view s : pending_table_text_)
    all_space = all_space && space_prefix(s) == s.size();
  if (all_space) {
    for (std::string_view s : pending_table_text_) insert_text(s);
  } else {
    foster_parenting_ = true;
    for (std::string_view s : pending_table_text_) {
      Tok c;
      c.type = TokenType::Character;
      c.data = s;
      in_body(c);
    }
    foster_parenting_ = false;
  }
  pending_table_text_.clear();
  // The token that ended the run has not been handled yet; it goes to the mode the text
  // interrupted.
  mode_ = original_mode_;
  return false;
}

bool TreeBuilder::in_caption(Tok& t) {
  bool end_caption = t.type == TokenType::EndTag && t.tag == Tag::Caption;
  bool closes = (t.type == TokenType::StartTag &&
                 (t.tag == Tag::Caption || t.tag == Tag::Col || t.tag == Tag::Colgroup ||
                  t.tag == Tag::Tbody || t.tag == Tag::Td || t.tag == Tag::Tfoot ||
                  t.tag == Tag::Th || t.tag == Tag::Thead || t.tag == Tag::Tr)) ||
                (t.type == TokenType::EndTag && t.tag == Tag::Table);
  // Both groups close the caption in the same way and differ only in the result: </caption> is
  // used up, while a tag such as <tr> returns false and is processed again in InTable.
  if (end_caption || closes) {
    // With no caption in table scope the token is dropped, even if it is a start tag.
    if (!in_scope(Tag::Caption, Scope::Table)) return true;
    // Implied end tags come first, then the pop up to the caption, then the list of formatting
    // elements is cut back to the marker set when the caption was opened.
    generate_implied_end_tags();
    pop_until(Tag::Caption);
    clear_to_last_marker();
    mode_ = Mode::InTable;
    return end_caption;
  }
  if (t.type == TokenType::EndTag &&
      (t.tag == Tag::Body || t.tag == Tag::Col || t.tag == Tag::Colgroup || t.tag == Tag::Html ||
       t.tag == Tag::Tbody || t.tag == Tag::Td || t.tag == Tag::Tfoot || t.tag == Tag::Th ||
       t.tag == Tag::Thead || t.tag == Tag::Tr)) {
    return true;
  }
  return in_body(t);
}

bool TreeBuilder::in_column_group(Tok& t) {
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
      if (t.tag == Tag::Html) return in_body(t);
      if (t.tag == Tag::Col) {
        insert_element(t);
        pop();
        return true;
      }
      if (t.tag == Tag::Template) return in_head(t);
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Colgroup) {
        if (!current_is(Tag::Colgroup)) return true;
        pop();
        mode_ = Mode::InTable;
        return true;
      }
      if (t.tag == Tag::Col) return true;
      if (t.tag == Tag::Template) return in_head(t);
      break;
    case TokenType::EndOfFile:
      return in_body(t);
  }
  // The current node is not a colgroup when in_template switched to this mode for a col. There is
  // nothing to close then, so the token is dropped; popping would take the template away.
  if (!current_is(Tag::Colgroup)) return true;
  pop();
  mode_ = Mode::InTable;
  return false;
}

bool TreeBuilder::in_table_body(Tok& t) {
  // Template is in the list because in_template can choose this mode with no table section open;
  // clearing must then stop at the template.
  const std::initializer_list<Tag> kContext = {Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template};
  // Closes the table section; the token is done or to be reprocessed in table.
  auto close_section = [&](bool done) {
    // Callers first make sure that a section is in scope. Without that the clearing could stop at
    // a template, and the pop would remove it.
    clear_stack_back_to(kContext);
    pop();
    mode_ = Mode::InTable;
    return done;
  };
  if (t.type == TokenType::StartTag) {
    switch (t.tag) {
      case Tag::Tr:
        clear_stack_back_to(kContext);
        insert_element(t);
        mode_ = Mode::InRow;
        return true;
      case Tag::Th:
      case Tag::Td:
        clear_stack_back_to(kContext);
        // A cell directly in a section gets an implied row, and the token is processed again in
        // InRow.
        insert_html(Tag::Tr);
        mode_ = Mode::InRow;
        return false;
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        if (!in_scope_any({Tag::Tbody, Tag::Thead, Tag::Tfoot}, Scope::Table)) return true;
        return close_section(false);
      default:
        break;
    }
  } else if (t.type == TokenType::EndTag) {
    switch (t.tag) {
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        // An end tag must name a section that is open, so </tfoot> inside a tbody is ignored. The
        // start tags above accept whichever section is open.
        if (!in_scope(t.tag, Scope::Table)) return true;
        return close_section(true);
      case Tag::Table:
        if (!in_scope_any({Tag::Tbody, Tag::Thead, Tag::Tfoot}, Scope::Table)) return true;
        return close_section(false);
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Td:
      case Tag::Th:
      case Tag::Tr:
        return true;
      default:
        break;
    }
  }
  return in_table(t);
}

bool TreeBuilder::in_row(Tok& t) {
  const std::initializer_list<Tag> kContext = {Tag::Tr, Tag::Template};
  // Closes the row; the token is done or to be reprocessed in table body.
  auto close_row = [&](bool done) {
    // The scope test sits in the helper, so every use drops the token when no row is open, for
    // instance directly inside a template.
    if (!in_scope(Tag::Tr, Scope::Table)) return true;
    clear_stack_back_to(kContext);
    pop();
    mode_ = Mode::InTableBody;
    return done;
  };
  if (t.type == TokenType::StartTag) {
    switch (t.tag) {
      case Tag::Th:
      case Tag::Td:
        clear_stack_back_to(kContext);
        insert_element(t);
        mode_ = Mode::InCell;
        // The marker separates the formatting elements of this cell from those outside; closing
        // the cell clears back to it.
        push_marker();
        return true;
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        return close_row(false);
      default:
        break;
    }
  } else if (t.type == TokenType::EndTag) {
    switch (t.tag) {
      case Tag::Tr:
        return close_row(true);
      case Tag::Table:
        // The end tag travels outwards one level at a time: the row closes here, the section in
        // in_table_body and the table in in_table.
        return close_row(false);
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        // The named section is checked before the row is touched, so a mismatched </thead> does
        // not end the row.
        if (!in_scope(t.tag, Scope::Table)) return true;
        return close_row(false);
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Td:
      case Tag::Th:
        return true;
      default:
        break;
    }
  }
  return in_table(t);
}

bool TreeBuilder::in_cell(Tok& t) {
  // The tags of the cases below are kCellStartRules and kCellEndRules.
  if (t.type == TokenType::EndTag) {
    switch (t.tag) {
      case Tag::Td:
      case Tag::Th:
        // The test uses the tag's own name, so </th> does not close a td.
        if (!in_scope(t.tag, Scope::Table)) return true;
        generate_implied_end_tags();
        pop_until(t.tag);
        clear_to_last_marker();
        mode_ = Mode::InRow;
        return true;
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
        return true;
      case Tag::Table:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        if (!in_scope(t.tag, Scope::Table)) return true;
        // The cell is closed first, and the row mode then sees the token. A <td> inside a td thus
        // starts a sibling cell, not a nested one.
        close_cell();
        return false;
      default:
        break;
    }
  } else if (t.type == TokenType::StartTag) {
    switch (t.tag) {
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Td:
      case Tag::Tfoot:
      case Tag::Th:
      case Tag::Thead:
      case Tag::Tr:
        // Here either kind of cell will do, since a start tag does not say which one it ends.
        if (!in_scope_any({Tag::Td, Tag::Th}, Scope::Table)) return true;
        close_cell();
        return false;
      default:
        break;
    }
  }
  return in_body(t);
}

// This is a short path for InRow and InCell only: every mode other than InRow is treated as a
// cell. A false from the row branch leaves the token, the stack and mode_ untouched, so the token
// still needs the full in_row handling.
bool TreeBuilder::row_or_cell_token(Tok& t) {
  Node* cur = current();
  if (mode_ == Mode::InRow) {
    // With the row itself current, a cell goes straight in and the row's end
    // tag closes just the row: no stack to clear, the row is in scope.
    if (!is(cur, Tag::Tr)) return false;
    if (t.type == TokenType::StartTag && (t.tag == Tag::Td || t.tag == Tag::Th)) {
      insert_element(t);
      mode_ = Mode::InCell;
      push_marker();
      return true;
    }
    if (t.type == TokenType::EndTag && t.tag == Tag::Tr) {
      pop();
      mode_ = Mode::InTableBody;
      return true;
    }
    return false;
  }
  // In cell: the end tag of the current cell pops it (a cell implies no
  // end tags); in_cell takes the rest.
  if (t.type == TokenType::EndTag && (t.tag == Tag::Td || t.tag == Tag::Th) && is(cur, t.tag)) {
    pop();
    // Even on the short path the marker pushed with the cell has to be cleared, or the list of
    // formatting elements would keep it after the cell is gone.
    clear_to_last_marker();
    mode_ = Mode::InRow;
    return true;
  }
  // Character data that is already used up counts as done even if in_cell returns false, so an
  // empty token is not sent round again.
  return in_cell(t) || (t.type == TokenType::Character && t.data.empty());
}

bool TreeBuilder::in_template(Tok& t) {
  auto switch_to = [this](Mode m) {
    // The top entry is replaced, not added to, which keeps one entry for each open template. In
    // <template><td> the entry becomes InRow, and the cell goes straight into the template with no
    // implied row.
    if (!template_modes_.empty()) template_modes_.pop_back();
    template_modes_.push_back(m);
    mode_ = m;
    return false;
  };
  switch (t.type) {
    case TokenType::Character:
    case TokenType::Comment:
    case TokenType::Doctype:
      return in_body(t);
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Caption:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          return switch_to(Mode::InTable);
        case Tag::Col:
          return switch_to(Mode::InColumnGroup);
        case Tag::Tr:
          return switch_to(Mode::InTableBody);
        case Tag::Td:
        case Tag::Th:
          return switch_to(Mode::InRow);
        default:
          // Head tags leave the template's mode as it is; the first other tag decides which kind
          // of content the template holds.
          if (handled_in_head(t.tag)) return in_head(t);
          return switch_to(Mode::InBody);
      }
    case TokenType::EndTag:
      if (t.tag == Tag::Template) return in_head(t);
      return true;
    case TokenType::EndOfFile:
      // Each pass closes one template and returns false, so end of file comes round again in the
      // mode the reset picks. Nested templates unwind from the inside out, and parsing stops here
      // once none is open.
      if (!has_open(Tag::Template)) return true;
      pop_until(Tag::Template);
      clear_to_last_marker();
      if (!template_modes_.empty()) template_modes_.pop_back();
      reset_insertion_mode();
      return false;
  }
  return true;
}

}  // namespace morvane::html
