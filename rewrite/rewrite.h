// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The tool's entry point: "xmltvListings.xml" rewritten into "Listings.xml"
// without the first display name of each channel.

#pragma once

namespace rewrite {

inline constexpr const char* inputName = "xmltvListings.xml";
inline constexpr const char* outputName = "Listings.xml";

/// Copies every Line of the input to the output, except a Line holding
/// "<display-name" that directly follows a Line holding "<channel id=".
/// Checks for a failed file operation after each step; a failure leaves at
/// once, with both files as they are.
void rewriteListings();

}  // namespace rewrite
