// Strings as JSON string literals.
#pragma once

#include <string>

namespace plakt::cli {

// For 8-bit strings of an unknown code page (the module's member fields):
// every byte outside printable ASCII becomes \u00XX, keeping the bytes.
std::string jsonBytes(const std::string& text);

// For UTF-8 text (paths, messages): valid UTF-8 is kept as it is; control
// characters and bytes that are not UTF-8 are escaped as \u00XX.
std::string jsonPath(const std::string& text);

}  // namespace plakt::cli
