// Sketch host: the program entry, one GLUT window, a paced frame loop and the hooks a
// sketch defines. A sketch is one .cpp file that defines the hooks it needs and links with
// the `sketchhost` library (Vistel::sketchhost when installed), which provides main() and
// an empty default for every hook the sketch leaves out.
//
// Coordinates: during loop() the sketch point (x, y, 0) falls on window pixel (x, y),
// counted from the top-left corner with y growing downward; positive z comes toward the
// viewer. Everything runs on one thread: hooks, frames and input never overlap.
//
// GL state: the host sets it once at start, and in every frame it only clears colour and
// depth and pushes the pixel-aligned view on the model-view matrix around loop(). So in
// loop(): the depth test on (GL_LESS, cleared to 1); blending on with
// glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR); GL_LINE_SMOOTH on, line width 1;
// dithering off; clear colour black; a 90 degree perspective (near 0.0001, far 10000) over
// the viewport (0, 0, width(), height()), which makes the plane z = 0 the window in pixels.
// Whatever else a sketch changes stays changed in the next frames; only the model-view
// matrix comes back. To draw plain 2D over a picture (boxes, marks, text in their own
// colours) use support's picture.h: beginOverlay() and endOverlay().
//
// Ending: Escape ends the process at once (a recording still running is completed first);
// closing the window through the window manager ends the main loop, then stop() runs.
// Either way the process flushes standard I/O and leaves with status 0 without running
// static destructors or atexit handlers, since a sketch's capture threads may still be
// running. Ctrl-F and F11 toggle full screen and still reach _keyDown. Before the first
// reshape width() and height() are 0.
//
// Saving: F12 writes a PNG of the window, Shift-F12 starts and stops recording it to WebM
// (at the --fps cap's rate, else 30 frames per second), Ctrl-P writes the next frame as PDF
// (or SVG); these keys, too, still reach _keyDown. Each saved file prints "saved <path>" on
// standard output, each failed save one line on standard error. SIGINT or SIGTERM during a
// recording completes its file, then ends the program by the signal.
//
// Command line: main() answers --help and --version, takes --fps N and --show-fps and GLUT's
// own options, and the options the sketch declares in declareOptions(); any other option
// ends the program with one line and status 2, and a missing X display with status 1,
// before the window opens. With no arguments nothing of this changes the program.
#pragma once

//------------------------------------------------------------------------------------------
// Hooks the sketch defines. All eight are optional: the host has an empty one for each that
// the sketch leaves out. Input hooks may come before setup() has run; in each, mouseX() and
// mouseY() already hold the pointer position that came with the event.
//------------------------------------------------------------------------------------------
void setup(); // once, as the whole of the first frame (nothing is cleared, drawn or shown)
void loop();  // every later frame, between clear and swap, in the pixel-aligned view
// Every key press, after the host's own keys (Ctrl-F, F11, F12, Shift-F12 and Ctrl-P still
// come here; Escape ends the program): a character key as (its code 0..255, 0), a special
// key as (its GLUT code such as GLUT_KEY_F1 or GLUT_KEY_LEFT, 1).
void _keyDown(int key, int special);
void _keyUp(int key, int special); // release of a character key: (0..255, 0); special keys'
                                   // releases are not reported
void _mouseDown();                 // any mouse button pressed (which one is not passed)
void _mouseUp();                   // any mouse button released
void stop();                       // once, when the window is closed (not on Escape or a signal)
void declareOptions();             // before the command line is read: call addOption here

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
// Command line of the sketch's own
//------------------------------------------------------------------------------------------
// Only in declareOptions(): one line that --help shows under the usage line.
void describeProgram(const char* text);
// Only in declareOptions(): an option such as "--count". valueName ("N") makes it take a
// value ("--count 3" or "--count=3"); nullptr makes it a flag. help is its --help line.
void addOption(const char* name, const char* valueName, const char* help);
// The value given for a declared option: "" for a flag that was given, nullptr when the
// option was not given (the last one counts when given twice).
const char* option(const char* name);
int argumentCount();             // words of the command line that are not options
const char* argument(int index); // the index-th of them from 0; nullptr out of range
const char* programName();       // argv[0] without its folders; saved files start with it

//------------------------------------------------------------------------------------------
// Empty hooks kept for sketches that expect them; nothing calls or registers them
//------------------------------------------------------------------------------------------
void threadFunc(void*);
void initfmod();
void writeps();
void exportPostscript(unsigned char*);
void display2();
void timerFunc(int);
