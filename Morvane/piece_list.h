// PieceList: the converter's output list, the pieces of text in the order
// they were written. It reads like a list of strings, but all pieces live in
// one buffer, so a piece costs no allocation of its own and the pieces
// joined are that buffer (text()). A piece read is a view that stays valid
// until the list next changes.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class PieceList {
  // A run starts at each non-empty piece: piece `first` ends at `end` in the
  // buffer, and so do the empty pieces after it up to the next run.
  struct Run {
    std::size_t first;
    std::size_t end;
    bool operator==(const Run&) const = default;
  };

 public:
  PieceList() = default;
  PieceList(std::initializer_list<std::string_view> pieces);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t i) const;
  std::string_view back() const {
    return !runs_.empty() && runs_.back().first + 1 == count_ ? piece_of_run(runs_.size() - 1)
                                                              : std::string_view();
  }
  // The pieces joined.
  const std::string& text() const { return text_; }

  void push_back(std::string_view piece) {
    if (!piece.empty()) {
      text_.append(piece);
      runs_.push_back({count_, text_.size()});
    }
    ++count_;
  }
  // One piece of these parts joined.
  void push_back(std::initializer_list<std::string_view> parts) {
    const std::size_t was = text_.size();
    for (std::string_view part : parts) text_.append(part);
    if (text_.size() != was) runs_.push_back({count_, text_.size()});
    ++count_;
  }
  void pop_back();
  void clear();
  // Piece i becomes s; the text of the pieces after it moves.
  void replace(std::size_t i, std::string_view s);
  // Shortens the joined text to its first n bytes: pieces reaching past n
  // end at n, the empty ones keep their places.
  void truncate(std::size_t n);
  // Room for that many more non-empty pieces and bytes.
  void reserve(std::size_t pieces, std::size_t bytes);

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    std::string_view operator*() const {
      if (run_ < list_->runs_.size() && list_->runs_[run_].first == index_)
        return list_->piece_of_run(run_);
      return {};
    }
    const_iterator& operator++() {
      if (run_ < list_->runs_.size() && list_->runs_[run_].first == index_) ++run_;
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class PieceList;
    const_iterator(const PieceList* list, std::size_t index, std::size_t run)
        : list_(list), index_(index), run_(run) {}
    const PieceList* list_ = nullptr;
    std::size_t index_ = 0;
    std::size_t run_ = 0;  // the first run whose piece is not before index_
  };
  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const { return {this, count_, runs_.size()}; }

  bool operator==(const PieceList&) const = default;

 private:
  std::string_view piece_of_run(std::size_t r) const {
    const std::size_t start = r ? runs_[r - 1].end : 0;
    return std::string_view(text_).substr(start, runs_[r].end - start);
  }
  // The run holding piece i, or runs_.size() when i is empty.
  std::size_t run_of(std::size_t i) const;
  // Where piece i starts in the buffer.
  std::size_t start_of(std::size_t i) const;

  std::string text_;
  std::vector<Run> runs_;
  std::size_t count_ = 0;
};

}  // namespace morvane
