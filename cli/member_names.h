// Member names as file names: which names are safe to create inside the
// output folder, and which member a name on the command line asks for.
#pragma once

#include <cstdint>
#include <string>

namespace plakt::cli {

// True when `name` is a plain file name that stays inside the folder it is
// created in: not empty, no path separator, no drive letter or stream (':'),
// not "." or "..", no control characters.
bool isSafeMemberName(const std::string& name);

// The bitmap index a command-line member name asks for: "N" or "N.bmp"
// (any letter case), N a decimal number without sign. False for anything else.
bool parseRequestedMember(const std::string& name, int32_t& index);

// The module's member name with its extension replaced by `extension`
// (".png"); unchanged for ".bmp".
std::string outputFileName(const std::string& memberName, const char* extension);

}  // namespace plakt::cli
