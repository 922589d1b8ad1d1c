// Creating an output file without ever replacing one by accident: the check
// for an existing file and the creation are one step.
#pragma once

#include <cstdio>
#include <string>

namespace plakt::cli {

enum class CreateResult { Created, Exists, Failed };

// Opens `path` for binary writing. Without `overwrite`, an existing file (or
// link) is left alone and the result is Exists. On Failed, `reason` says why.
CreateResult createOutputFile(const std::string& path, bool overwrite, std::FILE*& file, std::string& reason);

// Creates `dir` and its parents when missing.
bool ensureFolder(const std::string& dir, std::string& reason);

bool pathExists(const std::string& path);

}  // namespace plakt::cli
