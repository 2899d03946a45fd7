#pragma once

#include <cstdint>
#include <new>

namespace picture {

// What the picture's allocations that grow with the graph and its loops may
// still take of the run's memory budget. Memory is not refused where the
// kernel overcommits or a cgroup limits the process: the kernel kills it
// instead, so these allocations ask here first.
class Allowance {
 public:
  explicit Allowance(std::uint64_t bytes) : left_(bytes) {}

  // Counts `bytes` as taken; beyond what is left it throws std::bad_alloc,
  // as memory that ran out, and takes nothing.
  void Take(std::uint64_t bytes) {
    if (bytes > left_) throw std::bad_alloc();
    left_ -= bytes;
  }

 private:
  std::uint64_t left_;
};

}  // namespace picture
