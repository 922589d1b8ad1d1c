#include "cli/command_line.h"

namespace plakt::cli {

namespace {

bool takesValue(const std::string& option) { return option == "-o" || option == "--module"; }

// Options and operands may come in any order after the command; "--" ends the options.
bool applyOption(const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
    const bool list = line.command == Command::List;
    if (option == "--module") {
        line.modulePath = value;
    } else if (option == "--json" && list) {
        line.json = true;
    } else if (option == "-o" && !list) {
        line.outputDir = value;
    } else if (option == "--force" && !list) {
        line.force = true;
    } else if (option == "--png" && !list) {
        line.png = true;
    } else {
        error = "unknown option " + option + " for " + (list ? "list" : "extract");
        return false;
    }
    return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
    line = CommandLine{};
    if (args.empty()) {
        error = "no command given";
        return false;
    }
    const std::string& command = args[0];
    if (command == "-h" || command == "--help" || command == "help") {
        line.command = Command::Help;
        return true;
    }
    if (command == "list") {
        line.command = Command::List;
    } else if (command == "extract") {
        line.command = Command::Extract;
    } else {
        error = "unknown command " + command;
        return false;
    }

    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (takesValue(arg)) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            if (!applyOption(arg, args[++i], line, error)) return false;
        } else if (!applyOption(arg, std::string(), line, error)) {
            return false;
        }
    }

    if (operands.empty()) {
        error = "no MBM file given";
        return false;
    }
    line.archive = operands[0];
    operands.erase(operands.begin());
    if (line.command == Command::List && !operands.empty()) {
        error = "list takes one MBM file";
        return false;
    }
    if (line.outputDir.empty()) {
        error = "-o needs a folder";
        return false;
    }
    line.members = operands;
    return true;
}

const char* usageText() {
    return "usage: plakt-cli list FILE.mbm [--json] [--module PATH]\n"
           "       plakt-cli extract FILE.mbm [MEMBER ...] [-o DIR] [--force] [--png] [--module PATH]\n"
           "\n"
           "Lists or extracts the bitmaps of an MBM file through the plakt module, as the\n"
           "host viewer does. Members are named 0.bmp, 1.bmp, ... (or just 0, 1, ...).\n"
           "\n"
           "  --json         list: one JSON object per member and line\n"
           "  -o DIR         extract: write into DIR (created if missing; default: .)\n"
           "  --force        extract: overwrite files that already exist\n"
           "  --png          extract: write N.png instead of N.bmp\n"
           "  --module PATH  the module to load (default: next to this program)\n"
           "\n"
           "Exit status: 0 all done, 1 some member or file failed, 2 bad usage.\n";
}

}  // namespace plakt::cli
