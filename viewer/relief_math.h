// Relief arithmetic: the viewer's per-frame numbers without GL, so tests reach them
// directly. Depths are smoothed brightness on the scale 0 to 255; angles are degrees.
// Everything is single precision except where a step is stated in double.
#pragma once

//------------------------------------------------------------------------------------------
// Easing and depth smoothing
//------------------------------------------------------------------------------------------
// angle + (pointer - angle) / 10, the pointer converted to float first.
float easeAngle(float angle, int pointer);
// (r + g + b) / 3.0 in double, then converted to float: (1, 0, 0) gives 0.33333334.
float pixelBrightness(unsigned char r, unsigned char g, unsigned char b);
// depth + (brightness - depth) / 5.
float smoothDepth(float depth, float brightness);
// c / 255.0 in double, then converted to float.
float colourChannel(unsigned char c);

//------------------------------------------------------------------------------------------
// Keys
//------------------------------------------------------------------------------------------
// Render mode 0..6 for the character keys "1".."7" (special 0); -1 for every other key.
int renderModeForKey(int key, int special);
// True for "c" (99) with special 0: the camera settings dialog.
bool isSettingsKey(int key, int special);

//------------------------------------------------------------------------------------------
// One frame's elements
//------------------------------------------------------------------------------------------
// Positions and colours of the relief's elements, one per camera pixel, row-major.
// Position (j - w/2, i - h/2, 50 - depth) with integer halves; colour channel / 255.
// Smooths every depth by one step toward its pixel's brightness on the way. xyz and rgb
// hold 3 floats per pixel.
void reliefElements(const unsigned char* image, float* depth, int w, int h, float* xyz, float* rgb);
