#pragma once
// Cleanup that must run when a scope is left: always, or only when an exception leaves it
// (an error, or the end of the session). An action run while an exception is on its way
// out may fail in its turn: its own error is dropped then, so that the first one goes on;
// at a normal exit an error of the action is thrown as usual.

#include <exception>
#include <functional>
#include <utility>

namespace morva {

class ScopeExit {
 public:
  enum When { kAlways, kOnError };

  ScopeExit(When when, std::function<void()> action)
      : when_(when), action_(std::move(action)), exceptions_(std::uncaught_exceptions()) {}
  explicit ScopeExit(std::function<void()> action) : ScopeExit(kAlways, std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  ~ScopeExit() noexcept(false) {
    const bool unwinding = std::uncaught_exceptions() > exceptions_;
    if (!unwinding) {
      if (when_ == kAlways) action_();
      return;
    }
    try {
      action_();
    } catch (...) {
      // The error that is already on its way out is the one to report.
    }
  }

 private:
  When when_;
  std::function<void()> action_;
  int exceptions_;
};

}  // namespace morva
