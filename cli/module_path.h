// Where plakt-cli finds the module when --module is not given: next to itself.
#pragma once

#include <string>

namespace plakt::cli {

// The module's file name (plakt.spi or libplakt.so) in the folder of the
// running executable; `argv0` is the fallback way to that folder.
std::string defaultModulePath(const char* argv0);

// A --module path as a file path: natively a bare name gets "./" so that the
// loader takes the file in the current folder instead of searching its own.
std::string explicitModulePath(const std::string& path);

}  // namespace plakt::cli
