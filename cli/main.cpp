#include <cstdio>

#include "tlxdll/tlxdll.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mdfrecover SOURCE [TARGET_FOLDER]\n");
    return 2;
  }
  int r = FileRecover(argv[1], argc > 2 ? argv[2] : ".", "", nullptr, nullptr, 0, nullptr);
  return r == 0 ? 0 : 1;
}
