/*
 * Fills the current text table from the companion library and sets the uid-check switch from the
 * host's settings. LoadZEduvImpl runs both steps in that order, and its return value reports only
 * the text loading. The text table must be made current beforehand, since without one the library
 * is merely probed for GetString.
 */
#include "api/Companion.h"

#include <algorithm>
#include <cstring>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "recovery/MDFRecover.h"
#include "platform/Platform.h"
#include "api/TextTable.h"

namespace {
// GetString(group, id, buffer of 255 bytes, length in bytes), plain C convention.
using GetStringFn = int (*)(int, int, char*, int*);
constexpr int kTextGroup = 4;
}  // namespace

std::string CompanionFolder() {
  std::string dir = plat::GetEnv("TLX_COMPANION_DIR");
  if (!dir.empty()) return dir;
  std::string folder, name, ext;
  plat::SplitPath(plat::OwnModulePath(), folder, name, ext);
  return folder;
}

std::string CompanionLibraryPath() {
  return plat::JoinPath(CompanionFolder(), plat::CompanionLibraryName());
}

int LoadCompanionTexts(TextTable* table, const std::string& library_path) {
  void* module = plat::LoadModule(library_path);
  if (!module) {
    Logger::Get().error("Cannot load zeduv.dll!");
    return -1;
  }
  auto get_string = reinterpret_cast<GetStringFn>(plat::ModuleSymbol(module, "GetString"));
  if (!get_string) return -2;  // the library stays loaded, as the host expects
  if (table) {
    int length = 0;
    for (int id = 1; id <= TextTable::kCount; ++id) {
      char* buf = table->Buffer(id);
      get_string(kTextGroup, id, buf, &length);
      // Ends the text inside the buffer even if the library filled it to the last byte.
      buf[TextTable::kSize - 1] = 0;
      // The reported length comes from the library, so it is clamped to 0..kSize before it decides
      // how many bytes are examined and copied.
      size_t bytes = length < 0 ? 0 : static_cast<size_t>(length);
      if (bytes > TextTable::kSize) bytes = TextTable::kSize;
      if (bytes >= 2 && plat::LooksLikeUtf16(buf, bytes)) {
        // Works on a copy because the result goes back into the same buffer. An odd last byte is
        // dropped: 7 bytes give 3 units.
        std::u16string wide(bytes / 2, u'\0');
        std::memcpy(wide.data(), buf, (bytes / 2) * 2);
        size_t end = wide.find(u'\0');
        if (end != std::u16string::npos) wide.resize(end);
        std::string narrow = plat::WideToCodePage(wide, 0);
        // Clearing first and copying at most kSize - 1 bytes leaves the narrow text terminated,
        // with no UTF-16 remains behind it.
        std::memset(buf, 0, TextTable::kSize);
        std::memcpy(buf, narrow.data(), std::min(narrow.size(), TextTable::kSize - 1));
      }
    }
  }
  plat::FreeModule(module);
  return 0;
}

bool ApplyDisableUidCheckSetting(const std::string& settings_file) {
  Logger::Get().info("Trying to read DISABLE_UID_CHECK");
  std::string text = ReadDisableUidCheckText(kSettingsKey, settings_file);
  Logger::Get().info("Read value:", text.c_str());
  // Exactly "1" turns the switch on; other text, such as "true" or an empty value, turns it off.
  bool on = text == "1";
  Logger::Get().info(on ? "DISABLE_UID_CHECK is set" : "DISABLE_UID_CHECK is NOT set");
  tlx::SetDisableUidCheck(on);
  return on;
}

int LoadZEduvImpl() {
  int r = LoadCompanionTexts(CurrentTextTable(), CompanionLibraryPath());
  // The setting is the user's whatever the companion library offers.
  ApplyDisableUidCheckSetting(plat::HostSettingsPath());
  return r;
}
