// The command line of plakt-cli, parsed into a plain record.
#pragma once

#include <string>
#include <vector>

#include "cli/member_names.h"

namespace plakt::cli {

enum class Command { List, Extract, Help, Version };

// Which bitmaps of an MBM file are masks, and of which images (--masks).
enum class MaskPairing {
    None,
    Next,  // each image takes the grey bitmap of its size that follows it
    Last,  // the last N bitmaps are the masks of the first N images, in order
};

// How a mask's pixels give alpha (--mask-polarity).
enum class PolarityChoice {
    Auto,         // an 8-bit grey mask white-opaque, any other black-opaque
    BlackOpaque,
    WhiteOpaque,
};

struct CommandLine {
    Command command = Command::Help;
    Command helpTopic = Command::Help;  // help: the command asked about (Help: all of them)
    std::vector<std::string> inputs;    // MBM files and folders, as given
    std::vector<MemberRange> members;   // extract -m: the members asked for (all when empty)
    std::string outputDir = ".";        // extract -o DIR
    int threads = 0;                    // -j N; 0: one per processor
    bool recursive = false;             // -r: search folders' subfolders too
    bool quiet = false;                 // -q: print only errors
    bool json = false;                  // list --json
    bool force = false;                 // extract --force: replace existing files
    bool skipExisting = false;          // extract -n: keep existing files quietly
    bool png = false;                   // extract --png
    bool masks = false;                 // extract --masks (implies --png)
    MaskPairing maskPairing = MaskPairing::None;  // --masks [next|last:N]
    int32_t lastMasks = 0;              //   the N of last:N
    PolarityChoice maskPolarity = PolarityChoice::Auto;  // --mask-polarity
    bool stored = false;                // extract --stored: a sketch's stored bitmap alone
    bool subfolders = false;            // extract --subfolders, also for a single file
    bool sync = false;                  // extract --sync: wait for the disk before each rename
};

// Parses argv (without the program name). On bad usage returns false with a
// one-line reason in `error`; `line.command` then names the command as far
// as it was understood, for the hint.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error);

// The full help of a command (Help: the overview of all).
const char* usageText(Command topic);

// "see 'plakt-cli extract --help'", for the line after a usage mistake.
std::string usageHint(Command command);

}  // namespace plakt::cli
