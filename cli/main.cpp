// plakt-cli: a command-line host of the plakt module. It loads the module at
// run time and drives its exports as the host viewer does, to list the
// bitmaps of MBM files and to extract them as BMP (or PNG) files.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/module_path.h"
#include "cli/png_output.h"
#include "cli/report.h"
#include "cli/system_files.h"
#include "loader/loaded_module.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace plakt::cli;

int runCommand(const std::vector<std::string>& args, const char* argv0) {
    CommandLine line;
    std::string error;
    if (!parseCommandLine(args, line, error)) {
        std::fprintf(stderr, "plakt-cli: %s (%s)\n", error.c_str(), usageHint(line.command).c_str());
        return kExitUsage;
    }
    if (line.command == Command::Version) {
        std::printf("plakt-cli %s\n", PLAKT_VERSION);
        return kExitOk;
    }
    if (line.command == Command::Help) {
        std::fputs(usageText(line.helpTopic), stdout);
        return kExitOk;
    }
    if (line.png && !pngAvailable()) {
        std::fprintf(stderr, "plakt-cli: %s: PNG output is not available in this build\n",
                     line.masks ? "--masks" : "--png");
        return kExitUsage;
    }

    // The loader, too, takes the path in the ANSI code page on Windows.
    std::string modulePath = defaultModulePath(argv0);
    if (!line.modulePath.empty()) {
        std::string ansiPath;
        if (!modulePathOf(line.modulePath, ansiPath, error)) {
            std::fprintf(stderr, "plakt-cli: --module %s: %s\n", line.modulePath.c_str(), error.c_str());
            return kExitSomeFailed;
        }
        modulePath = explicitModulePath(ansiPath);
    }
    plakt::host::LoadedModule module;
    if (!plakt::host::loadModule(modulePath, module, error)) {
        std::fprintf(stderr, "plakt-cli: %s\n", error.c_str());
        if (line.modulePath.empty()) std::fprintf(stderr, "plakt-cli: %s\n", moduleSearchHint(argv0).c_str());
        return kExitSomeFailed;
    }
    const int status = line.command == Command::List ? runList(module, line) : runExtract(module, line);
    plakt::host::unloadModule(module);
    return status;
}

// Memory that runs out outside a file's own work ends the program with one line.
int run(const std::vector<std::string>& args, const char* argv0) {
    try {
        return runCommand(args, argv0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "plakt-cli: out of memory\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plakt-cli: %s\n", error.what());
    }
    return kExitSomeFailed;
}

}  // namespace

#ifdef _WIN32
// The wide-character entry point: arguments arrive as UTF-16 whatever the
// ANSI code page, and are kept as UTF-8 from here on.
std::string utf8Argument(const wchar_t* argument) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argument, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string text(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argument, -1, text.data(), size, nullptr, nullptr);
    return text;
}

int wmain(int argc, wchar_t** argv) {
    // Paths print as UTF-8; a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8Argument(argv[i]));
    const std::string argv0 = argc > 0 ? utf8Argument(argv[0]) : std::string();
    return run(args, argv0.c_str());
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc), argv[0]);
}
#endif
