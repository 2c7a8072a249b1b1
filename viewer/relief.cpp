// Relief viewer: the live camera picture as a moving relief. Every camera pixel becomes an
// element in its colour, set in depth by its smoothed brightness; the pointer tilts the
// relief with easing; keys "1".."7" choose the drawing style, "c" the camera settings.
#include "sketch.h"
#include "relief_draw.h"
#include "relief_math.h"
#include "vistel.h"

//------------------------------------------------------------------------------------------
// State
//------------------------------------------------------------------------------------------
namespace {
int camw = 160; // engine image size
int camh = 120;
int rendermode = 0;    // 0..6
float rotx = 0.0f;     // degrees about y, eases toward the pointer's x
float roty = 0.0f;     // degrees about x, eases toward the pointer's y
float* zpos = nullptr; // camw x camh smoothed brightnesses, 0..255
Vistel* vistel = nullptr;
ReliefBatch batch; // arrays for drawing, allocated once in setup
} // namespace

//------------------------------------------------------------------------------------------
// Hooks
//------------------------------------------------------------------------------------------
void declareOptions()
{
    describeProgram("The live camera picture as a moving relief. Keys 1 to 7 choose the drawing "
                    "style, c the camera\nsettings; the pointer turns the relief (VISTEL_SOURCE "
                    "picks a camera, a video file or \"pattern\").");
}

void setup()
{
    // The depth array and the engine live until the process ends.
    zpos = new float[camw * camh]();
    batch.init(camw, camh);
    hideMouse();
    vistel = new Vistel;
    vistel->start(camw, camh);
    vistel->findGlobs(0);
    vistel->adaptivity(5.0f);
    vistel->update();
    vistel->adapt();
    toggleFullScreen();
}

void loop()
{
    rotx = easeAngle(rotx, mouseX());
    roty = easeAngle(roty, mouseY());
    vistel->update();
    const unsigned char* image = vistel->image();
    reliefTransform(width(), height(), rotx, roty);
    // Without a camera image there is nothing to draw.
    if (image) batch.draw(rendermode, image, zpos, width(), height());
}

void _keyDown(int key, int special)
{
    const int mode = renderModeForKey(key, special);
    if (mode >= 0) rendermode = mode;
    if (isSettingsKey(key, special) && vistel) vistel->settings();
}

void _keyUp(int, int) {}
void _mouseDown() {}
void _mouseUp() {}
void stop() {}
