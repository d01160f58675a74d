// The two markers of the drop rule and the search for them in a Line.

#pragma once

#include <string_view>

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

}  // namespace rewrite
