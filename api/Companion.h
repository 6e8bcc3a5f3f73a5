// The companion library (localized progress texts) and the uid-check setting.
#pragma once

#include <string>

class TextTable;

// Folder searched for the companion library: the environment variable
// TLX_COMPANION_DIR when set (tests point it at a library of their own), else the
// folder of the file holding this library's code.
std::string CompanionFolder();
std::string CompanionLibraryPath();

// Loads the companion library at path and replaces the table's twelve texts from it;
// texts that arrive as UTF-16 are converted to the ANSI code page. 0, -1 when the
// library cannot be loaded, -2 when it has no GetString. A null table only probes.
int LoadCompanionTexts(TextTable* table, const std::string& library_path);

// Reads "DisableUidCheck" and sets the library-wide uid-check switch; true when set.
bool ApplyDisableUidCheckSetting(const std::string& settings_file);

// The body of the LoadZEduv export.
int LoadZEduvImpl();
