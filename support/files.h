// Files and RAW textures: whole-file input and output, and headerless RAW images turned into
// OpenGL textures.
//
// RAW files carry no header: the caller states width and height, and the file holds the pixels
// row after row, first row first, each row left to right, with no padding. A RAW RGB file has 3
// bytes per pixel (red, green, blue), a RAW grey file 1 byte per pixel.
//
// Textures are GL_TEXTURE_2D, level 0, linear filtering both ways, no mipmaps; 0 means no texture.
// Each loader leaves its new texture bound. The texture functions need a current GL context.
//
// Choices where the file or the sizes do not fit:
//  - A file shorter than width x height pixels: the missing pixels are black in an RGB texture,
//    fully transparent (0, 0, 0, 0) in a cut-out texture, and grey 0 in a glyph texture. Nothing
//    is ever read past the end of the file's bytes; a longer file's extra bytes are ignored.
//  - Width or height below 1, above GL_MAX_TEXTURE_SIZE, or a byte count beyond 2^31 - 1: no
//    texture is made and the loader returns 0 (also loadTextureRAW).
//  - Any width is uploaded correctly: rows are packed in the files, so the unpack alignment is
//    set to 1 for the upload and restored afterwards (the default of 4 would skew rows of, say,
//    an RGB texture 3 pixels wide).
//  - Sizes that are not powers of two keep their exact size where the GL takes such textures
//    (OpenGL 2.0 or GL_ARB_texture_non_power_of_two). On an older GL the image is rescaled to the
//    next powers of two (capped at the maximum size), which still maps the whole image onto the
//    unit square.
//  - loadTextureRAW of a missing or empty file makes an all-black texture of the given size.
//  - Each loader opens and reads its file once and uses only the count that read got, so a
//    file that grows, shrinks or is replaced while it loads gives that read's bytes. A path
//    that is not a regular file (a directory, a FIFO) counts as missing and never blocks.
#pragma once

//------------------------------------------------------------------------------------------
// Strings and whole files (no GL)
//------------------------------------------------------------------------------------------
char* trimLeft(char* text); // strips leading ' ', '\r', '\n', '\t' in place; returns text
void fileFromString(const char* path, const char* data,
    int length); // creates or truncates path and writes length bytes
int getFileSize(
    const char* path); // size in bytes; 0 for a null path or a file that cannot be opened
void getFile(const char* path, char* buffer,
    int length); // reads up to length bytes; bytes past a short file stay untouched
char* stringFromFile(
    const char* path); // new[] buffer: the file plus a zero byte; null if missing or empty

//------------------------------------------------------------------------------------------
// Textures (need a current GL context)
//------------------------------------------------------------------------------------------
void drawUnitSquare(); // one GL_QUADS quad (0,0)-(1,1), texture coordinates = vertex
unsigned loadTextureAlphaRAWData(
    const void* data, int width, int height); // RGBA bytes in memory -> texture; caller keeps data
unsigned loadTextureRAW(
    const char* path, int width, int height); // RAW RGB file -> opaque RGB texture
unsigned loadAlphaCutoutTextureRAW(const char* path, int width, int height, int keyRed,
    int keyGreen, int keyBlue); // RGBA, key colour fully transparent; 0 if unreadable
unsigned loadAlphaCutoutTextureRAWList(const char* path, int width, int height, int keyRed,
    int keyGreen, int keyBlue); // cut-out texture in a new display list
                                // (binds it, colour white, unit square); returns the list name
unsigned loadBitmapCharRAW(
    const char* path, int width, int height); // RAW grey glyph: colour 255-g, alpha g*0.125
// truncated (0..31); 0 if the file is missing or empty

//------------------------------------------------------------------------------------------
// Texture size rules (pure; used by the loaders)
//------------------------------------------------------------------------------------------
// The size a width x height image is uploaded at: false when no texture can be made (a side
// below 1 or above maxSize). Without npot support each side becomes the next power of two, at
// most the largest power of two not above maxSize.
bool textureUploadSize(
    int width, int height, int maxSize, bool npot, int* uploadWidth, int* uploadHeight);

//------------------------------------------------------------------------------------------
// Texture limits of the current GL context (also used by picture.h)
//------------------------------------------------------------------------------------------
bool anyTextureSizeWorks(); // any size: OpenGL 2.0 or later, or GL_ARB_texture_non_power_of_two
int largestTextureSize();   // GL_MAX_TEXTURE_SIZE

//------------------------------------------------------------------------------------------
// RAW pixels (no GL): what the loaders upload, with maxSize = GL_MAX_TEXTURE_SIZE
//------------------------------------------------------------------------------------------
// Each returns a new[] buffer of width x height pixels, or null when no texture can be made
// (textureUploadSize with maxSize, or more than 2^31 - 1 bytes).
unsigned char* rawRgbPixels(const char* path, int width, int height,
    int maxSize); // RGB; black past the file's end, all black for a missing or empty file
unsigned char* rawCutoutPixels(const char* path, int width, int height, int maxSize, int keyRed,
    int keyGreen, int keyBlue); // RGBA; null also for a missing or empty file
unsigned char* rawGlyphPixels(const char* path, int width, int height,
    int maxSize); // RGBA; null also for a missing or empty file
