// Exit statuses and the one-line failure messages of plakt-cli.
#pragma once

#include <cstddef>
#include <string>

namespace plakt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

// Counts failures and prints each as "plakt-cli: SUBJECT: WHAT" on standard
// error, first blanking the progress bar when one is shown.
struct FailureReport {
    bool progressShown = false;
    int failures = 0;

    void fail(const std::string& subject, const std::string& what);
    int exitStatus() const { return failures == 0 ? kExitOk : kExitSomeFailed; }
};

// A fixed-size string field of a member record, up to its NUL or its end.
std::string fieldText(const char* field, size_t capacity);

}  // namespace plakt::cli
