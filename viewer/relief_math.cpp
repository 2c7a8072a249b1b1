/*
 * Computes the relief's numbers: eased angles, smoothed depths, colours and key choices. Apart
 * from the depths that reliefElements() updates in place, nothing is kept between calls, so
 * callers pass the previous angle or depth back in.
 */
#include "relief_math.h"

float easeAngle(float angle, int pointer)
{
    // With the pointer held at 100, an angle of 0 goes to 10, 19, then 27.1.
    return angle + (static_cast<float>(pointer) - angle) / 10.0f;
}

float pixelBrightness(unsigned char r, unsigned char g, unsigned char b)
{
    // The bytes add up as int, so 255 three times gives 765 without wrapping.
    return static_cast<float>((r + g + b) / 3.0);
}

float smoothDepth(float depth, float brightness) { return depth + (brightness - depth) / 5.0f; }

float colourChannel(unsigned char c) { return static_cast<float>(c / 255.0); }

int renderModeForKey(int key, int special)
{
    if (special != 0 || key < '1' || key > '7') return -1;
    // 49 is the code of '1', so '3' gives 2.
    return key - 49;
}

bool isSettingsKey(int key, int special) { return special == 0 && key == 'c'; }

void reliefElements(const unsigned char* image, float* depth, int w, int h, float* xyz, float* rgb)
{
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const int k = i * w + j;
            const unsigned char* p = image + 3 * k;
            depth[k] = smoothDepth(depth[k], pixelBrightness(p[0], p[1], p[2]));
            xyz[3 * k + 0] = static_cast<float>(j - w / 2);
            xyz[3 * k + 1] = static_cast<float>(i - h / 2);
            xyz[3 * k + 2] = 50.0f - depth[k];
            rgb[3 * k + 0] = colourChannel(p[0]);
            rgb[3 * k + 1] = colourChannel(p[1]);
            rgb[3 * k + 2] = colourChannel(p[2]);
        }
    }
}
