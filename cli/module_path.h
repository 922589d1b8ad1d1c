// Where plakt-cli finds the module when --module is not given: beside itself
// (a build folder, an unpacked Windows package), then natively in the library
// folder of the installation it belongs to (bin/../lib as installed).
#pragma once

#include <string>
#include <vector>

namespace plakt::cli {

// The places the module is looked for, in order; `argv0` is the fallback way
// to the running executable's folder.
std::vector<std::string> defaultModuleCandidates(const char* argv0);

// The first candidate that exists, or the first candidate when none does (so
// that the load error names the usual place).
std::string defaultModulePath(const char* argv0);

// One line for when the module was not found where it is looked for: the
// places tried and how to point at the module instead.
std::string moduleSearchHint(const char* argv0);

// A --module path as a file path: natively a bare name gets "./" so that the
// loader takes the file in the current folder instead of searching its own.
std::string explicitModulePath(const std::string& path);

}  // namespace plakt::cli
