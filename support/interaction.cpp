/*
 * Moves a circle with the pointer, stores a character's starting values, switches fixed-function
 * lighting and scales random integers. The circle's frame step and its press and release handlers
 * share hover, dragging and the anchor: a frame without a drag sets hover, a press tests it, and
 * later frames move the centre until release.
 */
#include "interaction.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

//------------------------------------------------------------------------------------------
// DraggableCircle
//------------------------------------------------------------------------------------------
DraggableCircle::DraggableCircle(float atX, float atY, float circleRadius, PointerInput from)
    : anchorX(0)
    , anchorY(0)
    , x(atX)
    , y(atY)
    , radius(circleRadius)
    , dragging(0)
    , hover(0)
    , input(from)
{
}

DraggableCircle::~DraggableCircle() {}

void DraggableCircle::loop()
{
    // hover is not recomputed during a drag, so it stays 1 until the first loop after mouseUp.
    if (!dragging) {
        float dx = input.mouseX() - x;
        float dy = input.mouseY() - y;
        float d = std::sqrt(dx * dx + dy * dy);
        hover = radius > d ? 1 : 0;
        return;
    }
    float mx = static_cast<float>(input.mouseX());
    float my = static_cast<float>(input.mouseY());
    if (mx > input.width()) mx = static_cast<float>(input.width());
    if (my > input.height()) my = static_cast<float>(input.height());
    if (mx < 0) mx = 0;
    if (my < 0) my = 0;
    // Adding the pointer's step, not its position, keeps the grab point: with x 90 and anchor 100,
    // a pointer at 130 gives x 120.
    x = x + (mx - anchorX);
    anchorX = mx;
    y = y + (my - anchorY);
    anchorY = my;
}

void DraggableCircle::mouseDown()
{
    if (!hover) return;
    dragging = 1;
    anchorX = static_cast<float>(input.mouseX());
    anchorY = static_cast<float>(input.mouseY());
}

void DraggableCircle::mouseUp() { dragging = 0; }

//------------------------------------------------------------------------------------------
// Letter
//------------------------------------------------------------------------------------------
Letter::Letter(unsigned char code, float atX, float atY)
    : paramA(200.0f)
    , paramB(50.0f)
    , x(atX)
    , y(atY)
    , paramC(-0.9f)
    , paramD(0.0f)
    , startX(atX)
    , startY(atY)
    , letter(code)
    , tag(-1)
{
}

Letter::~Letter() {}

//------------------------------------------------------------------------------------------
// Lighting and random numbers
//------------------------------------------------------------------------------------------
void lights()
{
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // With lighting on, glColor changes the material only while this is enabled.
    glEnable(GL_COLOR_MATERIAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void nolights()
{
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
}

float randomFloatFrom(int r) { return static_cast<float>(r) * 4.656613e-10f; }

// Draws from the sequence that std::srand seeds.
float randomFloat() { return randomFloatFrom(std::rand()); }
