#include "cli/writing_commands.h"
namespace plakt::cli {
const char kRebuildUsage[] = "usage: plakt-cli rebuild\n";
int runRebuild(const std::vector<std::string>&) { return 2; }
}
