// Reading one key out of the text of a Windows registry export (.reg file).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace plat::regtext {

using ValueList = std::vector<std::pair<std::string, RegValue>>;

// Looks up the key "HKEY_CURRENT_USER\<subkey>" in the text. The key exists when a section
// names it or one of its subkeys (importing such a file creates the parents too), unless a
// later "[-...]" section deletes it. Values are those of all sections naming the key, a later
// definition replacing an earlier one of the same name (compared without case), "Name"=-
// removing one. Lines that cannot be read are skipped.
bool ReadKey(std::string_view text, const std::string& subkey, ValueList& values);

}  // namespace plat::regtext
