// A module that does nothing: the five exports the host resolves, each
// returning at once, built by the same toolchain with the same runtime
// options as the real module. The module-lifetime test cycles it beside the
// real one, so that whatever the loader itself keeps per load is measured
// and only what the real module adds is held against it.
#include "plugin/plakt_api.h"

extern "C" {

PLAKT_EXPORT int32_t PLAKT_STDCALL GetPluginInfo(int32_t, char*, int32_t) { return 0; }
PLAKT_EXPORT int32_t PLAKT_STDCALL IsSupported(const char*, uint32_t) { return 0; }
PLAKT_EXPORT int32_t PLAKT_STDCALL GetArchiveInfo(const char*, int32_t, uint32_t, PlaktHandle*) {
    return kHostNotSupported;
}
PLAKT_EXPORT int32_t PLAKT_STDCALL GetFileInfo(const char*, int32_t, const char*, uint32_t, EntryInfo*) {
    return kHostNotSupported;
}
PLAKT_EXPORT int32_t PLAKT_STDCALL GetFile(const char*, int32_t, PlaktHandle*, uint32_t, ProgressCallback, int32_t) {
    return kHostNotSupported;
}

}  // extern "C"
