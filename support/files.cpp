#include "files.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

//------------------------------------------------------------------------------------------
// Strings and whole files
//------------------------------------------------------------------------------------------
char* trimLeft(char* text)
{
    if (!text) return text;
    size_t n = 0;
    while (text[n] == ' ' || text[n] == '\r' || text[n] == '\n' || text[n] == '\t') n++;
    if (n > 0) std::memmove(text, text + n, std::strlen(text + n) + 1);
    return text;
}

void fileFromString(const char* path, const char* data, int length)
{
    if (!path) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    for (int i = 0; data && i < length; i++) std::fputc(static_cast<unsigned char>(data[i]), f);
    std::fclose(f);
}

int getFileSize(const char* path)
{
    if (!path) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    // A directory opens too on Linux and reports a huge end position: only regular files count.
    struct stat st;
    long size = 0;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(f, 0, SEEK_END) == 0) {
        size = std::ftell(f);
    }
    std::fclose(f);
    // Sizes that do not fit an int (with room for stringFromFile's zero byte) read as 0.
    if (size < 0 || size >= INT_MAX) return 0;
    return static_cast<int>(size);
}

void getFile(const char* path, char* buffer, int length)
{
    if (!path || !buffer || length <= 0) return;
    std::ifstream in(path);
    if (!in) return;
    in.read(buffer, length);
}

char* stringFromFile(const char* path)
{
    if (!path) return nullptr;
    int size = getFileSize(path);
    if (size < 1) return nullptr;
    // Zeroed, so a file that shrank between the size query and the read leaves no garbage.
    char* buffer = new char[size + 1]();
    getFile(path, buffer, size);
    buffer[size] = 0;
    return buffer;
}

//------------------------------------------------------------------------------------------
// Texture size rules
//------------------------------------------------------------------------------------------
static int nextPowerOfTwo(int v, int cap)
{
    int p = 1;
    while (p < v && p <= cap / 2) p *= 2;
    return p;
}

bool textureUploadSize(
    int width, int height, int maxSize, bool npot, int* uploadWidth, int* uploadHeight)
{
    if (width < 1 || height < 1 || width > maxSize || height > maxSize) return false;
    int w = width, h = height;
    if (!npot) {
        w = nextPowerOfTwo(width, maxSize);
        h = nextPowerOfTwo(height, maxSize);
    }
    if (uploadWidth) *uploadWidth = w;
    if (uploadHeight) *uploadHeight = h;
    return true;
}

//------------------------------------------------------------------------------------------
// RAW pixels
//------------------------------------------------------------------------------------------
// Bytes of a width x height image with the given bytes per pixel, or 0 when the sizes cannot
// make a texture no side of which exceeds maxSize (see textureUploadSize) or the count does
// not fit an int.
static size_t checkedImageBytes(int width, int height, int bytesPerPixel, int maxSize)
{
    if (!textureUploadSize(width, height, maxSize, true, nullptr, nullptr)) return 0;
    int64_t bytes = int64_t(width) * height * bytesPerPixel;
    if (bytes > INT_MAX) return 0;
    return static_cast<size_t>(bytes);
}

// The file's first bytes in a zeroed buffer of exactly `bytes` bytes, from one open and one
// read: a short file leaves zeros, a long one is cut, and the count read is the only size
// used, so a file that grows, shrinks or is replaced meanwhile cannot overrun the buffer.
// Null when the file is missing, not a regular file (a FIFO never blocks the open) or
// empty; else *got is the count read.
static unsigned char* readImageBytes(const char* path, size_t bytes, size_t* got)
{
    if (!path || bytes == 0) return nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    unsigned char* image = nullptr;
    size_t n = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        image = new unsigned char[bytes]();
        while (n < bytes) {
            ssize_t r = read(fd, image + n, bytes - n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            n += static_cast<size_t>(r);
        }
    }
    close(fd);
    if (n == 0) {
        delete[] image;
        return nullptr;
    }
    *got = n;
    return image;
}

unsigned char* rawRgbPixels(const char* path, int width, int height, int maxSize)
{
    size_t bytes = checkedImageBytes(width, height, 3, maxSize);
    if (bytes == 0) return nullptr;
    size_t got = 0;
    unsigned char* image = readImageBytes(path, bytes, &got);
    return image ? image : new unsigned char[bytes](); // missing file: black, not undefined
}

