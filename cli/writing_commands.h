// The commands of plakt-cli that write MBM files: create (plakt's own form),
// bmconv (the Symbian SDK converter's command line, writing its bytes) and
// rebuild (an MBM file again from the pictures extract gave). They read
// pictures and MBM files through the library and need no module.
#pragma once

#include <string>
#include <vector>

namespace plakt::cli {

// When `args` (without the program's name) start with one of the writing
// commands, or ask for its help, runs it and returns true with the exit
// status in `status`; otherwise returns false.
bool runWritingCommand(const std::vector<std::string>& args, int& status);

int runBmconv(const std::vector<std::string>& args);
int runCreate(const std::vector<std::string>& args);
int runRebuild(const std::vector<std::string>& args);

extern const char kBmconvUsage[];
extern const char kCreateUsage[];
extern const char kRebuildUsage[];

}  // namespace plakt::cli
