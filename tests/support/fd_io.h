#pragma once
// Reading and writing the far end of a pipe or socket in tests.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace morva {

// What is in `fd` now, without waiting.
inline std::string ReadNow(int fd) {
  std::string out;
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Writes all of `bytes` to `fd` (small amounts: one write).
inline void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

}  // namespace morva