unsigned char* rawCutoutPixels(
    const char* path, int width, int height, int maxSize, int keyRed, int keyGreen, int keyBlue)
{
    size_t bytes = checkedImageBytes(width, height, 4, maxSize);
    if (bytes == 0) return nullptr;
    size_t pixels = bytes / 4, got = 0;
    unsigned char* rgb = readImageBytes(path, pixels * 3, &got);
    if (!rgb) return nullptr;
    size_t filePixels = got / 3;
    unsigned char* rgba = new unsigned char[bytes](); // pixels the file lacks stay (0, 0, 0, 0)
    for (size_t i = 0; i < filePixels; i++) {
        const unsigned char* s = rgb + i * 3;
        unsigned char* d = rgba + i * 4;
        if (s[0] == keyRed && s[1] == keyGreen && s[2] == keyBlue) continue;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
    delete[] rgb;
    return rgba;
}

unsigned char* rawGlyphPixels(const char* path, int width, int height, int maxSize)
{
    size_t bytes = checkedImageBytes(width, height, 4, maxSize);
    if (bytes == 0) return nullptr;
    size_t pixels = bytes / 4, got = 0;
    unsigned char* grey = readImageBytes(path, pixels, &got); // a short file leaves grey 0
    if (!grey) return nullptr;
    unsigned char* rgba = new unsigned char[bytes];
    for (size_t i = 0; i < pixels; i++) {
        unsigned char g = grey[i];
        unsigned char* d = rgba + i * 4;
        d[0] = d[1] = d[2] = static_cast<unsigned char>(255 - g);
        d[3] = static_cast<unsigned char>(static_cast<int>(g * 0.125f));
    }
    delete[] grey;
    return rgba;
}

//------------------------------------------------------------------------------------------
// Textures
//------------------------------------------------------------------------------------------
bool anyTextureSizeWorks()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version && version[0] >= '2' && version[0] <= '9') return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, "GL_ARB_texture_non_power_of_two");
}

int largestTextureSize()
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    return maxSize;
}

// Creates, binds and fills one texture from packed rows; the caller has checked the sizes.
static unsigned uploadTexture(const void* pixels, int width, int height, int components)
{
    GLenum format = components == 3 ? GL_RGB : GL_RGBA;
    int uw = width, uh = height;
    textureUploadSize(width, height, largestTextureSize(), anyTextureSizeWorks(), &uw, &uh);

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    // Packed rows: read with alignment 1 and no row length or skips; the caller's settings return
    // with the pop.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    if (uw == width && uh == height) {
        glTexImage2D(
            GL_TEXTURE_2D, 0, components, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    } else {
        unsigned char* scaled = new unsigned char[size_t(uw) * uh * components];
        gluScaleImage(
            format, width, height, GL_UNSIGNED_BYTE, pixels, uw, uh, GL_UNSIGNED_BYTE, scaled);
        glTexImage2D(GL_TEXTURE_2D, 0, components, uw, uh, 0, format, GL_UNSIGNED_BYTE, scaled);
        delete[] scaled;
    }
    glPopClientAttrib();
    return tex;
}

void drawUnitSquare()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
}

unsigned loadTextureAlphaRAWData(const void* data, int width, int height)
{
    if (!data || checkedImageBytes(width, height, 4, largestTextureSize()) == 0) return 0;
    return uploadTexture(data, width, height, 4);
}

// Uploads and frees pixels made by one of the functions above; 0 for none.
static unsigned uploadPixels(unsigned char* pixels, int width, int height, int components)
{
    if (!pixels) return 0;
    unsigned tex = uploadTexture(pixels, width, height, components);
    delete[] pixels;
    return tex;
}

unsigned loadTextureRAW(const char* path, int width, int height)
{
    return uploadPixels(rawRgbPixels(path, width, height, largestTextureSize()), width, height, 3);
}

unsigned loadAlphaCutoutTextureRAW(
    const char* path, int width, int height, int keyRed, int keyGreen, int keyBlue)
{
    unsigned char* rgba =
        rawCutoutPixels(path, width, height, largestTextureSize(), keyRed, keyGreen, keyBlue);
    return uploadPixels(rgba, width, height, 4);
}

unsigned loadAlphaCutoutTextureRAWList(
    const char* path, int width, int height, int keyRed, int keyGreen, int keyBlue)
{
    unsigned tex = loadAlphaCutoutTextureRAW(path, width, height, keyRed, keyGreen, keyBlue);
    unsigned list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBindTexture(GL_TEXTURE_2D, tex);
    glColor3f(1, 1, 1);
    drawUnitSquare();
    glEndList();
    return list;
}

unsigned loadBitmapCharRAW(const char* path, int width, int height)
{
    return uploadPixels(
        rawGlyphPixels(path, width, height, largestTextureSize()), width, height, 4);
}
