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

// Follows the quoting of shell text as it is written, far enough to know what a reference
// to a value must look like at the end of it. Command substitutions and backquotes are
// not followed: whatever quoting is open inside them, the reference is still an expansion
// (never syntax), at worst one that the shell splits into words.
class QuoteScanner {
 public:
  enum class Context { kNone, kSingle, kDouble };

  void Feed(std::string_view text) {
    for (const char c : text) Step(c);
  }

  // The reference to parameter `n` for the end of the text fed so far.
  std::string Reference(size_t n) const {
    const std::string expansion = "${" + std::to_string(n) + "}";
    switch (context_) {
      case Context::kSingle:
        return "'\"" + expansion + "\"'";
      case Context::kDouble:
        // A backslash left open would take the "$" literally: it is made a backslash.
        return (escaped_ ? "\\" : "") + expansion;
      case Context::kNone:
        break;
    }
    return std::string(escaped_ ? "\\" : "") + "\"" + expansion + "\"";
  }

 private:
  void Step(char c) {
    if (escaped_) {
      escaped_ = false;
      return;
    }
    switch (context_) {
      case Context::kNone:
        if (c == '\\') escaped_ = true;
        if (c == '\'') context_ = Context::kSingle;
        if (c == '"') context_ = Context::kDouble;
        break;
      case Context::kSingle:
        if (c == '\'') context_ = Context::kNone;
        break;
      case Context::kDouble:
        if (c == '\\') escaped_ = true;
        if (c == '"') context_ = Context::kNone;
        break;
    }
  }

  Context context_ = Context::kNone;
  bool escaped_ = false;  // the last character was a backslash that escapes the next
};

// The parameter number of `value` in `command`, adding it when it is new.
size_t ParameterFor(BoundCommand& command, const std::string& value) {
  for (size_t i = 0; i < command.values.size(); ++i) {
    if (command.values[i] == value) return i + 1;
  }
  command.values.push_back(value);
  return command.values.size();
}

}  // namespace

BoundCommand BindPlaceholder(const BoundCommand& command, std::string_view placeholder,
                             const std::string& value, std::string_view suffix) {
  BoundCommand out{{}, command.values};
  if (placeholder.empty()) {
    out.text = command.text;
    return out;
  }
  const std::string_view text = command.text;
  QuoteScanner scanner;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(placeholder, from);
    if (at == std::string_view::npos) break;
    const std::string_view before = text.substr(from, at - from);
    out.text.append(before);
    scanner.Feed(before);
    const std::string reference = scanner.Reference(ParameterFor(out, value));
    out.text.append(reference);
    scanner.Feed(reference);
    out.text.append(suffix);
    scanner.Feed(suffix);
    from = at + placeholder.size();
  }
  out.text.append(text.substr(from));
  return out;
}

BoundCommand AppendValue(const BoundCommand& command, const std::string& value) {
  BoundCommand out = command;
  out.text += ' ';
  QuoteScanner scanner;
  scanner.Feed(out.text);
  out.text += scanner.Reference(ParameterFor(out, value));
  return out;
}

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
