// Members as the command line names them: -m takes a list of numbers and
// ranges ("0,3-5,7.bmp,9-"), a number optionally written as the output file
// name ("3.bmp", "3.png"), so that everything else on the line is a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plakt::cli {

struct MemberRange {
    int32_t first = 0;
    int32_t last = 0;      // inclusive
    bool openEnd = false;  // "N-": up to the last bitmap of each file
};

// Parses a -m value. On a malformed item returns false with the reason.
bool parseMemberList(const std::string& text, std::vector<MemberRange>& ranges, std::string& error);

// The bitmap index a member name stands for: "N", "N.bmp" or "N.png" (any
// letter case), N a decimal number without sign. False for anything else.
bool parseMemberName(const std::string& name, int32_t& index);

// The output file name of bitmap `index`: "N.bmp", or "N.png".
std::string memberFileName(int32_t index, bool png);

}  // namespace plakt::cli
