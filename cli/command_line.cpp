/*
 * Turns the arguments after the program's name into a CommandLine for list or extract, or into a
 * request for help or the version. parseCommandLine resets the line, takes the command from the
 * first argument and walks the rest: inputs are collected, "--" ends the options, long options go
 * to parseLong and short groups to parseShortGroup. Both look the option up in kOptions and pass
 * it with its value to applyOption, which checks that it belongs to the command and stores it in
 * the line. An -h or --help stops the walk as soon as it is applied; otherwise checkCombination
 * vets the finished line. usageText and usageHint give the texts shown for help and after errors.
 */
#include "cli/command_line.h"

namespace plakt::cli {

namespace {

// The upper bound for -j and --jobs; parseThreads reads at most three digits and then checks
// against it.
constexpr int kMaxThreads = 256;

// Which commands an option belongs to; applyOption refuses one given to the other command, such as
// --json to extract.
enum Applies { kBoth, kListOnly, kExtractOnly };

struct OptionSpec {
    char shortName;  // '\0' when there is none
    const char* longName;
    bool takesValue;
    Applies applies;
};

// Short and long forms share one entry, so "-j 4" and "--jobs=4" reach applyOption alike. Long
// names must stay unique, and short letters too, since findLong and findShort return the first
// match.
const OptionSpec kOptions[] = {
    {'r', "--recursive", false, kBoth},        {'q', "--quiet", false, kBoth},
    {'j', "--jobs", true, kBoth},              {'h', "--help", false, kBoth},
    {'\0', "--json", false, kListOnly},
    {'o', "--output", true, kExtractOnly},     {'m', "--members", true, kExtractOnly},
    {'f', "--force", false, kExtractOnly},     {'n', "--skip-existing", false, kExtractOnly},
    {'\0', "--png", false, kExtractOnly},      {'\0', "--masks", false, kExtractOnly},
    {'\0', "--subfolders", false, kExtractOnly}, {'\0', "--sync", false, kExtractOnly},
    {'\0', "--mask-polarity", true, kExtractOnly}, {'\0', "--stored", false, kExtractOnly},
};

// --masks takes an optional value: "next" (the default) or "last:N".
bool parseMaskPairing(const std::string& spelled, const std::string& value, CommandLine& line, std::string& error) {
    // masks and png are set first, whatever the value. "last:" must be followed by one to nine
    // digits making at least 1: "last:3" gives Last with 3, while "last:0", "last:", "last:3x" and
    // "last:1234567890" are refused. Nine digits keep n within int32_t.
    line.masks = true;
    line.png = true;
    if (value.empty() || value == "next") {
        line.maskPairing = MaskPairing::Next;
        return true;
    }
    const std::string count = value.compare(0, 5, "last:") == 0 ? value.substr(5) : "";
    int32_t n = 0;
    bool digits = !count.empty() && count.size() <= 9;
    // Once a non-digit is seen, digits stays false and n stops growing, so the check below sees
    // the failure.
    for (const char c : count) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) n = n * 10 + (c - '0');
    }
    if (!digits || n < 1) {
        error = spelled + " takes next or last:N (N at least 1), not " + value;
        return false;
    }
    line.maskPairing = MaskPairing::Last;
    line.lastMasks = n;
    return true;
}

// A value that --masks takes from the next argument (a file of that name
// after --masks is written ./next).
bool isMaskPairingValue(const std::string& arg) { return arg == "next" || arg.compare(0, 5, "last:") == 0; }

// Anything but List is named extract; applyOption calls it only while the command is List or
// Extract.
const char* commandName(Command command) { return command == Command::List ? "list" : "extract"; }

const OptionSpec* findLong(const std::string& name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.longName) return &o;
    return nullptr;
}

// Only entries that have a short letter are compared, so an entry without one is never matched by
// a '\0'.
const OptionSpec* findShort(char name) {
    for (const OptionSpec& o : kOptions)
        if (o.shortName != '\0' && o.shortName == name) return &o;
    return nullptr;
}

// One to three digits and nothing else, from 1 to kMaxThreads: "8" gives 8, while "0", "257", "+4"
// and "4x" are refused and threads keeps its value.
bool parseThreads(const std::string& value, int& threads) {
    if (value.empty() || value.size() > 3) return false;
    int n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxThreads) return false;
    threads = n;
    return true;
}

