// findMarkers against a plain substring search, for Lines of every length
// with a marker at every position.

#include <gtest/gtest.h>

#include <string>

#include "rewrite/markers.h"

namespace {

using rewrite::channelMarker;
using rewrite::displayNameMarker;

void expectPlainAnswer(const std::string& line) {
  rewrite::Markers found = rewrite::findMarkers(line);
  EXPECT_EQ(found.channel, line.find(channelMarker) != std::string::npos) << line;
  EXPECT_EQ(found.displayName, line.find(displayNameMarker) != std::string::npos) << line;
}

TEST(Markers, EveryLengthAndPosition) {
  const std::string fills[] = {"x", "<", "<channel id", "<display-nam", "="};
  const std::string markers[] = {std::string(channelMarker), std::string(displayNameMarker), "<channel  id=",
                                 "<Display-name", "<channel id=<display-name"};
  for (std::size_t length = 0; length <= 120; ++length) {
    for (const auto& fill : fills) {
      std::string base;
      while (base.size() < length) base += fill;
      base.resize(length);
      expectPlainAnswer(base);
      for (const auto& marker : markers) {
        for (std::size_t at = 0; at + marker.size() <= length; ++at) {
          std::string line = base;
          line.replace(at, marker.size(), marker);
          expectPlainAnswer(line);
        }
      }
    }
  }
}

}  // namespace
