/*
 * Collects error lines into a FileOutcome and turns fixed-size record fields into strings.
 */
#include "cli/report.h"

namespace plakt::cli {

void FileOutcome::fail(const std::string& subject, const std::string& what) {
    errors.push_back(subject + ": " + what);
    ++failed;
}

void FileOutcome::failFile(const std::string& subject, const std::string& what) {
    errors.push_back(subject + ": " + what);
    // A whole-file failure sets the flag but leaves the count of failed members unchanged.
    unreadable = true;
}

std::string fieldText(const char* field, size_t capacity) {
    size_t length = 0;
    while (length < capacity && field[length] != '\0') ++length;
    return std::string(field, length);
}

}  // namespace plakt::cli
