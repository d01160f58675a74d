// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The two markers of the drop rule and the search for them in a Line.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "linefile/line_reader.h"

namespace rewrite {

inline constexpr std::string_view channelMarker = "<channel id=";
inline constexpr std::string_view displayNameMarker = "<display-name";

/// Which markers a Line holds, each as a contiguous, case-sensitive byte
/// match anywhere in it.
struct Markers {
  bool channel = false;
  bool displayName = false;
};

/// Both answers of one pass over `line`; equal to searching for each marker
/// on its own.
Markers findMarkers(std::string_view line);

/// findMarkers for the Lines of a LineReader that it observes. Each block is
/// scanned once as it is read, for the places where a marker may begin; a
/// Line that lies in the block then needs only a look at those places.
class MarkerIndex final : public linefile::BlockObserver {
 public:
  MarkerIndex() = default;
  MarkerIndex(const MarkerIndex&) = delete;
  MarkerIndex& operator=(const MarkerIndex&) = delete;
  ~MarkerIndex();

  void blockRead(const char* bytes, std::size_t size) override;

  /// The same answer as findMarkers(line). Quickest for Lines asked for in
  /// the order in which they lie in the block.
  Markers find(std::string_view line);

 private:
  /// The first place at or after `from` where a marker may begin; size_ when
  /// there is none.
  std::size_t nextStart(std::size_t from) const;

  const char* block_ = nullptr;
  std::size_t size_ = 0;
  // Bit i set where block_[i] may begin a marker, for i < size_, and for size_.
  std::uint64_t* starts_ = nullptr;
  std::size_t words_ = 0;
  // No marker begins from scanned_ up to next_; next_ is a place where one
  // may, or size_.
  std::size_t scanned_ = 0;
  std::size_t next_ = 0;
};

}  // namespace rewrite
