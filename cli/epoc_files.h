// plakt-cli on EPOC files other than MBM: AIF files (each icon with its
// mask), Sketch documents and the sketches inside other documents are
// listed and extracted; any other EPOC file is named, and gives nothing.
// Reached only for files the MBM reader refuses; all the reading is the
// library's (mbm/epoc_file.h, image/rgba_picture.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "cli/command_line.h"
#include "cli/input_files.h"
#include "cli/report.h"

namespace plakt::cli {

// When the file is an EPOC file other than MBM, lists it into `outcome`
// (a table or JSON lines, as list does MBM files) and returns true; false
// when it is not, leaving `outcome` alone for the MBM reader's reason.
bool listEpocFile(const CommandLine& line, bool headed, const InputFile& input, size_t position,
                  FileOutcome& outcome);

// The same for extract: picture N is written as N.png (an icon with its mask
// as alpha; a sketch as shown, or with --stored its stored bitmap) or as
// N.bmp (an icon's mask then as N-mask.bmp).
bool extractEpocFile(const CommandLine& line, const InputFile& input, std::atomic<size_t>& membersDone,
                     FileOutcome& outcome);

}  // namespace plakt::cli
