/*
 * Turns a -m value into member ranges. The text is split at commas, and each item is either one
 * member name or a dash-separated range. Each name comes down to a decimal index once an optional
 * .bmp or .png ending is dropped. parseMemberList stops at the first bad item, and the ranges
 * before it stay appended to `ranges`.
 */
#include "cli/member_names.h"

#include <cctype>

namespace plakt::cli {

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An item without a dash is one member, with first equal to last. Otherwise the text before the
// first dash is the start and the text after it is the end. An empty end makes the range open,
// with last set to INT32_MAX so that the backwards check passes: "3-" gives 3 to INT32_MAX. "-5"
// fails, because its empty start is not a name.
bool parseItem(const std::string& item, MemberRange& range, std::string& error) {
    const std::string::size_type dash = item.find('-');
    if (dash == std::string::npos) {
        if (!parseMemberName(item, range.first)) {
            error = "'" + item + "' is not a member number (members are 0, 1, ... or 0.bmp, 1.bmp, ...)";
            return false;
        }
        range.last = range.first;
        return true;
    }
    const std::string from = item.substr(0, dash);
    const std::string to = item.substr(dash + 1);
    if (!parseMemberName(from, range.first) || (!to.empty() && !parseMemberName(to, range.last))) {
        error = "'" + item + "' is not a range of members (such as 3-5, or 3- for 3 to the last)";
        return false;
    }
    range.openEnd = to.empty();
    if (range.openEnd) range.last = INT32_MAX;
    if (range.last < range.first) {
        error = "the range '" + item + "' runs backwards";
        return false;
    }
    return true;
}

}  // namespace

bool parseMemberList(const std::string& text, std::vector<MemberRange>& ranges, std::string& error) {
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        // An empty item, as from ",," or a trailing comma, still reaches parseItem and fails there
        // as not a member number.
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        MemberRange range;
        if (!parseItem(item, range, error)) return false;
        ranges.push_back(range);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool parseMemberName(const std::string& name, int32_t& index) {
    std::string digits = name;
    // Only a name longer than four characters loses its ending, so ".bmp" on its own is kept whole
    // and then fails as not digits.
    if (digits.size() > 4) {
        const std::string extension = lowered(digits.substr(digits.size() - 4));
        if (extension == ".bmp" || extension == ".png") digits.resize(digits.size() - 4);
    }
    // Ten digits at most keeps the value within int64_t. "4294967295" passes this check but is
    // refused below for being above INT32_MAX.
    if (digits.empty() || digits.size() > 10) return false;
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return false;
    index = static_cast<int32_t>(value);
    return true;
}

std::string memberFileName(int32_t index, bool png) { return std::to_string(index) + (png ? ".png" : ".bmp"); }

}  // namespace plakt::cli
