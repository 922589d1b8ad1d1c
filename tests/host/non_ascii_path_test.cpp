// Paths with characters outside ASCII, in a folder name and a file name,
// through every export that takes a path. On Windows the host passes them in
// the ANSI code page, and the file is created here through the ANSI API, so
// the module must open the same bytes as that code page's characters. The
// native build takes them as the bytes they are (UTF-8 here).
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

// One character outside ASCII, as the bytes of the host's code page.
struct NonAsciiCharacter {
    std::string bytes;
#ifdef _WIN32
    wchar_t wide;
#endif
};

#ifdef _WIN32
// The first of a few characters that the ANSI code page has: é in the
// Western code pages, then Cyrillic, Greek and Japanese letters.
bool nonAsciiCharacter(NonAsciiCharacter& found) {
    for (wchar_t wide : {L'\u00E9', L'\u0436', L'\u03B1', L'\u30A2'}) {
        char bytes[8];
        BOOL usedDefault = FALSE;
        const UINT codePage = GetACP();
        const int length = WideCharToMultiByte(codePage, codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, &wide,
                                               1, bytes, sizeof(bytes), nullptr,
                                               codePage == CP_UTF8 ? nullptr : &usedDefault);
        if (length > 0 && !usedDefault && static_cast<unsigned char>(bytes[0]) >= 0x80) {
            found.bytes.assign(bytes, static_cast<size_t>(length));
            found.wide = wide;
            return true;
        }
    }
    return false;
}

std::wstring wideOf(const std::string& ansi) {
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
    return wide;
}

// Creates the folder and writes the file through the ANSI functions.
bool writeThroughAnsiApi(const std::string& folder, const std::string& path, const Bytes& bytes) {
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}
#else
bool nonAsciiCharacter(NonAsciiCharacter& found) {
    found.bytes = "\xC3\xA9";  // é
    return true;
}
#endif

class NonAsciiPathTest : public HostTest {};

TEST_F(NonAsciiPathTest, ListsDescribesAndExtractsTheFile) {
    NonAsciiCharacter character;
    if (!nonAsciiCharacter(character)) GTEST_SKIP() << "the ANSI code page has none of the characters tried";
    const std::string& c = character.bytes;
    const Bytes file = testing::writeFileStore({testing::makeBitmap(3, 2, 24, 0), testing::makeBitmap(4, 4, 8, 1, 1)});
    const std::string reference = writeTempFile("ascii_reference.mbm", file);
    const std::string folder = tempPath("dossier_" + c);
    const std::string path = folder + "/caf" + c + "_" + c + c + ".MBM";

#ifdef _WIN32
    ASSERT_TRUE(writeThroughAnsiApi(folder, path, file)) << "error " << GetLastError();
    // The name on disk holds the code page's character, not its bytes.
    const std::wstring wideName = wideOf(folder) + L"/caf" + character.wide + L"_" + character.wide +
                                  character.wide + L".MBM";
    ASSERT_NE(GetFileAttributesW(wideName.c_str()), INVALID_FILE_ATTRIBUTES);
#else
    std::filesystem::create_directories(folder);
    testing::writeFileBytes(path, file);
    ASSERT_TRUE(std::filesystem::exists(path));
#endif

    EXPECT_EQ(isSupported(path.c_str(), 0), 1);

    PlaktHandle list = nullptr;
    ASSERT_EQ(getArchiveInfo(path.c_str(), 0, 0, &list), kHostOk);
    ASSERT_NE(list, nullptr);
    const Bytes listed = blockBytes(list, 3 * sizeof(EntryInfo));
    releaseHandedBlock(list, 3 * sizeof(EntryInfo));
    EXPECT_STREQ(entryAt(listed.data(), 0).fileName, "0.bmp");
    EXPECT_STREQ(entryAt(listed.data(), 1).fileName, "1.bmp");

    EntryInfo info = {};
    ASSERT_EQ(getFileInfo(path.c_str(), 0, "1.bmp", 0, &info), kHostOk);
    EXPECT_EQ(info.fileSize, extractedSize(4, 4));

    for (int32_t index = 0; index < 2; ++index) {
        const size_t size = index == 0 ? extractedSize(3, 2) : extractedSize(4, 4);
        PlaktHandle image = nullptr;
        PlaktHandle expected = nullptr;
        ASSERT_EQ(getFile(path.c_str(), index, &image, 0x100, nullptr, 0), kHostOk) << index;
        ASSERT_EQ(getFile(reference.c_str(), index, &expected, 0x100, nullptr, 0), kHostOk) << index;
        EXPECT_EQ(blockBytes(image, size), blockBytes(expected, size)) << index;
        releaseHandedBlock(image, size);
        releaseHandedBlock(expected, size);
    }
}

}  // namespace
}  // namespace plakt::hosttest