// The command check comes first, so an option of the other command fails before its value is
// looked at. Dispatch is by long name, so a short letter and its long form behave alike. --help
// records the command in force as the topic and switches to Help, after which the callers stop.
// Options that take no value ignore value.
bool applyOption(const OptionSpec& option, const std::string& spelled, const std::string& value, CommandLine& line,
                 std::string& error) {
    const bool list = line.command == Command::List;
    if ((option.applies == kListOnly && !list) || (option.applies == kExtractOnly && list)) {
        error = spelled + " is not an option of " + commandName(line.command);
        return false;
    }
    const std::string name = option.longName;
    if (name == "--help") {
        line.helpTopic = line.command;
        line.command = Command::Help;
    } else if (name == "--recursive") {
        line.recursive = true;
    } else if (name == "--quiet") {
        line.quiet = true;
    } else if (name == "--jobs") {
        if (!parseThreads(value, line.threads)) {
            error = spelled + " takes a number of threads from 1 to " + std::to_string(kMaxThreads);
            return false;
        }
    } else if (name == "--json") {
        line.json = true;
    } else if (name == "--output") {
        if (value.empty()) {
            error = spelled + " needs a folder";
            return false;
        }
        line.outputDir = value;
    } else if (name == "--members") {
        // The list's own syntax and its error message come from parseMemberList.
        if (!parseMemberList(value, line.members, error)) return false;
    } else if (name == "--force") {
        line.force = true;
    } else if (name == "--skip-existing") {
        line.skipExisting = true;
    } else if (name == "--png") {
        line.png = true;
    } else if (name == "--masks") {
        // --masks sets several fields and reports its own errors, so its result is returned here.
        return parseMaskPairing(spelled, value, line, error);
    } else if (name == "--mask-polarity") {
        if (value == "auto") {
            line.maskPolarity = PolarityChoice::Auto;
        } else if (value == "black-opaque") {
            line.maskPolarity = PolarityChoice::BlackOpaque;
        } else if (value == "white-opaque") {
            line.maskPolarity = PolarityChoice::WhiteOpaque;
        } else {
            error = spelled + " takes auto, black-opaque or white-opaque";
            return false;
        }
    } else if (name == "--stored") {
        line.stored = true;
    } else if (name == "--subfolders") {
        line.subfolders = true;
    } else if (name == "--sync") {
        line.sync = true;
    }
    return true;
}

// "-rq", "-j4", "-j 4", "-m0,3-5": short options may be grouped, and a value
// may follow its letter directly.
bool parseShortGroup(const std::vector<std::string>& args, size_t& i, CommandLine& line, std::string& error) {
    // A letter that takes a value takes the rest of the group, or the whole next argument when the
    // group ends there, and k = arg.size() ends the loop: "-rj4" sets recursive then takes "4",
    // "-jr" takes "r" and fails, "-j -r" takes "-r" as the value. Advancing i makes the caller
    // skip the argument used.
    const std::string& arg = args[i];
    for (size_t k = 1; k < arg.size(); ++k) {
        const OptionSpec* option = findShort(arg[k]);
        const std::string spelled = std::string("-") + arg[k];
        if (option == nullptr) {
            error = "unknown option " + spelled;
            return false;
        }
        std::string value;
        if (option->takesValue) {
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = spelled + " needs a value";
                return false;
            }
            k = arg.size();
        }
        if (!applyOption(*option, spelled, value, line, error)) return false;
        // Letters after an -h are not checked, so "-hx" asks for help rather than failing on x.
        if (line.command == Command::Help) return true;
    }
    return true;
}

// "--jobs 4" or "--jobs=4".
bool parseLong(const std::vector<std::string>& args, size_t& i, CommandLine& line, std::string& error) {
    // The name is everything before the first '=': "--jobs=4" gives name "--jobs" and value "4";
    // without '=' it is the whole argument, and an unknown name is reported without its value.
    const std::string& arg = args[i];
    const std::string::size_type equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec* option = findLong(name);
    if (option == nullptr) {
        error = "unknown option " + name;
        return false;
    }
    std::string value;
    // --masks takes a value only after '=' or from a next argument that looks like one, so
    // "--masks icons.mbm" leaves icons.mbm as an input and "--masks=" means next.
    if (name == "--masks") {
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < args.size() && isMaskPairingValue(args[i + 1]))
            value = args[++i];
        return applyOption(*option, name, value, line, error);
    }
    // Other options with a value take the next argument whatever it is, even one starting with
    // '-'; options without one refuse '=', as in "--force=yes".
    if (option->takesValue) {
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
    } else if (equals != std::string::npos) {
        error = name + " takes no value";
        return false;
    }
    return applyOption(*option, name, value, line, error);
}

