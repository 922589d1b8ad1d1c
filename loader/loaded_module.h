// The module as a host holds it: loaded at run time by file name, its five
// exports resolved by name. dlopen natively, LoadLibraryA on Windows, so that
// the host-level tests and the command-line host drive any build of the module
// exactly as the viewer does.
#pragma once

#include <string>

#include "plugin/plakt_api.h"

namespace plakt::host {

typedef int32_t(PLAKT_STDCALL* GetPluginInfoFn)(int32_t, char*, int32_t);
typedef int32_t(PLAKT_STDCALL* IsSupportedFn)(const char*, uint32_t);
typedef int32_t(PLAKT_STDCALL* GetArchiveInfoFn)(const char*, int32_t, uint32_t, PlaktHandle*);
typedef int32_t(PLAKT_STDCALL* GetFileInfoFn)(const char*, int32_t, const char*, uint32_t, EntryInfo*);
typedef int32_t(PLAKT_STDCALL* GetFileFn)(const char*, int32_t, PlaktHandle*, uint32_t, ProgressCallback,
                                          int32_t);

struct LoadedModule {
    void* library = nullptr;
    GetPluginInfoFn getPluginInfo = nullptr;
    IsSupportedFn isSupported = nullptr;
    GetArchiveInfoFn getArchiveInfo = nullptr;
    GetFileInfoFn getFileInfo = nullptr;
    GetFileFn getFile = nullptr;
};

// Loads the module at `path` and resolves all five exports. On failure returns
// false with a one-line reason in `error` and leaves nothing loaded.
bool loadModule(const std::string& path, LoadedModule& module, std::string& error);
void unloadModule(LoadedModule& module);

// Releases a block the module handed over (LocalFree on Windows, free
// natively). False when the system refuses the release.
bool releaseBlock(PlaktHandle block);

// The file name of the module in this build: plakt.spi or libplakt.so.
const char* defaultModuleName();

}  // namespace plakt::host
