/*
 * Recognises the two standard options and prints their text, built as one string so that a single
 * write and flush decide the exit code.
 */
#include "platform/os/program_texts.h"

#include <cstdio>
#include <string>

namespace morva {

StandardOption StandardOptionOf(std::string_view argument) {
  if (argument == "--help") return StandardOption::kHelp;
  if (argument == "--version") return StandardOption::kVersion;
  return StandardOption::kNone;
}

std::string_view PackageVersion() {
  return MORVA_VERSION;
}

int ShowStandardOption(StandardOption option, std::string_view program, std::string_view usage) {
  std::string text(program);
  text += " (Morva) ";
  text += PackageVersion();
  text += "\nCopyright the Morva developers. MIT licence.\n";
  if (option == StandardOption::kHelp) {
    text += '\n';
    text += usage;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only fill the buffer, so a full disk can show up first in fflush; it stands first
  // in the condition and so runs even after a short write.
  return std::fflush(stdout) == 0 && written && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace morva