// The command is Help even when the topic is refused. Only "list" and "extract" are topics here;
// any other word, or a second word, is an error.
bool parseHelpCommand(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
    line.command = Command::Help;
    if (args.size() == 1) return true;
    if (args.size() == 2 && (args[1] == "list" || args[1] == "extract")) {
        line.helpTopic = args[1] == "list" ? Command::List : Command::Extract;
        return true;
    }
    error = "help takes one command name, list or extract";
    return false;
}

// Runs only when no help was asked, so "list --help" needs no input.
bool checkCombination(CommandLine& line, std::string& error) {
    if (line.inputs.empty()) {
        error = "no MBM file or folder given";
        return false;
    }
    if (line.force && line.skipExisting) {
        error = "--force and --skip-existing contradict each other";
        return false;
    }
    return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
    // The line is reset so nothing from an earlier call carries over.
    line = CommandLine{};
    if (args.empty()) {
        error = "no command given";
        return false;
    }
    const std::string& command = args[0];
    if (command == "-h" || command == "--help" || command == "help") return parseHelpCommand(args, line, error);
    if (command == "--version" || command == "-V") {
        line.command = Command::Version;
        return true;
    }
    if (command == "list") {
        line.command = Command::List;
    } else if (command == "extract") {
        line.command = Command::Extract;
    } else {
        // An unknown command leaves the line on Help along with the error.
        line.command = Command::Help;
        error = "unknown command " + command;
        return false;
    }

    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool parsed = true;
        // Plain words, a lone "-" and everything after "--" are inputs, wherever they stand among
        // the options.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg[1] == '-') {
            // parseLong and parseShortGroup may advance i past a value they took, so the loop
            // resumes after it.
            parsed = parseLong(args, i, line, error);
        } else {
            parsed = parseShortGroup(args, i, line, error);
        }
        if (!parsed) return false;
        // A --help, even after other options, ends parsing at once and skips checkCombination.
        if (line.command == Command::Help) return true;
    }
    return checkCombination(line, error);
}

