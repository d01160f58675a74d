// Puts a function in place of one of the platform layer's raw system calls
// for the life of the object.

#pragma once

#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace testsupport {

class ScopedSystemCall {
 public:
  template <typename Function>
  ScopedSystemCall(const char* name, Function* replacement) : name_(name) {
    if (!platform::replaceSystemCall(name, reinterpret_cast<platform::SystemCall>(replacement))) {
      throw std::invalid_argument(std::string("no system call ") + name);
    }
  }
  ~ScopedSystemCall() { platform::replaceSystemCall(name_, nullptr); }
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

 private:
  const char* name_;
};

}  // namespace testsupport
