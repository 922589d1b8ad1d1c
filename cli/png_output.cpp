#include "cli/png_output.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "cli/system_files.h"

#ifdef PLAKT_HAVE_PNG
#include <png.h>
#endif

namespace plakt::cli {

namespace {

bool hasPixels(uint32_t width, uint32_t height, std::string& reason) {
    if (width > 0 && height > 0) return true;
    reason = "the image has no pixels, and a PNG needs at least one";
    return false;
}

}  // namespace

#ifdef PLAKT_HAVE_PNG

// libpng reports errors by a long jump back into the call that failed: each
// call below that can fail sets its own jump point and holds nothing that
// needs destroying across it.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};
};

namespace {

void onError(png_structp png, png_const_charp message) {
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

void onWarning(png_structp, png_const_charp) {}

// A failed write of the file itself is told in the system's words.
bool failed(PngState* state, std::string& reason) {
    reason = errno != 0 ? errnoText(errno) : std::string("PNG writer: ") + state->message;
    return false;
}

// The steps, each with its own jump point.
bool writeHeader(PngState* s, std::FILE* file, uint32_t width, uint32_t height, bool alpha) {
    if (setjmp(png_jmpbuf(s->png)) != 0) return false;
    png_init_io(s->png, file);
    png_set_IHDR(s->png, s->info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // 8-bit colours are sRGB, as libpng's simplified writer marks them.
    png_set_sRGB(s->png, s->info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(s->png, s->info);
    return true;
}

bool writeOneRow(PngState* s, const uint8_t* row) {
    if (setjmp(png_jmpbuf(s->png)) != 0) return false;
    png_write_row(s->png, row);
    return true;
}

bool writeEnd(PngState* s) {
    if (setjmp(png_jmpbuf(s->png)) != 0) return false;
    png_write_end(s->png, s->info);
    return true;
}

}  // namespace

bool pngAvailable() { return true; }

PngRows::~PngRows() {
    if (state_ == nullptr) return;
    png_destroy_write_struct(&state_->png, &state_->info);
    delete state_;
}

bool PngRows::start(std::FILE* file, uint32_t width, uint32_t height, bool alpha, std::string& reason) {
    if (!hasPixels(width, height, reason)) return false;
    state_ = new PngState;
    state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_, onError, onWarning);
    if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
    if (state_->png == nullptr || state_->info == nullptr) {
        reason = "PNG writer: out of memory";
        return false;
    }
    errno = 0;
    return writeHeader(state_, file, width, height, alpha) || failed(state_, reason);
}

bool PngRows::writeRow(const uint8_t* row, std::string& reason) {
    errno = 0;
    return writeOneRow(state_, row) || failed(state_, reason);
}

bool PngRows::finish(std::string& reason) {
    errno = 0;
    return writeEnd(state_) || failed(state_, reason);
}

#else

struct PngState {};

bool pngAvailable() { return false; }

PngRows::~PngRows() = default;

bool PngRows::start(std::FILE*, uint32_t width, uint32_t height, bool, std::string& reason) {
    if (hasPixels(width, height, reason)) reason = "PNG output is not available in this build";
    return false;
}

bool PngRows::writeRow(const uint8_t*, std::string& reason) {
    reason = "PNG output is not available in this build";
    return false;
}

bool PngRows::finish(std::string& reason) {
    reason = "PNG output is not available in this build";
    return false;
}

#endif

}  // namespace plakt::cli