// List and Extract have their own text; any other topic, Help and Version included, gets the
// general text naming every command.
const char* usageText(Command topic) {
    switch (topic) {
        case Command::List:
            return "usage: plakt-cli list [OPTIONS] FILE|FOLDER...\n"
                   "\n"
                   "Lists the bitmaps of MBM files, one line per member: name, method, BMP size,\n"
                   "stored size and time as the plug-in lists them; width, height, depth,\n"
                   "palette, coding and alpha from the bitmap header. Folders are searched\n"
                   "for *.mbm and *.aif files (any letter case). With several files, each table\n"
                   "is headed by the file's path. Other EPOC files are read too: an AIF file\n"
                   "lists its application, captions and icons with their masks, a Sketch its\n"
                   "picture and the area it is shown on, a document the sketches in it; any\n"
                   "other EPOC file is named.\n"
                   "\n"
                   "  --json         one JSON object per line: one per member, then one per file\n"
                   "                 (path, layout, count, errors)\n"
                   "  -r             search the subfolders of folders too\n"
                   "  -j N           read N files at once (default: one per processor)\n"
                   "  -q             print only errors\n"
                   "\n"
                   "Exit status: 0 all listed, 1 some member or file failed, 2 bad usage.\n";
        case Command::Extract:
            return "usage: plakt-cli extract [OPTIONS] FILE|FOLDER...\n"
                   "\n"
                   "Extracts the bitmaps of MBM files as N.bmp (the 24-bit image the plug-in\n"
                   "gives the viewer) or N.png. Folders are searched for *.mbm and\n"
                   "*.aif files (any letter case). With one file the members go into DIR\n"
                   "itself; with more, or a folder, each file gets its own folder in DIR, named\n"
                   "after it (DIR/Eikon/0.png). Every file is written under a temporary name\n"
                   "and renamed when complete: no file is ever half there under its name.\n"
                   "\n"
                   "Other EPOC files are read too, whatever their names: an AIF file gives\n"
                   "each icon with its mask as N.png (as BMP: N.bmp and its mask N-mask.bmp), a\n"
                   "Sketch document its picture as shown, and a document (Word) the sketches in\n"
                   "it, in order. Any other EPOC file is named, and gives nothing.\n"
                   "\n"
                   "  -o DIR            write into DIR (created when needed; default: .)\n"
                   "  -m LIST           only these members: numbers and ranges, such as 0,3-5,9-\n"
                   "  --png             write N.png, in the smallest form that holds the pixels\n"
                   "                    exactly; 32-bit bitmaps that carry alpha keep it\n"
                   "  --masks [next]    PNG, each image combined with the mask that follows it\n"
                   "                    (same size, grey) into one image with alpha\n"
                   "  --masks last:N    PNG, the last N bitmaps are the masks of the first N\n"
                   "                    images, in order (sprite sheets)\n"
                   "  --mask-polarity auto|black-opaque|white-opaque\n"
                   "                    which mask pixels show the image (auto: an 8-bit grey\n"
                   "                    mask is alpha, white opaque; any other mask black opaque)\n"
                   "  --stored          a Sketch's stored bitmap alone, not the picture as shown\n"
                   "  -n, --skip-existing  keep files that already exist, quietly\n"
                   "  -f, --force       replace files that already exist\n"
                   "  --subfolders      a folder per MBM file even for a single file\n"
                   "  -r                search the subfolders of folders too\n"
                   "  -j N              extract N files at once (default: one per processor)\n"
                   "  -q                print only errors (no summary line)\n"
                   "  --sync            flush each file to the disk before it gets its name, so\n"
                   "                    that even a system crash cannot leave it short (without\n"
                   "                    it, files reach the disk when the system writes them)\n"
                   "\n"
                   "Exit status: 0 all done, 1 some member or file failed, 2 bad usage.\n";
        default:
            return "usage: plakt-cli list [OPTIONS] FILE|FOLDER...\n"
                   "       plakt-cli extract [OPTIONS] FILE|FOLDER...\n"
                   "       plakt-cli create OUT.mbm [MODE:]PICTURE... [OPTIONS]\n"
                   "       plakt-cli bmconv [-r|-s|-n] [-hHEADER] [-q] [-pPALETTE] OUT.mbm [-OPT]SOURCE...\n"
                   "       plakt-cli rebuild ORIGINAL.mbm PICTURE... -o OUT.mbm\n"
                   "       plakt-cli help [list|extract|create|bmconv|rebuild]\n"
                   "       plakt-cli --version\n"
                   "\n"
                   "Lists or extracts the bitmaps of MBM files (Symbian and EPOC multi-bitmap\n"
                   "files) as the plug-in serves them to the host viewer. Members are the\n"
                   "bitmaps 0, 1, 2, ... of each file; they are written as 0.bmp, 1.bmp, ...\n"
                   "(or 0.png, ... with --png). AIF icons, Sketch pictures and the sketches in\n"
                   "documents are read as well, and any other EPOC file is named.\n"
                   "\n"
                   "  plakt-cli list icons/                   every *.mbm in icons/\n"
                   "  plakt-cli extract -r apps/ -o out --png  out/NAME/0.png, ... per file\n"
                   "  plakt-cli extract Eikon.mbm -m 0,3-5     four members into the current folder\n"
                   "\n"
                   "create writes an MBM file from BMP and PNG pictures; bmconv takes the Symbian\n"
                   "SDK converter's command line and writes its bytes; rebuild writes a file\n"
                   "again from the pictures extract gave, edited or not.\n"
                   "\n"
                   "'plakt-cli help COMMAND' gives each command's options.\n";
    }
}

// Points to the command's own help for list and extract, and to the general help otherwise.
std::string usageHint(Command command) {
    if (command == Command::List || command == Command::Extract)
        return std::string("see 'plakt-cli ") + commandName(command) + " --help'";
    return "see 'plakt-cli --help'";
}

}  // namespace plakt::cli
