#include "text.h"

#include "files.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale>
#include <string>

//------------------------------------------------------------------------------------------
// Bitmap font
//------------------------------------------------------------------------------------------
BitmapFont::BitmapFont()
    : offsetX(255), offsetY(255), listBase(0), advances(nullptr), glyphTextures_(nullptr) {}

BitmapFont::~BitmapFont() {
  delete[] advances;
  delete[] glyphTextures_;
}

void BitmapFont::release() {
  if (listBase != 0) glDeleteLists(listBase, 256);
  if (glyphTextures_) {
    for (int ch = 0; ch < 256; ch++) {
      if (glyphTextures_[ch] != 0) glDeleteTextures(1, &glyphTextures_[ch]);
    }
  }
  delete[] advances;
  delete[] glyphTextures_;
  listBase = 0;
  advances = nullptr;
  glyphTextures_ = nullptr;
}

void BitmapFont::open(char* path, int size) {
  release();
  std::string dir = path ? path : "";
  listBase = glGenLists(256);
  advances = new float[256]();
  glyphTextures_ = new unsigned[256]();
  offsetX = 255;
  offsetY = 255;

  for (int ch = 0; ch < 256; ch++) {
    std::string name = dir + "/" + std::to_string(ch) + ".raw";
    unsigned tex = loadBitmapCharRAW(name.c_str(), size, size);
    glyphTextures_[ch] = tex;
    glNewList(listBase + ch, GL_COMPILE);
    if (tex != 0) {
      glBindTexture(GL_TEXTURE_2D, tex);
      drawUnitSquare();
    }
    glEndList();
  }

  std::string kerning = dir + "/kerning.raw";
  std::ifstream in(kerning.c_str());
  if (getFileSize(kerning.c_str()) == 0) {
    std::printf("bitmapfont.open() didn't find /kerning.raw\n");
    std::fflush(stdout);
    std::exit(0);
  }
  in.imbue(std::locale::classic());
  // Each value is taken only when it was read whole; the first failure ends the reading.
  int ox = 0, oy = 0;
  if (!(in >> ox)) return;
  offsetX = ox;
  if (!(in >> oy)) return;
  offsetY = oy;
  for (int ch = 0; ch < 256; ch++) {
    float a = 0;
    if (!(in >> a)) return;
    advances[ch] = a / 1240.0f;
  }
}

void BitmapFont::drawChar(char ch) {
  if (!advances) return;
  glCallList(listBase + static_cast<unsigned char>(ch));
}

float BitmapFont::getStringWidth(char* text, int size) {
  if (!advances || !text) return 0;
  float width = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    width += size * advances[*p];
  }
  return width;
}

void BitmapFont::drawString(char* text, float scale) {
  if (!advances || !text) return;
  glPushMatrix();
  glScalef(scale, scale, scale);
  glTranslatef(static_cast<float>(offsetX / 255.0 - 1.0), static_cast<float>(offsetY / 255.0 - 1.0), 0);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    glCallList(listBase + *p);
    glTranslatef(advances[*p], 0, 0);
  }
  glPopMatrix();
}

//------------------------------------------------------------------------------------------
// Screen font
//------------------------------------------------------------------------------------------
char drawScreenFont_buff[262144];

int buildScreenFont() { return 0; }

void _draw_single_screenFont(int base, const char* text) {
  (void)base;
  glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
}

void drawScreenFont(int base, const char* text, int lineStep) {
  if (!text) return;
  const size_t capacity = sizeof(drawScreenFont_buff) - 1;
  glPushAttrib(GL_LIST_BIT);
  glRasterPos3f(0, 0, 0);
  glListBase(base);
  int y = 0;
  size_t n = 0;
  for (const char* p = text; *p; p++) {
    if (*p == '\n') {
      drawScreenFont_buff[n] = 0;
      _draw_single_screenFont(base, drawScreenFont_buff);
      n = 0;
      // Wraps instead of overflowing for absurd line steps.
      y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(lineStep));
      glRasterPos3f(0, static_cast<float>(y), 0);
      continue;
    }
    if (n == capacity) {  // full: draw what is there and go on with the same line
      drawScreenFont_buff[n] = 0;
      _draw_single_screenFont(base, drawScreenFont_buff);
      n = 0;
    }
    drawScreenFont_buff[n++] = *p;
  }
  drawScreenFont_buff[n] = 0;
  _draw_single_screenFont(base, drawScreenFont_buff);
  glPopAttrib();
}

void killScreenFont(int base) { glDeleteLists(base, 256); }
