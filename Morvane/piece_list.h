// PieceList: the converter's output list, the pieces of text in the order
// they were written. It reads like a list of strings, but all pieces live in
// one buffer, so a piece costs no allocation of its own and the pieces
// joined are that buffer (text()). A piece read is a view that stays valid
// until the list next changes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

// The bytes, grown by hand: room reserved is not written, so not
// resident, until used, and a short append stays inline. Besides its
// capacity it has a limit, which the owner sets and append_within() keeps
// to: a copy starts with none, so the owner sets it again.
class PieceBuffer {
 public:
  PieceBuffer() = default;
  PieceBuffer(const PieceBuffer& other) { append(other.view()); }
  PieceBuffer(PieceBuffer&& other) noexcept { *this = std::move(other); }
  PieceBuffer& operator=(const PieceBuffer& other) {
    if (this != &other) {
      size_ = 0;
      limit_ = 0;
      append(other.view());
    }
    return *this;
  }
  PieceBuffer& operator=(PieceBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    limit_ = std::exchange(other.limit_, 0);
    return *this;
  }

  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  void append(std::string_view s) {
    if (capacity_ - size_ < s.size())
      append_growing(s);
    else
      copy_in(s);
  }
  // Appends s if the text stays within the limit; false, and nothing
  // appended, if not.
  [[gnu::always_inline]] bool append_within(std::string_view s) {
    if (size_ + s.size() > limit_) return false;
    copy_in(s);
    return true;
  }
  // Whether n more bytes stay within the limit.
  bool fits(std::size_t n) const { return size_ + n <= limit_; }
  // Appends s, of 1 to 32 bytes, which fit(): as two overlapping halves.
  [[gnu::always_inline]] void append_short(std::string_view s) {
    char* to = data_.get() + size_;
    const char* from = s.data();
    const std::size_t n = s.size();
    if (n >= 16) {
      copy_ends<16>(from, to, n);
    } else if (n >= 8) {
      copy_ends<8>(from, to, n);
    } else if (n >= 4) {
      copy_ends<4>(from, to, n);
    } else {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
    size_ += n;
  }
  // The limit, at most the capacity.
  void set_limit(std::size_t limit) { limit_ = limit < capacity_ ? limit : capacity_; }
  void shorten(std::size_t n) { size_ = n; }
  void replace(std::size_t at, std::size_t length, std::string_view s);
  void reserve(std::size_t more) {
    if (capacity_ - size_ < more) grow(more);
  }
  void clear() { size_ = 0; }

 private:
  // The first and the last `width` bytes of n (width <= n <= 2 * width),
  // both read before either is written.
  template <std::size_t width>
  [[gnu::always_inline]] static void copy_ends(const char* from, char* to, std::size_t n) {
    char head[width], tail[width];
    std::memcpy(head, from, width);
    std::memcpy(tail, from + n - width, width);
    std::memcpy(to, head, width);
    std::memcpy(to + n - width, tail, width);
  }
  [[gnu::always_inline]] void copy_in(std::string_view s) {
    // Most pieces are a few bytes: two overlapping words copy them.
    if (s.size() - 1 < 32) {
      append_short(s);
    } else if (!s.empty()) {
      std::memcpy(data_.get() + size_, s.data(), s.size());
      size_ += s.size();
    }
  }
  void grow(std::size_t more);
  void append_growing(std::string_view s);
  bool holds(std::string_view s) const {
    const std::less<const char*> before;
    return !before(s.data(), data_.get()) && before(s.data(), data_.get() + capacity_);
  }
  // Given back with its size, which a program's allocator may need to
  // take the block again.
  struct SizedDelete {
    std::size_t bytes;
    void operator()(char* p) const { std::allocator<char>().deallocate(p, bytes); }
  };
  std::unique_ptr<char, SizedDelete> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t limit_ = 0;
};

// The run ends: a vector of unsigned words whose room is tested apart
// from the append, so that a caller that tested it appends with a store.
// It grows as a vector does, and like a vector's, its room reserved is not
// written until used.
template <typename T>
class RunEnds {
  static_assert(std::is_unsigned_v<T>);

