#include "cli/report.h"

#include <cstdio>

#include "cli/progress_bar.h"

namespace plakt::cli {

void FailureReport::fail(const std::string& subject, const std::string& what) {
    if (progressShown) clearProgressLine();
    std::fprintf(stderr, "plakt-cli: %s: %s\n", subject.c_str(), what.c_str());
    ++failures;
}

std::string fieldText(const char* field, size_t capacity) {
    size_t length = 0;
    while (length < capacity && field[length] != '\0') ++length;
    return std::string(field, length);
}

}  // namespace plakt::cli
