// plakt-cli: lists the bitmaps of MBM files and extracts them as BMP (or PNG)
// files, through the plakt library (plakt/plakt.h): the same reading and the
// same images as the plug-in's, in one program that needs no module.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/png_output.h"
#include "cli/report.h"
#include "cli/system_files.h"
#include "cli/writing_commands.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace plakt::cli;

int runCommand(const std::vector<std::string>& args) {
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
    return line.command == Command::List ? runList(line) : runExtract(line);
}

// Memory that runs out outside a file's own work ends the program with one line.
int run(const std::vector<std::string>& args) {
    try {
        int written = 0;
        if (runWritingCommand(args, written)) return written;
        return runCommand(args);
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
    return run(args);
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
