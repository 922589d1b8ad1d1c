#include "cli/writing_commands.h"
namespace plakt::cli {
const char kCreateUsage[] = "usage: plakt-cli create\n";
int runCreate(const std::vector<std::string>&) { return 2; }
}
