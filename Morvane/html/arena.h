// A bump allocator for one parsed document: nodes, attributes and decoded
// text live here and are released together. Everything sits in one
// reserved range of address space, so that nodes can link to each other by
// 32-bit offsets; nothing moves, so every pointer and view handed out stays
// valid until the arena is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace morvane::html {

// Address space reserved without memory behind it; pages become writable
// from either end as the arena fills them. Owns the mapping.
class AddressRange {
 public:
  // The largest range: nodes link by signed 32-bit offsets in 4-byte units.
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 30;
  static constexpr std::size_t kMinBytes = std::size_t{1} << 20;

  AddressRange() = default;
  // Up to bytes (a power of two), halved while the system refuses, but not
  // below floor; also kept to a quarter of an address-space limit, so that
  // the rest of the process keeps room. std::bad_alloc if even floor fails.
  static AddressRange reserve(std::size_t bytes = kMaxBytes, std::size_t floor = kMinBytes);
  // This thread's spare range (warm from its last document), or a new one.
  static AddressRange take();
  // Hands a range back as this thread's spare, keeping up to kRetainBytes
  // writable (and its pages) at either end; the rest goes back to the system.
  static void give_back(AddressRange range);
  static constexpr std::size_t kRetainBytes = std::size_t{4} << 20;

  AddressRange(AddressRange&& other) noexcept { *this = std::move(other); }
  AddressRange& operator=(AddressRange&& other) noexcept;
  ~AddressRange() { unmap(); }

  char* begin() const { return base_; }
  char* end() const { return base_ + size_; }
  std::size_t size() const { return size_; }
  // The writable part at the low end ([begin, low_end)) and at the high end ([high_begin, end)).
  char* low_end() const { return base_ + low_; }
  char* high_begin() const { return base_ + size_ - high_; }
  // Makes the range writable from begin up to end at least (from start to
  // the range's end), in growing steps that stop where the other end's
  // writable part starts; std::bad_alloc if the system refuses.
  void grow_low(const char* end);
  void grow_high(const char* start);
  // Back to no more than keep writable bytes at each end; the pages beyond go back.
  void shrink(std::size_t keep);

 private:
  AddressRange(char* base, std::size_t size) : base_(base), size_(size) {}
  void unmap();

  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t low_ = 0;   // writable bytes from begin
  std::size_t high_ = 0;  // writable bytes up to end
};

class Arena {
 public:
  Arena() : Arena(AddressRange::take(), true) {}
  // A range of the caller's own, unmapped with the arena.
  explicit Arena(AddressRange range) : Arena(std::move(range), false) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    if (shared_) AddressRange::give_back(std::move(range_));
  }

  // Objects come from the range's low end, 8-aligned; bytes from its high
  // end, unaligned: neither pays for padding.
  void* allocate(std::size_t size, std::size_t align = kAlign) {
    if (align > kAlign) return allocate_aligned(size, align);
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > static_cast<std::size_t>(limit_ - next_)) return grow_low(size);
    char* p = next_;
    next_ += size;
    return p;
  }
  char* allocate_bytes(std::size_t size) {
    if (size > static_cast<std::size_t>(bytes_ - bytes_limit_)) return grow_high(size);
    bytes_ -= size;
    return bytes_;
  }

  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    static_assert(alignof(T) <= kAlign);
    return new (allocate(sizeof(T))) T{std::forward<Args>(args)...};
  }

  template <typename T>
  T* make_array(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    static_assert(alignof(T) <= kAlign);
    T* p = static_cast<T*>(allocate(sizeof(T) * (n ? n : 1)));
    for (std::size_t i = 0; i < n; ++i) new (p + i) T{};
    return p;
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = allocate_bytes(s.size());
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Where the objects start: an object's offset from here fits 32 bits in
  // 8-byte units, as the range is at most AddressRange::kMaxBytes.
  char* base() const { return range_.begin(); }

 private:
  static constexpr std::size_t kAlign = 8;

  Arena(AddressRange range, bool shared)
      : range_(std::move(range)),
        next_(range_.begin()),
        limit_(range_.low_end()),
        bytes_(range_.end()),
        bytes_limit_(range_.high_begin()),
        shared_(shared) {}
  // Out of line, so that the common cases above stay a few instructions
  // wherever they are inlined. std::bad_alloc where the two ends would meet.
  [[gnu::noinline]] void* grow_low(std::size_t size);
  [[gnu::noinline]] char* grow_high(std::size_t size);
  // The fast paths' limits after a slow path: neither end's may reach into
  // the other's allocations.
  void set_limits();
  [[gnu::noinline]] void* allocate_aligned(std::size_t size, std::size_t align);

  AddressRange range_;
  // The free room: objects are taken from next_ upwards to limit_, bytes
  // from bytes_ downwards to bytes_limit_ (where the writable pages of
  // either end stop; beyond them the slow paths make more writable, until
  // next_ would pass bytes_).
  char* next_;
  char* limit_;
  char* bytes_;
  char* bytes_limit_;
  bool shared_;  // the range becomes the thread's spare again
};

}  // namespace morvane::html
