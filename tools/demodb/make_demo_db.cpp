// make_demo_db: writes the bundled demo database (a small SQL Server 2000 data file).
//   make_demo_db FILE
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/demodb/DemoDatabase.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_db FILE\n");
    return 64;
  }
  if (!demodb::WriteDemoDatabase(argv[1])) {
    std::fprintf(stderr, "make_demo_db: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
