// mysketch: a new sketch. The host calls setup() once and loop() every frame; define any of
// _keyDown, _keyUp, _mouseDown, _mouseUp and stop when you need them (sketch.h lists them).
//
// During loop() the point (x, y, 0) falls on window pixel (x, y), counted from the top-left
// corner, y downward. Escape quits, Ctrl-F or F11 toggles full screen, F12 saves a PNG.
#include "sketch.h"

#include <GL/gl.h>

#include <cmath>

//------------------------------------------------------------------------------------------
// setup
//------------------------------------------------------------------------------------------
void setup() { glClearColor(0.05f, 0.05f, 0.1f, 1.0f); }

//------------------------------------------------------------------------------------------
// loop
//------------------------------------------------------------------------------------------
void loop()
{
    // A disc under the pointer whose size breathes with the frame count.
    const float r = 30.0f + 10.0f * std::sin(ticks() * 0.05f);
    glColor3f(1.0f, 0.6f, 0.2f);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(float(mouseX()), float(mouseY()));
    for (int i = 0; i <= 48; i++) {
        const float a = 6.2831853f * float(i) / 48.0f;
        glVertex2f(mouseX() + r * std::cos(a), mouseY() + r * std::sin(a));
    }
    glEnd();
}
