// hostkit-info MODULE: prints what a host reads of an effect module: its
// property list, version and about text.
#include <cstdio>
#include <string>

#include "hostkit/describe.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  std::string text, error;
  if (!hostkit::DescribeModule(argv[1], &text, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}
