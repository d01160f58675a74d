// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// findMarkers against a plain substring search, for Lines of every length
// with a marker at every position.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "failure/failure.h"
#include "linefile/line_reader.h"
#include "linefile/vector_scan.h"
#include "rewrite/markers.h"
#include "tests/support.h"

namespace {

using rewrite::channelMarker;
using rewrite::displayNameMarker;

void expectPlainAnswer(const std::string& line) {
  rewrite::Markers found = rewrite::findMarkers(line);
  EXPECT_EQ(found.channel, line.find(channelMarker) != std::string::npos) << line;
  EXPECT_EQ(found.displayName, line.find(displayNameMarker) != std::string::npos) << line;
}

TEST(Markers, EveryLengthAndPosition) {
  testsupport::withEachScanSet([] {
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
  });
}

// The index answers as findMarkers does for every Line of a block, whether
// the Lines are asked for in order, again, or out of order, and for Lines
// outside the block.
TEST(Markers, IndexAnswersAsTheSearchForEveryLineOfABlock) {
  std::string text = "x<channel id=\"a\"><display-name>y</display-name><c<d<channel id=<display-name";
  text += std::string(70, 'z') + "<display-name>" + std::string(50, '<') + "<channel id=";
  std::string storage = text + std::string(linefile::scanOverrun, '<');
  const char* block = storage.data();
  testsupport::withEachScanSet([&] {
    rewrite::MarkerIndex index;
    index.blockRead(block, text.size());

    auto expectSearchAnswer = [&](std::size_t from, std::size_t to) {
      std::string_view line(block + from, to - from);
      rewrite::Markers indexed = index.find(line);
      rewrite::Markers searched = rewrite::findMarkers(line);
      EXPECT_EQ(indexed.channel, searched.channel) << from << ".." << to;
      EXPECT_EQ(indexed.displayName, searched.displayName) << from << ".." << to;
    };
    // Lines one after another, cut at every length.
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t from = 0; from < text.size(); from += length) {
        expectSearchAnswer(from, std::min(from + length, text.size()));
      }
    }
    // Every Line, from the back.
    for (std::size_t from = text.size() + 1; from-- > 0;) {
      for (std::size_t to = text.size() + 1; to-- > from;) expectSearchAnswer(from, to);
    }
    std::string outside = "<channel id=<display-name";
    EXPECT_TRUE(index.find(outside).channel);
    EXPECT_TRUE(index.find(outside).displayName);
  });
}

// Lines read by the reader, whose blocks the index is told of, as the
// rewrite reads them: a marker Line that begins at the first byte of a read
// block, or a few bytes before or after it, gets the plain search's answer,
// and so do the Lines around it.
TEST(Markers, MarkerLinesAroundTheStartOfAReadBlock) {
  const std::size_t blockSize = 64;
  testsupport::TempDir dir;
  const std::string path = dir / "input";
  testsupport::withEachScanSet([&] {
    for (const std::string& marker : {std::string(channelMarker), std::string(displayNameMarker)}) {
      for (std::size_t block : {std::size_t{1}, std::size_t{2}}) {
        for (std::size_t at = block * blockSize - 8; at <= block * blockSize + 8; ++at) {
          // Lines of filler up to byte `at`, where the marker's Line begins.
          std::string bytes(at - 1, 'f');
          bytes += "\n" + marker + "x\n" + std::string(displayNameMarker) + "y\n";
          testsupport::writeFile(path, bytes);
          failure::pendingIOResult = 0;
          linefile::LineReader reader(path.c_str(), blockSize);
          rewrite::MarkerIndex index;
          reader.setObserver(&index);
          reader.open();
          do {
            std::string_view line = reader.readLine();
            rewrite::Markers found = index.find(line);
            std::string text(line);
            EXPECT_EQ(found.channel, text.find(channelMarker) != std::string::npos) << "at " << at << ": " << text;
            EXPECT_EQ(found.displayName, text.find(displayNameMarker) != std::string::npos)
                << "at " << at << ": " << text;
          } while (!reader.atEnd());
          reader.close();
          EXPECT_EQ(failure::pendingIOResult, 0);
        }
      }
    }
  });
}

}  // namespace
