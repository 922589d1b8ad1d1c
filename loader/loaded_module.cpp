/*
 * Opens a module library at run time and fills a LoadedModule with its five entry points, using
 * LoadLibraryA, GetProcAddress and FreeLibrary on Windows and dlopen, dlsym and dlclose elsewhere.
 * loadModule clears the caller's struct first and copies the resolved result in only at the end,
 * so a failure at any step leaves it empty. unloadModule closes the library again. releaseBlock
 * frees blocks the module handed over, using the matching system call.
 */
#include "loader/loaded_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <cstdlib>
#endif

namespace plakt::host {

namespace {

#ifdef _WIN32
void* openLibrary(const std::string& path, std::string& error) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (h == nullptr) error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return h;
}
void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* openLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW resolves all of the module's own references at load, so a missing dependency fails
    // here rather than at the first call. RTLD_LOCAL keeps the module's symbols from serving later
    // loads.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // dlerror is read at once, because any later dl call would replace its message. It may be
        // null, so the reason is optional.
        const char* why = dlerror();
        error = "cannot load " + path + (why != nullptr ? std::string(": ") + why : std::string());
    }
    return h;
}
void* findSymbol(void* library, const char* name) { return dlsym(library, name); }
void closeLibrary(void* library) { dlclose(library); }
#endif

template <typename Fn>
bool resolve(void* library, const char* name, Fn& fn, std::string& error) {
    void* symbol = findSymbol(library, name);
    if (symbol == nullptr) {
        error = std::string("the module does not export ") + name;
        return false;
    }
    // Turns the object pointer that the lookup returns into the typed function pointer; both
    // platforms allow this conversion.
    fn = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool loadModule(const std::string& path, LoadedModule& module, std::string& error) {
    module = LoadedModule{};
    void* library = openLibrary(path, error);
    if (library == nullptr) return false;
    LoadedModule loaded;
    loaded.library = library;
    // The chain stops at the first export that is missing, so `error` names that one.
    if (!resolve(library, "GetPluginInfo", loaded.getPluginInfo, error) ||
        !resolve(library, "IsSupported", loaded.isSupported, error) ||
        !resolve(library, "GetArchiveInfo", loaded.getArchiveInfo, error) ||
        !resolve(library, "GetFileInfo", loaded.getFileInfo, error) ||
        !resolve(library, "GetFile", loaded.getFile, error)) {
        // Closing here keeps the promise that a failed load leaves nothing loaded.
        closeLibrary(library);
        return false;
    }
    module = loaded;
    return true;
}

void unloadModule(LoadedModule& module) {
    if (module.library != nullptr) closeLibrary(module.library);
    // The reset leaves library null, so a second unload does nothing.
    module = LoadedModule{};
}

bool releaseBlock(PlaktHandle block) {
#ifdef _WIN32
    // LocalFree gives the handle back when it cannot release it.
    return LocalFree(block) == nullptr;
#else
    std::free(block);
    return true;
#endif
}

const char* defaultModuleName() {
#ifdef _WIN32
    return "plakt.spi";
#else
    return "libplakt.so";
#endif
}

}  // namespace plakt::host
