// The MBM files a command works on, found from the files and folders on its
// command line, each with the folder its members are extracted into.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace plakt::cli {

struct InputFile {
    std::string path;          // as given, or the folder given joined with the way to the file
    std::string outputFolder;  // extract: where its members go
    std::string problem;       // set when the operand cannot be used: the reason in words
    bool emptyFolder = false;  // a folder operand with no file to read: `problem` says so, and it is no file
};

// The operands in the order given; each folder's *.mbm and *.aif files (any
// letter case; with `recursive` those of its subfolders too) in name order; a
// file reached twice (named twice, or named and in a folder named) only the
// first time. With one
// file operand and no --subfolders the members go straight into the output
// folder; otherwise each file gets a subfolder named after it (its way from
// the folder given, without the extension), made unique with "~2", "~3", ...
// where names would meet.
std::vector<InputFile> findInputs(const CommandLine& line);

}  // namespace plakt::cli
