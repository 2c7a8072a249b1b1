#include "files.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <sys/stat.h>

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
// Textures
//------------------------------------------------------------------------------------------
static bool glTakesNonPowerOfTwo()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version && version[0] >= '2' && version[0] <= '9') return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, "GL_ARB_texture_non_power_of_two");
}

// Bytes of a width x height image with the given bytes per pixel, or 0 when the sizes cannot
// make a texture on this GL (see textureUploadSize) or the count does not fit an int.
static size_t checkedImageBytes(int width, int height, int bytesPerPixel)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (!textureUploadSize(width, height, maxSize, true, nullptr, nullptr)) return 0;
    int64_t bytes = int64_t(width) * height * bytesPerPixel;
    if (bytes > INT_MAX) return 0;
    return static_cast<size_t>(bytes);
}

// Creates, binds and fills one texture from packed rows; the caller has checked the sizes.
static unsigned uploadTexture(const void* pixels, int width, int height, int components)
{
    GLenum format = components == 3 ? GL_RGB : GL_RGBA;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    int uw = width, uh = height;
    textureUploadSize(width, height, maxSize, glTakesNonPowerOfTwo(), &uw, &uh);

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

// The file's bytes copied into a zeroed buffer of exactly `bytes` bytes: a short file leaves
// zeros, a long one is cut. Null when the file is missing or empty.
static unsigned char* readImageBytes(const char* path, size_t bytes)
{
    char* file = stringFromFile(path);
    if (!file) return nullptr;
    size_t have = static_cast<size_t>(getFileSize(path));
    unsigned char* image = new unsigned char[bytes]();
    std::memcpy(image, file, have < bytes ? have : bytes);
    delete[] file;
    return image;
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
    if (!data || checkedImageBytes(width, height, 4) == 0) return 0;
    return uploadTexture(data, width, height, 4);
}

unsigned loadTextureRAW(const char* path, int width, int height)
{
    size_t bytes = checkedImageBytes(width, height, 3);
    if (bytes == 0) return 0;
    unsigned char* image = readImageBytes(path, bytes);
    if (!image) image = new unsigned char[bytes](); // missing file: black, not undefined
    unsigned tex = uploadTexture(image, width, height, 3);
    delete[] image;
    return tex;
}

unsigned loadAlphaCutoutTextureRAW(
    const char* path, int width, int height, int keyRed, int keyGreen, int keyBlue)
{
    size_t bytes = checkedImageBytes(width, height, 4);
    if (bytes == 0) return 0;
    size_t pixels = bytes / 4;
    int fileSize = getFileSize(path);
    unsigned char* rgb = readImageBytes(path, pixels * 3);
    if (!rgb) return 0;
    size_t filePixels = static_cast<size_t>(fileSize) / 3;
    unsigned char* rgba = new unsigned char[bytes](); // pixels the file lacks stay (0, 0, 0, 0)
    for (size_t i = 0; i < pixels && i < filePixels; i++) {
        const unsigned char* s = rgb + i * 3;
        unsigned char* d = rgba + i * 4;
        if (s[0] == keyRed && s[1] == keyGreen && s[2] == keyBlue) continue;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
    unsigned tex = uploadTexture(rgba, width, height, 4);
    delete[] rgba;
    delete[] rgb;
    return tex;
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
    size_t bytes = checkedImageBytes(width, height, 4);
    if (bytes == 0) return 0;
    size_t pixels = bytes / 4;
    unsigned char* grey = readImageBytes(path, pixels); // a short file leaves grey 0
    if (!grey) return 0;
    unsigned char* rgba = new unsigned char[bytes];
    for (size_t i = 0; i < pixels; i++) {
        unsigned char g = grey[i];
        unsigned char* d = rgba + i * 4;
        d[0] = d[1] = d[2] = static_cast<unsigned char>(255 - g);
        d[3] = static_cast<unsigned char>(static_cast<int>(g * 0.125f));
    }
    unsigned tex = uploadTexture(rgba, width, height, 4);
    delete[] rgba;
    delete[] grey;
    return tex;
}
