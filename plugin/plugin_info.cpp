// What the host learns of the module: its information strings and which
// file names it serves.
#include <cstring>

#include "plugin/host_strings.h"
#include "plugin/plakt_api.h"

namespace {

// Type code (an archive plug-in), description, the file pattern served and
// the name of that file type.
const char* const kInformationStrings[] = {
    "00AM",
    "mbm extract library ver0.001",
    "*.mbm",
    "MBM(Multi BitMap)",
};
constexpr int32_t kInformationStringCount = 4;

}  // namespace

extern "C" int32_t PLAKT_STDCALL GetPluginInfo(int32_t infoNo, char* buf, int32_t bufLen) {
    if (infoNo < 0 || infoNo >= kInformationStringCount || buf == nullptr || bufLen < 1) return 0;
    return plakt::copyTruncated(buf, kInformationStrings[infoNo], static_cast<size_t>(bufLen));
}

extern "C" int32_t PLAKT_STDCALL IsSupported(const char* fileName, uint32_t /*data*/) {
    // Recognition is by name alone: the file is never opened. Hosts ask with
    // the bare extension too, so ".mbm" itself is served.
    if (fileName == nullptr) return 0;
    const size_t length = std::strlen(fileName);
    if (length < 4) return 0;
    return plakt::equalsIgnoringAsciiCase(fileName + length - 4, ".mbm") ? 1 : 0;
}
