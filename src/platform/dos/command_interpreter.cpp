#include "platform/dos/command_interpreter.h"

namespace morva {

namespace {

bool IsLiteralInWord(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_':
    case '@':
    case '%':
    case '+':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ShellWord(std::string_view text) {
  bool literal = !text.empty();
  for (const char c : text) {
    if (!IsLiteralInWord(static_cast<unsigned char>(c))) {
      literal = false;
      break;
    }
  }
  if (literal) return std::string(text);
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

std::string SubstituteEvery(std::string_view text, std::string_view placeholder,
                            std::string_view word) {
  if (placeholder.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(placeholder, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(word);
    from = at + placeholder.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace morva
