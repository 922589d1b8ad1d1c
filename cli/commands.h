// The two commands of plakt-cli. Each returns the program's exit status.
#pragma once

#include "cli/command_line.h"
#include "loader/loaded_module.h"

namespace plakt::cli {

int runList(const host::LoadedModule& module, const CommandLine& line);
int runExtract(const host::LoadedModule& module, const CommandLine& line);

}  // namespace plakt::cli
