#pragma once
// "--help" and "--version", the same in every program of the package: the version line
// ("NAME (Morva) VERSION"), the copyright and licence line, and for --help the program's
// own text, which begins with "Usage:". Written to standard output; a program whose text
// could not be written (a full disk, a closed pipe) ends with 1.

#include <string_view>

namespace morva {

enum class StandardOption { kNone, kHelp, kVersion };

// kHelp for "--help", kVersion for "--version", kNone for any other argument.
StandardOption StandardOptionOf(std::string_view argument);

// The package's version, as the build gives it ("1.0.0").
std::string_view PackageVersion();

// Writes the text of `option` (not kNone) for `program` to standard output, `usage` after
// the two head lines for kHelp. Returns the exit code: 0 when all was written, else 1.
int ShowStandardOption(StandardOption option, std::string_view program, std::string_view usage);

}  // namespace morva
