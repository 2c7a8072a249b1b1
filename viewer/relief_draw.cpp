/*
 * Draws a camera image as a relief in one of seven styles, either with one GL call per colour and
 * vertex or from vertex arrays. Both ways smooth the caller's depth array by one step per call and
 * take z from the result, so calling twice for one image moves the relief twice. ReliefBatch needs
 * init() before draw(), and its image and depth must have the size given there. The GL current
 * colour carries over between frames: the last pixel's colour of one becomes the fan's first
 * colour in the next.
 */
#include "relief_draw.h"
#include "relief_math.h"

#include <GL/gl.h>

#include <cstddef>

namespace {
// The primitive that runs through all pixels in modes 2..6.
GLenum frameWidePrimitive(int mode)
{
    switch (mode) {
    case reliefLineLoop: return GL_LINE_LOOP;
    case reliefPoints: return GL_POINTS;
    case reliefPolygon: return GL_POLYGON;
    case reliefQuadStrip: return GL_QUAD_STRIP;
    case reliefFan: return GL_TRIANGLE_FAN;
    // GL_POINTS is itself 0, so this value cannot signal a mode without a primitive; callers sort
    // those modes out beforehand.
    default: return 0;
    }
}

// Relies on the enum keeping these five modes next to each other.
bool frameWide(int mode) { return mode >= reliefLineLoop && mode <= reliefFan; }
} // namespace

void reliefTransform(int winW, int winH, float rotx, float roty)
{
    // Each call multiplies the current matrix from the right, so the last one acts on the vertices
    // first. It adds to whatever matrix is set, so each frame must start from a fresh view.
    // Unrotated, the first pixel of a 160-wide image at x -80 lands at 4 * -80 + 320 = 0 in a
    // 640-wide window.
    glTranslatef(static_cast<float>(winW / 2), static_cast<float>(winH / 2), 0.0f);
    glScalef(4.0f, 4.0f, 4.0f);
    glRotatef(rotx, 0.0f, 1.0f, 0.0f);
    glRotatef(roty, 1.0f, 0.0f, 0.0f);
}

void drawReliefImmediate(
    int mode, const unsigned char* image, float* depth, int w, int h, int winW, int winH)
{
    if (mode < 0 || mode >= reliefModeCount) return;
    // Blending has to change out here, as GL refuses state changes between glBegin and glEnd.
    if (mode == reliefFan) glDisable(GL_BLEND);
    if (frameWide(mode)) glBegin(frameWidePrimitive(mode));
    // No colour is set before this vertex, so it takes the one current on entry.
    if (mode == reliefFan)
        glVertex3f(static_cast<float>(winW / 2), static_cast<float>(winH / 2), 10.0f);
    for (int i = 0; i < h; ++i) {
        // A primitive per row keeps lines inside their row; with an odd width GL drops the
        // unpaired last pixel.
        if (mode == reliefRowLines) glBegin(GL_LINES);
        for (int j = 0; j < w; ++j) {
            const int k = i * w + j;
            const unsigned char* p = image + 3 * k;
            // Smoothing comes before z is taken: depth 0 and brightness 255 give depth 51 and z
            // -1.
            depth[k] = smoothDepth(depth[k], pixelBrightness(p[0], p[1], p[2]));
            const float x = static_cast<float>(j - w / 2);
            const float y = static_cast<float>(i - h / 2);
            const float z = 50.0f - depth[k];
            if (mode == reliefSquares) {
                // glRectf draws at z 0, so the depth comes from a translation. Matrix calls are
                // not allowed inside glBegin, which is why this mode opens no primitive around the
                // loop.
                glPushMatrix();
                glTranslatef(0.0f, 0.0f, z);
                glColor3f(colourChannel(p[0]), colourChannel(p[1]), colourChannel(p[2]));
                glRectf(x, y, x + 1.0f, y + 1.0f);
                glPopMatrix();
            } else {
                glColor3f(colourChannel(p[0]), colourChannel(p[1]), colourChannel(p[2]));
                glVertex3f(x, y, z);
            }
        }
        if (mode == reliefRowLines) glEnd();
    }
    if (frameWide(mode)) glEnd();
    if (mode == reliefFan) glEnable(GL_BLEND);
}

