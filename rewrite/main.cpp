// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// listings-rewrite: the process around the entry point.

#include <cstdlib>

#include "failure/report.h"
#include "rewrite/rewrite.h"

int main() { failure::runProcess(rewrite::rewriteListings, std::malloc); }
