#include "cli/input_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>
#include <system_error>

#include "cli/member_names.h"
#include "cli/system_files.h"

namespace plakt::cli {

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// MBM files, and AIF files, the other EPOC files most often kept beside them.
bool hasMbmExtension(const std::filesystem::path& path) {
    const std::string extension = lowered(utf8Path(path.extension()));
    return extension == ".mbm" || extension == ".aif";
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

struct Found {
    std::string path;
    std::string folderName;  // the subfolder it would get, before making it unique
    std::string problem;
    bool emptyFolder = false;
};

// The *.mbm files of `dir` in name order, then (recursively) those of its
// subfolders. Links to folders are not followed, so no loop is possible.
void searchFolder(const std::string& dir, const std::string& relative, bool recursive, std::vector<Found>& found) {
    std::error_code error;
    std::filesystem::directory_iterator entries(fsPath(dir), error);
    if (error) {
        found.push_back({dir, "", "cannot read the folder: " + error.message()});
        return;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // Stepped with an error code: an entry that cannot be read ends the walk, it does not throw.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = utf8Path(entry.path().filename());
        std::error_code typeError;
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
            folders.push_back(name);
        } else if (hasMbmExtension(entry.path()) && entry.is_regular_file(typeError)) {
            files.push_back(name);
        }
    }
    if (error) {
        found.push_back({dir, "", "cannot read the folder: " + error.message()});
        return;
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : files) {
        const std::string stem = utf8Path(fsPath(name).stem());
        found.push_back({joinPath(dir, name), joinPath(relative, stem.empty() ? name : stem), ""});
    }
    if (!recursive) return;
    for (const std::string& name : folders) searchFolder(joinPath(dir, name), joinPath(relative, name), true, found);
}

std::string operandProblem(const std::string& operand, const std::string& reason) {
    int32_t index = 0;
    // "extract FILE 3" chose member 3 in earlier versions: point the way.
    if (parseMemberName(operand, index)) return reason + " (members are chosen with -m " + operand + ")";
    return reason;
}

// Makes the subfolder names unique, ignoring letter case (as Windows does).
void assignFolders(std::vector<Found>& found, const CommandLine& line, bool flat, std::vector<InputFile>& inputs) {
    std::set<std::string> taken;
    for (const Found& f : found) {
        InputFile input{f.path, line.outputDir, f.problem, f.emptyFolder};
        if (!flat && f.problem.empty()) {
            std::string name = f.folderName;
            for (int n = 2; !taken.insert(lowered(name)).second; ++n) name = f.folderName + "~" + std::to_string(n);
            input.outputFolder = joinPath(line.outputDir, name);
        }
        inputs.push_back(input);
    }
}

}  // namespace

std::vector<InputFile> findInputs(const CommandLine& line) {
    std::vector<Found> found;
    bool anyFolder = false;
    for (const std::string& operand : line.inputs) {
        std::string reason;
        switch (pathKind(operand, reason)) {
            case PathKind::Folder: {
                anyFolder = true;
                const size_t before = found.size();
                searchFolder(operand, "", line.recursive, found);
                if (found.size() == before)
                    found.push_back({operand, "",
                                     line.recursive ? "no .mbm or .aif files in this folder or its subfolders"
                                                    : "no .mbm or .aif files in this folder (-r searches subfolders)",
                                     true});
                break;
            }
            case PathKind::Missing:
                found.push_back({operand, "", operandProblem(operand, errnoText(ENOENT))});
                break;
            case PathKind::Unreachable: found.push_back({operand, "", reason}); break;
            default: {
                const std::string stem = utf8Path(fsPath(operand).stem());
                found.push_back({operand, stem.empty() ? utf8Path(fsPath(operand).filename()) : stem, ""});
            }
        }
    }
    // A file reached twice is read once, where it first comes.
    std::set<std::string> seen;
    std::vector<Found> once;
    for (Found& f : found) {
        if (f.problem.empty()) {
            std::error_code error;
            const std::filesystem::path canonical = std::filesystem::weakly_canonical(fsPath(f.path), error);
            if (!seen.insert(error ? f.path : utf8Path(canonical)).second) continue;
        }
        once.push_back(std::move(f));
    }
    // One file, however often named, goes straight into the output folder.
    const bool flat = once.size() == 1 && !anyFolder && !line.subfolders;
    std::vector<InputFile> inputs;
    assignFolders(once, line, flat, inputs);
    return inputs;
}

}  // namespace plakt::cli
