#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace support {

// Whole pages from the kernel, which PageArray keeps its values in. Each
// gives nullptr when the kernel refuses.
[[nodiscard]] void* MapPages(std::size_t bytes);
[[nodiscard]] void* RemapPages(void* pages, std::size_t bytes,
                               std::size_t new_bytes);
void UnmapPages(void* pages, std::size_t bytes);
// Gives whole pages back while keeping them mapped: they read as zero.
void ForgetPages(void* pages, std::size_t bytes);

// The bytes a mapping of at least `bytes` takes: whole pages of 4 KiB.
constexpr std::size_t PageBytes(std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  return (bytes + kPage - 1) / kPage * kPage;
}

// A growable array of plain values in memory of its own from the kernel.
// It grows by moving its mapping, never by copying, and a page costs only
// once a value is written to it: an array of millions of values is never
// held twice, old and new, while it grows, and what it asked for beyond
// its values stays untouched. Its capacity is the memory it asked for, so
// that a reader can count it against a bound before each growth.
template <typename T>
class PageArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PageArray() = default;
  ~PageArray() { Release(); }
  PageArray(const PageArray& other) { Append(other.view()); }
  PageArray& operator=(const PageArray& other) {
    if (this != &other) {
      size_ = 0;
      forgotten_bytes_ = 0;
      Append(other.view());
    }
    return *this;
  }
  PageArray(PageArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        forgotten_bytes_(std::exchange(other.forgotten_bytes_, 0)) {}
  PageArray& operator=(PageArray&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      forgotten_bytes_ = std::exchange(other.forgotten_bytes_, 0);
    }
    return *this;
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] std::size_t capacity_bytes() const {
    return capacity_ * sizeof(T);
  }
  [[nodiscard]] const T& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] T* data() { return data_; }
  [[nodiscard]] T& back() { return data_[size_ - 1]; }
  [[nodiscard]] std::span<const T> view() const { return {data_, size_}; }

  // The capacity that room for `more` values beyond the present ones
  // takes: the present one when it suffices, else a quarter more than it
  // (a growth costs a call to the kernel and no copy, so small steps keep
  // what is asked for near what is used), and at least one page.
  [[nodiscard]] std::size_t CapacityFor(std::size_t more) const {
    if (more > SIZE_MAX / sizeof(T) - size_) throw std::bad_alloc();
    const std::size_t needed = size_ + more;
    if (needed <= capacity_) return capacity_;
    const std::size_t grown =
        capacity_ + capacity_ / 4 > needed ? capacity_ + capacity_ / 4 : needed;
    return PageBytes(grown * sizeof(T)) / sizeof(T);
  }

  // Makes room for `more` values beyond the present ones, as CapacityFor
  // says. Memory the kernel refuses throws std::bad_alloc.
  void Reserve(std::size_t more) {
    const std::size_t capacity = CapacityFor(more);
    if (capacity == capacity_) return;
    void* pages = data_ == nullptr ? MapPages(capacity * sizeof(T))
                                   : RemapPages(data_, capacity_bytes(),
                                                capacity * sizeof(T));
    if (pages == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(pages);
    capacity_ = capacity;
  }

  // Values written through data() join the array, or the last ones leave
  // it. A value past the old size is what its memory holds (zero on a page
  // never written). REQUIRES: size <= capacity().
  void SetSize(std::size_t size) { size_ = size; }

  void push_back(const T& value) {
    if (size_ == capacity_) Reserve(1);
    data_[size_++] = value;
  }

  void Append(std::span<const T> values) {
    if (values.empty()) return;
    Reserve(values.size());
    std::memcpy(data_ + size_, values.data(), values.size_bytes());
    size_ += values.size();
  }

  // For a reader going through the array once from its start: gives back
  // the memory of the values before `index`, whole pages kForgetBytes at a
  // time, so that a call for each value read costs a compare. The values
  // forgotten read as zero; the size stays. REQUIRES: index <= size().
  void ForgetBefore(std::size_t index) {
    const std::size_t bytes = index * sizeof(T) / kForgetBytes * kForgetBytes;
    if (bytes <= forgotten_bytes_) return;
    ForgetPages(reinterpret_cast<std::byte*>(data_) + forgotten_bytes_,
                bytes - forgotten_bytes_);
    forgotten_bytes_ = bytes;
  }
  // 256 pages: a call to the kernel for each 1 MiB, and as much held beyond
  // what the reader still needs.
  static constexpr std::size_t kForgetBytes = std::size_t{1} << 20;

  // Gives back the whole pages past the present values, keeping the
  // capacity: an array that lost most of its values (a record thinned by
  // culling, 48 of bignodes-2000000's 64 MB) holds only what it keeps.
  // Those pages read as zero when written again.
  void ForgetPastEnd() {
    const std::size_t kept = PageBytes(size_ * sizeof(T));
    if (data_ == nullptr || kept >= capacity_bytes()) return;
    ForgetPages(reinterpret_cast<std::byte*>(data_) + kept,
                capacity_bytes() - kept);
  }

  // Gives the memory back; the array is then empty.
  void Release() {
    if (data_ != nullptr) UnmapPages(data_, capacity_bytes());
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    forgotten_bytes_ = 0;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // The bytes from the start that ForgetBefore gave back.
  std::size_t forgotten_bytes_ = 0;
};

}  // namespace support
