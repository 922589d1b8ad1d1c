// The command line of plakt-cli, parsed into a plain record.
#pragma once

#include <string>
#include <vector>

namespace plakt::cli {

enum class Command { List, Extract, Help };

struct CommandLine {
    Command command = Command::Help;
    std::string archive;               // the MBM file
    std::vector<std::string> members;  // extract: the members asked for (all when empty)
    std::string outputDir = ".";       // extract: -o DIR
    std::string modulePath;            // --module PATH; empty: next to the executable
    bool json = false;                 // list: --json
    bool force = false;                // extract: --force
    bool png = false;                  // extract: --png
};

// Parses argv (without the program name). On bad usage returns false with a
// one-line reason in `error`.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error);

const char* usageText();

}  // namespace plakt::cli
