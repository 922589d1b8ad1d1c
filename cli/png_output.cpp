#include "cli/png_output.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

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

// Up to 256 distinct colours (RGBA as one word), in order of first sight.
class ColourSet {
public:
    // False once a 257th colour comes.
    bool add(uint32_t colour) {
        uint32_t slot = (colour * 2654435761u) >> 23;  // 9 bits: 512 slots
        while (used_[slot]) {
            if (keys_[slot] == colour) return true;
            slot = (slot + 1) & 511;
        }
        if (colours_.size() == 256) return false;
        used_[slot] = true;
        keys_[slot] = colour;
        index_[slot] = static_cast<uint8_t>(colours_.size());
        colours_.push_back(colour);
        return true;
    }
    uint8_t indexOf(uint32_t colour) const {
        uint32_t slot = (colour * 2654435761u) >> 23;
        while (keys_[slot] != colour) slot = (slot + 1) & 511;
        return index_[slot];
    }
    const std::vector<uint32_t>& colours() const { return colours_; }

private:
    bool used_[512] = {};
    uint32_t keys_[512] = {};
    uint8_t index_[512] = {};
    std::vector<uint32_t> colours_;
};

uint32_t wordOf(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int depthFor(size_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// The fewest bits that hold every grey level exactly: 1, 2 and 4 bits
// stand for levels 0, 255 / (2^d - 1), ... 255.
int greyDepth(const bool (&levels)[256]) {
    for (const int depth : {1, 2, 4}) {
        const int step = 255 / ((1 << depth) - 1);
        bool fits = true;
        for (int v = 0; v < 256 && fits; ++v) fits = !levels[v] || v % step == 0;
        if (fits) return depth;
    }
    return 8;
}

// The form chosen from the pixels as they come, in order; the palette
// keeps the colours in order of first sight.
class FormChooser {
public:
    void look(const uint8_t* rgba, size_t count) {
        for (size_t i = 0; i < count && !settled(); ++i) {
            const uint8_t* p = rgba + 4 * i;
            opaque_ = opaque_ && p[3] == 255;
            if (grey_) {
                grey_ = p[0] == p[1] && p[1] == p[2];
                levels_[p[0]] = true;
            }
            if (paletteFits_) paletteFits_ = palette_.add(wordOf(p));
        }
    }

    // Nothing more can change the choice: colours, more than a palette
    // holds, and alpha.
    bool settled() const { return !grey_ && !paletteFits_ && !opaque_; }

    PngChoice choice() const {
        const size_t entries = palette_.colours().size();
        const int paletteDepth = paletteFits_ ? depthFor(entries) : 16;
        if (opaque_ && grey_) {
            const int depth = greyDepth(levels_);
            // A palette is worth its table only with fewer bits a pixel.
            if (paletteFits_ && paletteDepth < depth) return {PngForm::Palette, paletteDepth, static_cast<uint32_t>(entries)};
            return {PngForm::Grey, depth, 0};
        }
        if (paletteFits_) return {PngForm::Palette, paletteDepth, static_cast<uint32_t>(entries)};
        if (opaque_) return {PngForm::Rgb, 8, 0};
        return grey_ ? PngChoice{PngForm::GreyAlpha, 8, 0} : PngChoice{PngForm::Rgba, 8, 0};
    }

    const ColourSet& palette() const { return palette_; }

private:
    bool opaque_ = true;
    bool grey_ = true;
    bool paletteFits_ = true;
    bool levels_[256] = {};
    ColourSet palette_;
};

}  // namespace

PngChoice choosePngForm(const uint8_t* rgba, uint32_t width, uint32_t height) {
    FormChooser chooser;
    chooser.look(rgba, size_t{width} * height);
    return chooser.choice();
}

#ifdef PLAKT_HAVE_PNG

namespace {

// How hard zlib works: level 6 (zlib's default) with libpng's filter choice;
// the forms of fewer bits leave it far less to compress than 8-bit RGB did.
constexpr int kCompressionLevel = 6;

struct WriteError {
    std::string message;
};

void onError(png_structp png, png_const_charp message) {
    static_cast<WriteError*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Packs one row of the chosen form from RGBA.
void packRow(const uint8_t* rgba, uint32_t width, const PngChoice& c, const ColourSet& palette, uint8_t* row) {
    switch (c.form) {
        case PngForm::Rgb:
            for (uint32_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, rgba + 4 * x, 3);
            return;
        case PngForm::Rgba: std::memcpy(row, rgba, size_t{width} * 4); return;
        case PngForm::GreyAlpha:
            for (uint32_t x = 0; x < width; ++x) {
                row[2 * x] = rgba[4 * x];
                row[2 * x + 1] = rgba[4 * x + 3];
            }
            return;
        case PngForm::Grey:
        case PngForm::Palette: break;
    }
    const int depth = c.bitDepth;
    const int perByte = 8 / depth;
    const int shiftOut = 8 - depth;  // grey levels keep their top bits
    std::memset(row, 0, (size_t{width} * depth + 7) / 8);
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = rgba + 4 * x;
        const uint32_t value = c.form == PngForm::Palette ? palette.indexOf(wordOf(p)) : p[0] >> shiftOut;
        // The leftmost pixel in the byte's high bits.
        row[x / perByte] |= static_cast<uint8_t>(value << (8 - depth * (1 + x % perByte)));
    }
}

bool writePng(uint32_t width, uint32_t height, const RgbaPull& pull, std::FILE* file, std::string& reason) {
    if (!hasPixels(width, height, reason)) return false;
    // The first pull only looks: the form needs every pixel (or enough of
    // them to rule out every smaller form) before the first row is written.
    FormChooser chooser;
    const bool looked = pull([&](const RgbaBand& band, std::string&) {
        chooser.look(band.rgba, size_t{width} * band.count);
        return chooser.settled() ? BandTaken::Enough : BandTaken::More;
    }, reason);
    if (!looked) return false;
    const PngChoice c = chooser.choice();
    std::vector<uint8_t> row(size_t{width} * 4 + 1);
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    if (c.form == PngForm::Palette) {
        for (const uint32_t colour : chooser.palette().colours()) {
            colours.push_back({static_cast<png_byte>(colour), static_cast<png_byte>(colour >> 8),
                               static_cast<png_byte>(colour >> 16)});
            alphas.push_back(static_cast<png_byte>(colour >> 24));
        }
        // Only up to the last entry that is not opaque goes in the transparency chunk.
        while (!alphas.empty() && alphas.back() == 255) alphas.pop_back();
    }
    WriteError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
    if (png == nullptr) {
        reason = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    const auto failed = [&] {
        png_destroy_write_struct(&png, &info);
        reason = errno != 0 ? errnoText(errno) : "PNG writer: " + error.message;
        return false;
    };
    if (info == nullptr || setjmp(png_jmpbuf(png))) return failed();
    errno = 0;
    png_init_io(png, file);
    // libpng refuses sides over a million pixels by default; a bitmap may be
    // wider (the format's sides reach 2^31 - 1 within the 1 GiB limit).
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_compression_level(png, kCompressionLevel);
    int type = PNG_COLOR_TYPE_RGB;
    switch (c.form) {
        case PngForm::Grey: type = PNG_COLOR_TYPE_GRAY; break;
        case PngForm::Palette: type = PNG_COLOR_TYPE_PALETTE; break;
        case PngForm::GreyAlpha: type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
        case PngForm::Rgb: type = PNG_COLOR_TYPE_RGB; break;
        case PngForm::Rgba: type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, width, height, c.bitDepth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (c.form == PngForm::Palette) {
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    // The second pull writes each band as it comes. An error of the encoder
    // comes back to the taker's own frame, so that the pull unwinds as usual.
    bool encoderFailed = false;
    const bool written = pull([&](const RgbaBand& band, std::string&) {
        errno = 0;
        if (setjmp(png_jmpbuf(png))) {
            encoderFailed = true;
            return BandTaken::Failed;
        }
        for (uint32_t y = 0; y < band.count; ++y) {
            packRow(band.rgba + size_t{y} * width * 4, width, c, chooser.palette(), row.data());
            png_write_row(png, row.data());
        }
        return BandTaken::More;
    }, reason);
    if (encoderFailed) return failed();
    if (!written) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) return failed();
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file) != 0) {
        reason = lastErrorText();
        return false;
    }
    return true;
}

}  // namespace

bool pngAvailable() { return true; }

bool writeRgbaPng(uint32_t width, uint32_t height, const RgbaPull& pull, std::FILE* file, std::string& reason) {
    return writePng(width, height, pull, file, reason);
}

bool writeRgbaPng(const RgbaImage& image, std::FILE* file, std::string& reason) {
    // The whole picture is one band, which each pull hands over again.
    const RgbaPull whole = [&](const RgbaTaker& take, std::string& why) {
        return take(RgbaBand{image.rgba.data(), 0, image.height}, why) != BandTaken::Failed;
    };
    return writePng(image.width, image.height, whole, file, reason);
}

#else

bool pngAvailable() { return false; }

bool writeRgbaPng(uint32_t width, uint32_t height, const RgbaPull&, std::FILE*, std::string& reason) {
    if (hasPixels(width, height, reason)) reason = "PNG output is not available in this build";
    return false;
}

bool writeRgbaPng(const RgbaImage& image, std::FILE* file, std::string& reason) {
    return writeRgbaPng(image.width, image.height, nullptr, file, reason);
}

#endif

}  // namespace plakt::cli
