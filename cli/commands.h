// The two commands of plakt-cli. Each returns the program's exit status.
#pragma once

#include "cli/command_line.h"

namespace plakt::cli {

int runList(const CommandLine& line);
int runExtract(const CommandLine& line);

}  // namespace plakt::cli
