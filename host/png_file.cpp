/*
 * Turns a bottom-up RGBA picture into an RGB PNG on disk. The public function builds a table of
 * row pointers in top-down order, lets writeRows encode through libpng into a part file, and
 * forces the data to disk before finishSaving gets the path. A PngTrouble owned by the caller
 * carries the cause of a libpng failure back across the longjmp.
 */
#include "png_file.h"
#include "save_files.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// What libpng reported: its default handlers would print to standard error themselves.
struct PngTrouble {
    int err = 0; // errno when the error came: a failed write's reason
    char message[160] = "";
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    auto* trouble = static_cast<PngTrouble*>(png_get_error_ptr(png));
    // Taken before any other library call can change errno.
    trouble->err = errno;
    std::snprintf(trouble->message, sizeof trouble->message, "%s", message ? message : "");
    // libpng does not allow an error handler to return; this lands in the setjmp branch of
    // writeRows, which frees the structs.
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; nothing with a destructor lives in this frame.
bool writeRows(
    FILE* file, const unsigned char* const* rows, int width, int height, PngTrouble* trouble)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, trouble, onPngError, onPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER); // rows carry a fourth byte that is skipped
    for (int y = 0; y < height; ++y) png_write_row(png, rows[y]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePngFromBottomUpRgba(
    const std::string& path, const unsigned char* rgba, int width, int height, std::string* error)
{
    if (width <= 0 || height <= 0 || !rgba) {
        *error = "cannot save " + path + ": the window has no pixels";
        return false;
    }
    std::vector<const unsigned char*> rows(static_cast<size_t>(height));
    // PNG stores the top row first, so only pointers are reversed and no pixels are copied: with
    // height 3, rows[0] points 2 * width * 4 bytes in, at the last row.
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = rgba + static_cast<size_t>(height - 1 - y) * width * 4;

    const std::string part = partPath(path);
    // The x makes fopen fail if the part file already exists, so the unlink below only removes a
    // file this call created.
    FILE* file = std::fopen(part.c_str(), "wbx");
    if (!file) {
        *error = "cannot write " + part + ": " + std::strerror(errno);
        return false;
    }
    PngTrouble trouble;
    errno = 0;
    const bool written = writeRows(file, rows.data(), width, height, &trouble);
    const bool flushed = written && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    // Read before fclose, which may overwrite errno; fclose runs even after a failure so that the
    // stream is released.
    int err = written ? errno : trouble.err;
    const bool closed = std::fclose(file) == 0;
    if (flushed && !closed) err = errno;
    if (!written || !flushed || !closed) {
        const std::string why = err ? std::strerror(err)
            : *trouble.message      ? trouble.message
                                    : "libpng failed";
        *error = "cannot write " + part + ": " + why;
        unlink(part.c_str());
        return false;
    }
    return finishSaving(path, error);
}