void ReliefBatch::init(int w, int h)
{
    w_ = w;
    h_ = h;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // One vertex more than there are pixels, for the fan's first vertex; the squares take 4
    // corners of 3 floats per pixel.
    xyz_.assign(3 * (n + 1), 0.0f);
    rgb_.assign(3 * (n + 1), 0.0f);
    squareXyz_.assign(12 * n, 0.0f);
    squareRgb_.assign(12 * n, 0.0f);
}

void ReliefBatch::draw(int mode, const unsigned char* image, float* depth, int winW, int winH)
{
    if (mode < 0 || mode >= reliefModeCount) return;
    const int n = w_ * h_;
    // Also covers a draw before init(), and keeps the index of the last pixel at the end from
    // going negative.
    if (n <= 0) return;

    // Pixels from element 1 on; element 0 is the fan's first vertex.
    float* xyz = xyz_.data() + 3;
    float* rgb = rgb_.data() + 3;
    reliefElements(image, depth, w_, h_, xyz, rgb);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (mode == reliefSquares) {
        // glRectf(x, y, x + 1, y + 1) draws the corners in this order as GL_QUADS.
        static const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        float* v = squareXyz_.data();
        float* c = squareRgb_.data();
        for (int k = 0; k < n; ++k) {
            for (const auto& d : corner) {
                *v++ = xyz[3 * k] + d[0];
                *v++ = xyz[3 * k + 1] + d[1];
                *v++ = xyz[3 * k + 2];
                *c++ = rgb[3 * k];
                *c++ = rgb[3 * k + 1];
                *c++ = rgb[3 * k + 2];
            }
        }
        // GL reads these client arrays during glDrawArrays, so they must stay in place and filled
        // until then; stride 0 means tightly packed.
        glVertexPointer(3, GL_FLOAT, 0, squareXyz_.data());
        glColorPointer(3, GL_FLOAT, 0, squareRgb_.data());
        glDrawArrays(GL_QUADS, 0, 4 * n);
    } else if (mode == reliefRowLines) {
        glVertexPointer(3, GL_FLOAT, 0, xyz);
        glColorPointer(3, GL_FLOAT, 0, rgb);
        // Rows of even length pair up the same way whether drawn row by row or at once.
        if (w_ % 2 == 0) {
            glDrawArrays(GL_LINES, 0, n);
        } else {
            // With width 5, a row gives pairs 0-1 and 2-3 and drops pixel 4; a single call would
            // join pixel 4 to the next row's first pixel.
            for (int i = 0; i < h_; ++i) glDrawArrays(GL_LINES, i * w_, w_);
        }
    } else if (mode == reliefFan) {
        GLfloat current[4];
        // Must be read before drawing, which may change the current colour. GL writes four floats
        // here, though three are used.
        glGetFloatv(GL_CURRENT_COLOR, current);
        xyz_[0] = static_cast<float>(winW / 2);
        xyz_[1] = static_cast<float>(winH / 2);
        xyz_[2] = 10.0f;
        rgb_[0] = current[0];
        rgb_[1] = current[1];
        rgb_[2] = current[2];
        // The fan starts at element 0, so it draws n + 1 vertices; the other modes skip that
        // element.
        glVertexPointer(3, GL_FLOAT, 0, xyz_.data());
        glColorPointer(3, GL_FLOAT, 0, rgb_.data());
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLE_FAN, 0, n + 1);
        glEnable(GL_BLEND);
    } else {
        glVertexPointer(3, GL_FLOAT, 0, xyz);
        glColorPointer(3, GL_FLOAT, 0, rgb);
        glDrawArrays(frameWidePrimitive(mode), 0, n);
    }
    // Left enabled, these arrays would also feed later array drawing by other code.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    // Drawing from arrays leaves the current colour undefined; the plain form leaves the
    // last pixel's colour current, which the next frame's fan takes.
    const float* last = rgb + 3 * (n - 1);
    glColor3f(last[0], last[1], last[2]);
}
