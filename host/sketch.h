// Sketch host: the program entry, one GLUT window, a paced frame loop and the hooks a
// sketch defines. A sketch is one .cpp file that defines the seven hooks below and links
// with the `sketchhost` library, which provides main().
//
// Coordinates: during loop() the sketch point (x, y, 0) falls on window pixel (x, y),
// counted from the top-left corner with y growing downward; positive z comes toward the
// viewer. Everything runs on one thread: hooks, frames and input never overlap.
//
// Ending: Escape ends the process at once; closing the window through the window manager
// ends the main loop, then stop() runs. Either way the process flushes standard I/O and
// leaves with status 0 without running static destructors or atexit handlers, since a
// sketch's capture threads may still be running. Ctrl-F and F11 toggle full screen and
// still reach _keyDown. Before the first reshape width() and height() are 0.
#pragma once

//------------------------------------------------------------------------------------------
// Hooks the sketch defines (called by the host)
//------------------------------------------------------------------------------------------
void setup();                        // once, as the whole of the first frame
void loop();                         // every later frame, between clear and swap
void _keyDown(int key, int special); // key press: (0..255, 0) or (GLUT special code, 1)
void _keyUp(int key, int special);   // character key release: (0..255, 0)
void _mouseDown();                   // any mouse button pressed
void _mouseUp();                     // any mouse button released
void stop();                         // once, when the window is closed (not on Escape)

//------------------------------------------------------------------------------------------
// Accessors the host offers
//------------------------------------------------------------------------------------------
int ticks();             // frames drawn; the setup-only first frame is not counted
int width();             // window width in pixels (0 before the first reshape)
int height();            // window height in pixels (0 before the first reshape)
int mouseX();            // pointer x of the last mouse or keyboard event
int mouseY();            // pointer y of the last mouse or keyboard event
void toggleFullScreen(); // full screen <-> 640 x 480 window at (100, 100)
void hideMouse();        // hides the pointer over the window
void showMouse();        // shows it again
float friction();        // a value kept for sketches (starts at 0.99997)
void setFriction(float value);
float frequencyRange(); // a value kept for sketches (starts at 50000)
void setFrequencyRange(float value);

//------------------------------------------------------------------------------------------
// Empty hooks kept for sketches that expect them; nothing calls or registers them
//------------------------------------------------------------------------------------------
void threadFunc(void*);
void initfmod();
void writeps();
void exportPostscript(unsigned char*);
void display2();
void timerFunc(int);
