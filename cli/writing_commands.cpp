#include "cli/writing_commands.h"

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/report.h"

namespace plakt::cli {

bool runWritingCommand(const std::vector<std::string>& args, int& status) {
    if (args.empty()) return false;
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const bool askedHelp = rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-?");
    const char* usage = command == "bmconv"  ? kBmconvUsage
                        : command == "create" ? kCreateUsage
                        : command == "rebuild" ? kRebuildUsage
                                               : nullptr;
    if (command == "help" && rest.size() == 1) {
        const std::string& topic = rest[0];
        usage = topic == "bmconv" ? kBmconvUsage : topic == "create" ? kCreateUsage : topic == "rebuild" ? kRebuildUsage : nullptr;
        if (usage == nullptr) return false;
        std::fputs(usage, stdout);
        status = kExitOk;
        return true;
    }
    if (usage == nullptr) return false;
    if (askedHelp) {
        std::fputs(usage, stdout);
        status = kExitOk;
        return true;
    }
#ifdef __GLIBC__
    // The large blocks of one picture (its pixels, its scanlines, its coded
    // data) follow one another: freed ones are kept for the next instead of
    // going back to the system and faulting in again page by page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    status = command == "bmconv" ? runBmconv(rest) : command == "create" ? runCreate(rest) : runRebuild(rest);
    return true;
}

}  // namespace plakt::cli
