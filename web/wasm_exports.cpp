// The functions the page's worker calls, over the WebAssembly build of
// plakt_web. Each returns a block the worker reads and then releases with
// pw_release: the result's bytes, or the reason in words.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "web/plakt_web.h"

namespace {

// Read by the worker at fixed offsets: keep the layout in step with worker.js.
struct Result {
    int32_t ok;       // 1: `bytes` hold the result; 0: `text` says why not
    uint32_t width;   // pictures
    uint32_t height;
    uint32_t size;    // bytes
    uint8_t* bytes;
    char* text;       // NUL-terminated
};

// calloc zeroes every field, so a new result reads as a failure (ok 0) with null `bytes` and
// `text`, and pw_release can free both pointers whichever path filled the result.
Result* newResult() { return static_cast<Result*>(std::calloc(1, sizeof(Result))); }

// Copies the terminating NUL too; returns null when malloc fails, which leaves a result's `text`
// null.
char* copyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Leaves `ok` at 0, so the worker reads `text` as the reason; if the copy fails, `text` stays
// null.
Result* failure(Result* result, const std::string& reason) {
    if (result == nullptr) return nullptr;
    result->text = copyText(reason);
    return result;
}

Result* withBytes(Result* result, const std::vector<uint8_t>& bytes) {
    if (result == nullptr) return nullptr;
    // Asks for at least one byte so that an empty result, which malloc(0) may answer with null, is
    // not taken for out of memory; the memcpy of zero bytes then copies nothing.
    result->bytes = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (result->bytes == nullptr) return failure(result, "out of memory");
    std::memcpy(result->bytes, bytes.data(), bytes.size());
    result->size = static_cast<uint32_t>(bytes.size());
    result->ok = 1;
    return result;
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// What an EPOC picture carries besides its stored bitmap: an icon's own
// mask, a sketch's shown area.
std::string epocNotes(const plakt::EpocPicture& picture) {
    // Starts empty so a picture with no mask and no shown area adds nothing; each note begins with
    // a comma because it follows the member's last field. snprintf cuts a note short rather than
    // overrun the 160 bytes.
    char text[160] = "";
    if (picture.hasMask && picture.maskStatus == plakt::kStatusOk)
        std::snprintf(text, sizeof text, ",\"ownMask\":\"%d x %d, %d-bit\"", picture.maskHeader.width,
                      picture.maskHeader.height, picture.maskHeader.bitsPerPixel);
    else if (picture.hasMask)
        std::snprintf(text, sizeof text, ",\"ownMask\":\"damaged\"");
    else if (picture.placed)
        std::snprintf(text, sizeof text, ",\"shown\":\"%d x %d at %d, %d\"", picture.canvasWidth,
                      picture.canvasHeight, picture.left, picture.top);
    return text;
}

// The facts of a file and its members as one JSON object.
std::string describeJson(const plakt::web::FileView& view) {
    // An unreadable file carries only the reason, none of the counts or members.
    if (!view.readable) return "{\"readable\":false,\"reason\":" + jsonText(view.reason) + "}";
    std::string json = "{\"readable\":true,\"layout\":" + jsonText(view.layout) + ",\"kind\":" + jsonText(view.kind) +
                       ",\"count\":" + std::to_string(view.count) + ",\"listable\":" + std::to_string(view.listable) +
                       ",\"members\":[";
    for (size_t i = 0; i < view.members.size(); ++i) {
        const plakt::cli::MemberInfo& member = view.members[i];
        const plakt::MemberFacts& m = member.facts;
        if (i > 0) json += ',';
        json += "{\"known\":" + std::string(member.known ? "true" : "false") + ",\"width\":" +
                std::to_string(m.width) + ",\"height\":" + std::to_string(m.height) +
                ",\"depth\":" + std::to_string(m.depth) + ",\"palette\":" + jsonText(plakt::paletteName(m.palette)) +
                ",\"coding\":" + jsonText(plakt::cli::codingText(m.coding)) +
                ",\"alpha\":" + jsonText(plakt::alphaName(m.alpha)) + ",\"stored\":" + std::to_string(m.storedSize) +
                ",\"bmpSize\":" + std::to_string(m.imageFits ? m.imageSize : 0) +
                ",\"maskOf\":" + std::to_string(view.maskOf[i]) + ",\"maskFor\":" + std::to_string(view.maskFor[i]) +
                (view.epoc ? epocNotes(view.epoc->pictures[i]) : std::string()) + "}";
    }
    return json + "]}";
}

}  // namespace

// An open file: its path in the worker's file system and its facts, read once.
struct OpenFile {
    std::string path;
    plakt::web::FileView view;
};

extern "C" {

// Returns null when the allocation fails. The path is copied, so the worker may free its string;
// the file is described once here and every later call reuses that view.
EMSCRIPTEN_KEEPALIVE OpenFile* pw_open(const char* path) {
    OpenFile* file = new (std::nothrow) OpenFile;
    if (file == nullptr) return nullptr;
    file->path = path;
    file->view = plakt::web::describeFile(path);
    return file;
}

EMSCRIPTEN_KEEPALIVE void pw_close(OpenFile* file) { delete file; }

// Unlike the other results, the JSON goes in `text` even on success; `ok` says only whether that
// copy could be made.
EMSCRIPTEN_KEEPALIVE Result* pw_describe(const OpenFile* file) {
    Result* result = newResult();
    if (result == nullptr) return nullptr;
    result->text = copyText(describeJson(file->view));
    result->ok = result->text != nullptr ? 1 : 0;
    return result;
}

// Member `index` with mask `mask` (-1: none), shrunk to fit `side` (0: whole).
EMSCRIPTEN_KEEPALIVE Result* pw_picture(const OpenFile* file, int32_t index, int32_t mask, uint32_t side) {
    Result* result = newResult();
    if (result == nullptr) return nullptr;
    // An unreadable file fails every picture request with the reason found when it was opened.
    if (!file->view.readable) return failure(result, file->view.reason);
    plakt::web::Picture picture;
    std::string reason;
    if (!plakt::web::readPicture(file->path.c_str(), file->view, index, mask, picture, reason))
        return failure(result, reason);
    // The size is taken after shrinking, so `width` and `height` describe the pixels actually
    // returned.
    if (side > 0) picture = plakt::web::shrinkToFit(picture, side);
    result->width = picture.width;
    result->height = picture.height;
    return withBytes(result, picture.rgba);
}

EMSCRIPTEN_KEEPALIVE Result* pw_png(const OpenFile* file, int32_t index, int32_t mask) {
    Result* result = newResult();
    if (result == nullptr) return nullptr;
    if (!file->view.readable) return failure(result, file->view.reason);
    std::vector<uint8_t> png;
    std::string reason;
    if (!plakt::web::writePng(file->path.c_str(), file->view, index, mask, png, reason)) return failure(result, reason);
    return withBytes(result, png);
}

// Takes a path and describes the file itself, so it needs no pw_open and no release.
EMSCRIPTEN_KEEPALIVE int32_t pw_read_every_picture(const char* path) { return plakt::web::readEveryPicture(path); }

// Accepts null and results with null `bytes` or `text`, since free ignores null.
EMSCRIPTEN_KEEPALIVE void pw_release(Result* result) {
    if (result == nullptr) return;
    std::free(result->bytes);
    std::free(result->text);
    std::free(result);
}

}  // extern "C"
