#pragma once
// Shared pieces of the fuzz targets: a scratch directory per process, a scratch file the
// readers that take a path read the input from, the check that turns a broken invariant
// into a crash the fuzzer reports, and small helpers to take an input apart.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morva::fuzz {

// A broken invariant: reported with its place and ended with abort(), which the fuzzer
// takes as a crash and keeps the input for.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// A directory of this process's own under the host's temp directory, made on first use and
// removed at exit.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "morva-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static const std::string removed = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return pattern;
  }();
  return dir;
}

// Writes `bytes` as the whole of a host file.
inline void WriteHostFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  FUZZ_CHECK(out.good());
}

// The bytes of a host file; empty when it cannot be read.
inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The path of the process's scratch file `name`, holding exactly `bytes` now. The same
// path for every input, so that a run makes one file, not one per input.
inline std::string ScratchFile(std::string_view bytes, const std::string& name = "input") {
  const std::string path = ScratchDir() + "/" + name;
  WriteHostFile(path, bytes);
  return path;
}

// The lines of `bytes` as a DOS text reader gives them: split at LF, a CR at the end of a
// line dropped; a last line without a line end counts, and loses a final CR too.
inline std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

// Takes an input apart from the front: single bytes and small numbers for the choices a
// target makes, the rest as the data. Past the end it gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const auto b = static_cast<uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
  }
  uint16_t Word() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // A 32-bit signed value, little-endian.
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Bytes up to the next NUL (taken, not returned), or all that is left.
  std::string_view Field() {
    const size_t nul = bytes_.find('\0');
    const std::string_view field = bytes_.substr(0, nul);
    bytes_.remove_prefix(nul == std::string_view::npos ? bytes_.size() : nul + 1);
    return field;
  }
  std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

}  // namespace morva::fuzz