 public:
  RunEnds() = default;
  RunEnds(const RunEnds& other) { assign(other.begin(), other.end()); }
  RunEnds(RunEnds&& other) noexcept { swap(other); }
  RunEnds& operator=(const RunEnds& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  RunEnds& operator=(RunEnds&& other) noexcept {
    RunEnds gone(std::move(*this));
    swap(other);
    return *this;
  }
  ~RunEnds() { release(); }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return end_ == begin_; }
  std::size_t capacity() const { return static_cast<std::size_t>(cap_ - begin_); }
  bool has_room() const { return end_ != cap_; }
  T* begin() { return begin_; }
  T* end() { return end_; }
  const T* begin() const { return begin_; }
  const T* end() const { return end_; }
  T& operator[](std::size_t i) { return begin_[i]; }
  const T& operator[](std::size_t i) const { return begin_[i]; }
  T& back() { return end_[-1]; }
  const T& back() const { return end_[-1]; }

  // After has_room().
  void push_back_in_room(T v) { *end_++ = v; }
  void push_back(T v) {
    if (!has_room()) reserve(grown(1));
    push_back_in_room(v);
  }
  void pop_back() { --end_; }
  void insert(T* at, T v) {
    const std::size_t i = static_cast<std::size_t>(at - begin_);
    push_back(v);
    std::copy_backward(begin_ + i, end_ - 1, end_);
    begin_[i] = v;
  }
  void erase(T* at) {
    std::copy(at + 1, end_, at);
    --end_;
  }
  void clear() { end_ = begin_; }
  void reserve(std::size_t n) {
    if (n <= capacity()) return;
    T* room = std::allocator<T>().allocate(n);
    const std::size_t size = this->size();
    if (size) std::memcpy(room, begin_, size * sizeof(T));
    release();
    begin_ = room;
    end_ = room + size;
    cap_ = room + n;
  }
  template <typename It>
  void assign(It first, It last) {
    clear();
    reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) push_back_in_room(static_cast<T>(*first));
  }

 private:
  // A vector's growth for n more: double, or the size needed.
  std::size_t grown(std::size_t n) const { return size() + std::max(size(), n); }
  void release() {
    if (begin_) std::allocator<T>().deallocate(begin_, capacity());
    begin_ = end_ = cap_ = nullptr;
  }
  void swap(RunEnds& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(cap_, other.cap_);
  }
  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* cap_ = nullptr;
};

template <typename Word>
class BasicPieceList {
  static_assert(std::is_unsigned_v<Word> && sizeof(Word) <= sizeof(std::size_t));
  static constexpr std::size_t narrow_max = std::numeric_limits<Word>::max();

  // Each non-empty piece is a run, its end in the buffer; it starts where
  // the run before it ends. Empty pieces, which the converter hardly
  // writes, cost no run: a gap says that from run `run` on, `empties`
  // empty pieces in all come before each run. Gaps are kept only where
  // that number changes, so equal lists have equal gaps.
  struct Gap {
    std::size_t run;
    std::size_t empties;
    bool operator==(const Gap&) const = default;
  };

