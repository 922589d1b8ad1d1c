// What the work on one input file produced, kept until it is printed (in
// the order of the inputs, whatever thread did the work), and the exit
// statuses of plakt-cli.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plakt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

struct FileOutcome {
    std::string out;                  // for standard output
    std::vector<std::string> errors;  // lines for standard error, without the program's name
    int written = 0;                  // output files written
    int skipped = 0;                  // outputs kept as they were (-n)
    int failed = 0;                   // members that failed
    bool unreadable = false;          // the file as a whole could not be read
    std::string stop;                 // set when the output folder refuses files: the one line to stop with

    // Records "SUBJECT: WHAT" as a failure of one member.
    void fail(const std::string& subject, const std::string& what);
    // Records "SUBJECT: WHAT" as the failure of the whole file.
    void failFile(const std::string& subject, const std::string& what);
};

// A fixed-size string field of a member record, up to its NUL or its end.
std::string fieldText(const char* field, size_t capacity);

}  // namespace plakt::cli
