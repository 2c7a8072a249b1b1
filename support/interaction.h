// Interaction and scene helpers for sketches: a circle the pointer can hover and drag, a record
// for one placed character, the fixed-function lighting switch, and random numbers in 0..1.
//
// DraggableCircle works in window pixels with the origin at the top-left corner (the host's
// pixel-aligned view) and reads the window's size and the pointer through a PointerInput: by
// default the host's accessors width(), height(), mouseX() and mouseY() (sketch.h), taken in
// the sketch's own code, which links the host; a program or test of its own passes others. A
// sketch calls the circle's loop() from its own loop hook, mouseDown() from _mouseDown and
// mouseUp() from _mouseUp, and draws the circle itself from x, y and radius. Nothing here
// draws.
//
// Letter's presets paramA..paramD, tag and the start position are plain data for the sketch
// that uses them; nothing in the library reads them.
#pragma once

//------------------------------------------------------------------------------------------
// DraggableCircle
//------------------------------------------------------------------------------------------
// Where a circle reads the window's size and the pointer, in window pixels.
struct PointerInput {
    int (*width)();
    int (*height)();
    int (*mouseX)();
    int (*mouseY)();
};

// The sketch host's accessors (declared in sketch.h as well).
int width();
int height();
int mouseX();
int mouseY();
inline PointerInput hostPointer() { return {width, height, mouseX, mouseY}; }

class DraggableCircle {
public:
    float anchorX; // pointer x at the previous drag step (written by mouseDown)
    float anchorY; // pointer y at the previous drag step
    float x;       // centre x in window pixels
    float y;       // centre y in window pixels
    float radius;  // radius in window pixels
    int dragging;  // 1 from a mouseDown over the circle until mouseUp
    int hover;     // 1 when the pointer was strictly inside at the last loop that did not drag

    PointerInput input; // what loop() and mouseDown() read

    DraggableCircle(float x, float y, float radius, PointerInput input = hostPointer());
    ~DraggableCircle();
    void loop();      // once per frame: hover test, or, while dragging, follow the pointer's motion
                      // with the pointer clamped to 0..input.width() and 0..input.height()
    void mouseDown(); // starts a drag when hover is 1: the anchor becomes the pointer position
    void mouseUp();   // ends a drag
};

//------------------------------------------------------------------------------------------
// Letter
//------------------------------------------------------------------------------------------
class Letter {
public:
    float paramA; // 200
    float paramB; // 50
    float x;
    float y;
    float paramC; // -0.9
    float paramD; // 0
    float startX; // the x given to the constructor
    float startY; // the y given to the constructor
    unsigned char letter;
    int tag; // -1

    Letter(unsigned char letter, float x, float y);
    ~Letter();
};

//------------------------------------------------------------------------------------------
// Lighting (needs a current GL context) and random numbers
//------------------------------------------------------------------------------------------
void lights();       // enables GL_LIGHT0, GL_LIGHTING, GL_COLOR_MATERIAL; blend function
                     // (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); blending itself untouched
void nolights();     // disables GL_LIGHT0, GL_LIGHTING, GL_COLOR_MATERIAL; blend function kept
float randomFloat(); // rand() * 2^-31: 0..1, both ends included (large rand() rounds to 1.0)
float randomFloatFrom(int r); // the same mapping for a given rand() value