 public:
  BasicPieceList() = default;
  BasicPieceList(std::initializer_list<std::string_view> pieces);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t i) const;
  std::string_view back() const {
    if (trailing_empties_) return {};
    // The narrow runs are empty once wide, and the wide ones while narrow:
    // the test the narrow runs need anyway tells which are in use.
    return !narrow_ends_.empty() ? last_piece(narrow_ends_) : last_piece(wide_ends_);
  }
  // The pieces joined.
  std::string_view text() const { return text_.view(); }

  [[gnu::always_inline]] void push_back(std::string_view piece) {
    // The buffer's limit is where a narrow run's end would no longer fit,
    // and 0 after empty pieces (set_room()): below it, a short piece with
    // room for its run costs no test of its own. Every other piece takes
    // the call, the last step, so that the callers keep no state for it.
    if (piece.size() - 1 < 32 && text_.fits(piece.size()) && narrow_ends_.has_room()) {
      text_.append_short(piece);
      narrow_ends_.push_back_in_room(static_cast<Word>(text_.size()));
      ++count_;
      return;
    }
    push_other(piece);
  }
  // One piece of these parts joined.
  void push_back(std::initializer_list<std::string_view> parts) {
    const std::size_t was = text_.size();
    for (std::string_view part : parts) text_.append(part);
    if (text_.size() == was)
      add_empty();
    else
      add_run(text_.size());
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
      return list_->with_runs([&](const auto& ends) {
        return is_run(ends.size()) ? list_->piece_of_run(ends, run_) : std::string_view();
      });
    }
    const_iterator& operator++() {
      if (is_run(list_->run_count())) {
        ++run_;
        if (gap_ < list_->gaps_.size() && list_->gaps_[gap_].run == run_) ++gap_;
      }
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
    friend class BasicPieceList;
    const_iterator(const BasicPieceList* list, std::size_t index, std::size_t run, std::size_t gap)
        : list_(list), index_(index), run_(run), gap_(gap) {}
    // Whether piece index_ is run run_, the first run not before it.
    bool is_run(std::size_t runs) const {
      return run_ < runs && run_ + (gap_ ? list_->gaps_[gap_ - 1].empties : 0) == index_;
    }
    const BasicPieceList* list_ = nullptr;
    std::size_t index_ = 0;
    std::size_t run_ = 0;
    std::size_t gap_ = 0;  // the first gap after run_
  };
  const_iterator begin() const {
    return {this, 0, 0, !gaps_.empty() && gaps_.front().run == 0 ? std::size_t{1} : 0};
  }
  const_iterator end() const { return {this, count_, run_count(), gaps_.size()}; }

  // The same pieces, whichever width either list's runs have.
  bool operator==(const BasicPieceList& other) const;

 private:
  // f applied to the run ends in use, narrow or wide; each operation is
  // written once for both.
  template <typename F>
  decltype(auto) with_runs(F&& f) const {
    return narrow_limit_ ? f(narrow_ends_) : f(wide_ends_);
  }
  template <typename F>
  decltype(auto) with_runs(F&& f) {
    return narrow_limit_ ? f(narrow_ends_) : f(wide_ends_);
  }
  std::size_t run_count() const {
    return with_runs([](const auto& ends) { return ends.size(); });
  }
  template <typename Ends>
  std::string_view piece_of_run(const Ends& ends, std::size_t r) const {
    const std::size_t start = r ? ends[r - 1] : 0;
    return {text_.view().data() + start, ends[r] - start};
  }
  template <typename Ends>
  std::string_view last_piece(const Ends& ends) const {
    return ends.empty() ? std::string_view() : piece_of_run(ends, ends.size() - 1);
  }
  // The number of empty pieces before run r.
  std::size_t empties_before(std::size_t r) const;
  // Where piece i is: its run, or, for an empty piece, the run after it
  // (the run count past the last run).
  struct Place {
    std::size_t run;
    bool empty;
  };
  Place place_of(std::size_t i) const;
  void add_empty() {
    ++trailing_empties_;
    text_.set_limit(0);
  }
  // push_back() of any piece that its common case leaves.
  [[gnu::noinline]] void push_other(std::string_view piece);
  // push_back() of a non-empty piece past the buffer's limit or after
  // empty ones.
  void push_beyond(std::string_view piece);
  // A run ending at `end` for the next piece, after any empty pieces.
  void add_run(std::size_t end);
  // Sets the buffer's limit: while narrow and no empty piece ends the
  // list, the end a run may have; 0 otherwise.
  void set_room();
  // Makes the runs wide if `end`, a buffer offset about to be stored, does
  // not fit the narrow word.
  void fit(std::size_t end) {
    if (end > narrow_limit_ && narrow_limit_) widen();
  }
  void widen();

  PieceBuffer text_;
  // The run ends while every offset fits the narrow word, then the wide
  // ones for good (until clear()): the narrow halve the memory of a list
  // of many short pieces.
  RunEnds<Word> narrow_ends_;
  RunEnds<std::size_t> wide_ends_;
  std::vector<Gap> gaps_;
  // The largest offset a narrow run takes; 0 once wide, so that no run
  // fits, as every run ends past 0.
  std::size_t narrow_limit_ = narrow_max;
  std::size_t count_ = 0;
  // Empty pieces after the last run.
  std::size_t trailing_empties_ = 0;
};

extern template class BasicPieceList<std::uint32_t>;
extern template class BasicPieceList<std::uint8_t>;

// Runs of 4 bytes up to 4 GB of text, of 8 beyond.
using PieceList = BasicPieceList<std::uint32_t>;

}  // namespace morvane
