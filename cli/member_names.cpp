#include "cli/member_names.h"

#include <cctype>

namespace plakt::cli {

bool isSafeMemberName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool parseRequestedMember(const std::string& name, int32_t& index) {
    std::string digits = name;
    if (digits.size() > 4) {
        std::string extension = digits.substr(digits.size() - 4);
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".bmp") digits.resize(digits.size() - 4);
    }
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

std::string outputFileName(const std::string& memberName, const char* extension) {
    const std::string::size_type dot = memberName.rfind('.');
    return (dot == std::string::npos ? memberName : memberName.substr(0, dot)) + extension;
}

}  // namespace plakt::cli
