// make_demo_db: writes a bundled demo database.
//   make_demo_db FILE                 a small SQL Server 2000 data file
//   make_demo_db --65 FILE [PAGES]    a SQL Server 6.5 data file, with PAGES more
//                                     copies of its Books data page
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/demodb/DemoDatabase.h"
#include "tools/demodb/DemoDatabase65.h"

int main(int argc, char** argv) {
  const bool v65 = argc >= 3 && std::strcmp(argv[1], "--65") == 0;
  if (!(argc == 2 && !v65) && !(v65 && (argc == 3 || argc == 4))) {
    std::fprintf(stderr, "usage: make_demo_db FILE\n       make_demo_db --65 FILE [PAGES]\n");
    return 64;
  }
  const char* path = v65 ? argv[2] : argv[1];
  const unsigned long extra = v65 && argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
  const bool ok = v65 ? demodb65::WriteDemoDatabase65(path, static_cast<uint32_t>(extra))
                      : demodb::WriteDemoDatabase(path);
  if (!ok) {
    std::fprintf(stderr, "make_demo_db: cannot write %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  return 0;
}
