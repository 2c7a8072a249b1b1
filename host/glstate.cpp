/*
 * Puts the current GL context into the host's drawing state, with the projection redone at each
 * resize and the pixel view multiplied onto the model-view matrix, which callers push first and
 * pop afterwards.
 */
#include "glstate.h"
#include "rules.h"

#include <GL/gl.h>
#include <GL/glu.h>

void setFixedGlState()
{
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    glDepthFunc(GL_LESS);
    glClearDepth(1.0);
    glDisable(GL_DITHER);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void setProjection(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90.0, projectionAspect(width, height), 0.0001, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void applyPixelView(int width, int height)
{
    const ViewTranslation t = pixelViewTranslation(width, height);
    // Vertices are flipped first and translated second, so y = 0 lands on the top edge.
    glTranslatef(t.x, t.y, t.z);
    glScalef(1.0f, -1.0f, 1.0f);
}
