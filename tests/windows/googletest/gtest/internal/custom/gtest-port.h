// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// GoogleTest's hook for its port, for the Windows unit tests: mingw-w64's
// win32 thread model has no std::mutex, on which GoogleTest builds its
// Notification (used only by threads of its own making, which these tests
// never start). This one waits on an atomic flag instead.

#ifndef LISTINGS_REWRITE_GTEST_CUSTOM_PORT_H
#define LISTINGS_REWRITE_GTEST_CUSTOM_PORT_H

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

#endif
