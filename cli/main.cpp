// plakt-cli: a command-line host of the plakt module. It loads the module at
// run time and drives its exports as the host viewer does, to list the
// bitmaps of an MBM file and to extract them as BMP (or PNG) files.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/module_path.h"
#include "cli/png_output.h"
#include "cli/report.h"
#include "loader/loaded_module.h"

int main(int argc, char** argv) {
    using namespace plakt::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine line;
    std::string error;
    if (!parseCommandLine(args, line, error)) {
        std::fprintf(stderr, "plakt-cli: %s\n\n%s", error.c_str(), usageText());
        return kExitUsage;
    }
    if (line.command == Command::Help) {
        std::fputs(usageText(), stdout);
        return kExitOk;
    }
    if (line.png && !pngAvailable()) {
        std::fprintf(stderr, "plakt-cli: --png: PNG output is not available in this build\n");
        return kExitUsage;
    }

    const std::string modulePath = line.modulePath.empty() ? defaultModulePath(argv[0])
                                                            : explicitModulePath(line.modulePath);
    plakt::host::LoadedModule module;
    if (!plakt::host::loadModule(modulePath, module, error)) {
        std::fprintf(stderr, "plakt-cli: %s\n", error.c_str());
        if (line.modulePath.empty()) std::fprintf(stderr, "plakt-cli: %s\n", moduleSearchHint(argv[0]).c_str());
        return kExitSomeFailed;
    }
    const int status = line.command == Command::List ? runList(module, line) : runExtract(module, line);
    plakt::host::unloadModule(module);
    return status;
}
