#pragma once
// Scratch directories and whole-file reads and writes for tests that work on real files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/dos/dos_error.h"

namespace morva::testing {

// The bytes of a host file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes `bytes` as the whole of a host file, making the directories on the way.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The DOS error number `action` throws, or 0 when it throws none.
inline int DosErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

// A fresh directory under the host's temp directory, removed with all it holds at the end.
// Other users may enter it, so that a test can run a step as an ordinary user.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "morva-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `relative` inside the directory, as a host path.
  std::string File(const std::string& relative) const { return (path_ / relative).string(); }
  void Write(const std::string& relative, const std::string& bytes) const {
    WriteFileBytes(path_ / relative, bytes);
  }
  std::string Read(const std::string& relative) const { return ReadFileBytes(path_ / relative); }

 private:
  std::filesystem::path path_;
};

// A fixture whose every test gets a fresh TempDir, named by root_. A test may change the
// current directory: it is put back before the directory is removed.
class TempDirTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& bytes) const {
    tmp_.Write(relative, bytes);
  }
  std::string Read(const std::string& relative) const { return tmp_.Read(relative); }
  std::string PathOf(const std::string& relative) const { return tmp_.File(relative); }

  TempDir tmp_;
  const std::string root_ = tmp_.path().string();

 private:
  struct CurrentDirKeeper {
    std::filesystem::path saved = std::filesystem::current_path();
    ~CurrentDirKeeper() {
      std::error_code ignored;
      std::filesystem::current_path(saved, ignored);
    }
  };
  CurrentDirKeeper currentDir_;  // after tmp_, so it goes first
};

}  // namespace morva::testing
