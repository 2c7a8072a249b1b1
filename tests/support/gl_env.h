// A real GL context for the tests: one GLUT window on the test X server, made once.
#pragma once

#include <GL/gl.h>

#include <functional>
#include <vector>

const int kWindowSize = 256;

void ensureGLContext(); // creates the window on first use; its context stays current
void pixelView();       // viewport and projection: object (x, y) = window (x, y), y up
std::vector<float> feedback(const std::function<void()>& draw); // GL_3D feedback tokens of draw()

// One feedback record: a bitmap (raster position), a pass-through value or a polygon.
struct FeedbackItem {
    GLenum token;           // GL_BITMAP_TOKEN, GL_PASS_THROUGH_TOKEN or GL_POLYGON_TOKEN
    float value;            // pass-through value
    std::vector<float> xyz; // vertices, 3 floats each
};
std::vector<FeedbackItem> parseFeedback(const std::vector<float>& data);
