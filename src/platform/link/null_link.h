#pragma once
// The line of a local session: there is no caller. The carrier is always present, no key
// ever arrives, and whatever is sent is dropped. A program that would be given the line is
// relayed to nobody (its output is dropped and its input never ends), which a local session
// never asks for: it runs programs on the sysop's terminal instead.

#include "platform/link/link.h"

namespace morva {

class NullLink : public Link {
 public:
  void Initialise() override {}
  void Release() override {}
  LineStatus Status() override;
  int ReceiveChar() override { return -1; }
  bool SendChar(uint8_t /*c*/) override { return true; }
  bool Flush(int /*timeoutMs*/ = -1) override { return true; }
  bool WaitOutputEmpty(int /*timeoutMs*/) override { return true; }
  void LowerDtr() override {}
  int InputFd() const override { return -1; }
  std::optional<ChildFds> BeginChild() override { return std::nullopt; }
  void EndChild() override {}
  int OutputFd() const override { return -1; }
  size_t PendingOutput() const override { return 0; }
  void RelayToCaller(std::string_view /*bytes*/) override {}
  bool RelayFromCaller(std::string& /*out*/) override { return true; }
};

}  // namespace morva
