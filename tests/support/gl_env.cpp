/*
 * Gives tests a GL context and a way to see what geometry a draw call produces without reading
 * pixels. ensureGLContext has to run before pixelView and feedback, since both issue GL calls. A
 * test sets the mapping with pixelView, records drawing with feedback, and hands the returned
 * floats to parseFeedback, which splits them into one item per primitive.
 */
#include "gl_env.h"

#include "keep_gl_driver.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

void ensureGLContext()
{
    static bool made = false;
    if (made) return;
    made = true;
    int argc = 1;
    char name[] = "support_gl";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
    glutInitWindowSize(kWindowSize, kWindowSize);
    glutCreateWindow("support test");
    // freeglut ends the program if it processes events for a window without a display callback, so
    // an empty one is registered before glutMainLoopEvent.
    glutDisplayFunc([] {});
    glutMainLoopEvent();
    keepGLDriverLoaded();
}

void pixelView()
{
    glViewport(0, 0, kWindowSize, kWindowSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWindowSize, 0, kWindowSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::vector<float> feedback(const std::function<void()>& draw)
{
    std::vector<float> buffer(4 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number if they did
    // not fit; the result is then empty and the test fails.
    GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    buffer.resize(n > 0 ? n : 0);
    return buffer;
}

std::vector<FeedbackItem> parseFeedback(const std::vector<float>& data)
{
    std::vector<FeedbackItem> items;
    size_t i = 0;
    while (i < data.size()) {
        GLenum token = static_cast<GLenum>(data[i++]);
        FeedbackItem item{token, 0, {}};
        int vertices = 0;
        if (token == GL_PASS_THROUGH_TOKEN) {
            item.value = data[i++];
        } else if (token == GL_POLYGON_TOKEN) {
            // A polygon record carries its own vertex count: a triangle is the token, 3, then nine
            // floats.
            vertices = static_cast<int>(data[i++]);
        } else if (token == GL_BITMAP_TOKEN || token == GL_POINT_TOKEN ||
            token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            vertices = 1;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            vertices = 2;
        } else {
            ADD_FAILURE() << "unknown feedback token " << token;
            break;
        }
        for (int v = 0; v < vertices * 3 && i < data.size(); v++) item.xyz.push_back(data[i++]);
        items.push_back(item);
    }
    return items;
}
