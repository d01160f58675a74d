// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The table of raw system calls behind the test seam of platform.h: each
// implementation file fills one with its system's calls, by name. No system
// code here.

#pragma once

#include <cstddef>
#include <cstring>

#include "platform/platform.h"

namespace platform::calltable {

struct Entry {
  const char* name;
  SystemCall current;
  SystemCall original;
};

/// `function` as the table holds it.
template <typename Function>
SystemCall erase(Function* function) {
  return reinterpret_cast<SystemCall>(function);
}

/// The entry of `table` named `name`; nullptr when there is none.
template <std::size_t size>
Entry* find(Entry (&table)[size], const char* name) {
  for (auto& entry : table) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

/// replaceSystemCall over `table`.
template <std::size_t size>
bool replace(Entry (&table)[size], const char* name, SystemCall call) {
  Entry* entry = find(table, name);
  if (entry == nullptr) return false;
  entry->current = call != nullptr ? call : entry->original;
  return true;
}

/// systemCall over `table`.
template <std::size_t size>
SystemCall current(Entry (&table)[size], const char* name) {
  Entry* entry = find(table, name);
  return entry != nullptr ? entry->current : nullptr;
}

}  // namespace platform::calltable
