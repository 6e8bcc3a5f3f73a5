// A run stopped while it writes rows, with the exports chosen through the settings the
// library reads (the registry key): nothing is left under the final names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/tlxdll.h"

namespace fs = std::filesystem;

namespace {

unsigned char g_stop = 0;

// The stop comes as the rows are reached: the exports are open and hold the tables.
void TLX_CALL StopAtRows(const char* text, int) {
  if (text != nullptr && std::strstr(text, "table rows") != nullptr) g_stop = 1;
}

TEST(InterruptedExport, StoppedRunLeavesNoDatabase) {
  const fs::path dir = fs::temp_directory_path() / ("tlx_export_stop_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = (dir / "n.db").string();
  const std::string csv = (dir / "csv").string();
  const std::string source = std::string(TLX_CORPUS_DIR) + "/files/itsligo__sampledbs__northwnd.mdf";
  for (const char* no_scripts : {"0", "1"}) {
    SCOPED_TRACE(std::string("NoScripts=") + no_scripts);
    const std::string reg = (dir / "settings.reg").string();
    {
      std::ofstream f(reg, std::ios::binary | std::ios::trunc);
      f << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\r\n"
        << "\"SqliteFile\"=\"" << db << "\"\r\n\"CsvFolder\"=\"" << csv << "\"\r\n\"NoScripts\"=\"" << no_scripts
        << "\"\r\n";
    }
    ::setenv("TLX_REGISTRY_FILE", reg.c_str(), 1);
    g_stop = 0;
    SetBreakFlag(&g_stop);
    const int r = FileRecover(source.c_str(), (dir / "out").string().c_str(), "", StopAtRows, nullptr, 0, nullptr);
    SetBreakFlag(nullptr);
    ::unsetenv("TLX_REGISTRY_FILE");
    EXPECT_EQ(g_stop, 1) << "the rows were never reached";
    EXPECT_EQ(r, -1000);
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db + ".partial"));
    EXPECT_TRUE(!fs::exists(csv) || fs::is_empty(csv));
    // Without scripts no script folder is made either.
    if (std::string(no_scripts) == "1") {
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
    fs::remove_all(dir / "out");
    fs::remove_all(csv);
  }
  fs::remove_all(dir);
}

}  // namespace
