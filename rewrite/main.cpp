// listings-rewrite: the process around the entry point.

#include <cstdio>

#include "failure/failure.h"
#include "platform/platform.h"
#include "rewrite/rewrite.h"

int main() {
  platform::prepareProcess();
  try {
    rewrite::rewriteListings();
  } catch (const failure::Raised& raised) {
    std::fprintf(stderr, "listings-rewrite: %.*s\n", static_cast<int>(raised.failure->message().size()),
                 raised.failure->message().data());
    platform::exitProcess(1);
  }
  platform::exitProcess(0);
}
