// What start() gives the engine's settings and counts: one table of them, for the core's
// test of start() and for the engine's, which starts the camera too.
#pragma once

#include <vector>

#include "vistel.h"

struct StartValue {
    const char* field;
    double value; // the field now
    double start; // what start() gives it
};

inline std::vector<StartValue> startValues(Vistel& v)
{
    return {
        {"doGlobs", double(v.doGlobs), 1},
        {"minDensityPx", double(v.minDensityPx), 100},
        {"maxDensityPx", double(v.maxDensityPx), 0},
        {"sensitivityThreshold", v.sensitivityThreshold, 10},
        {"adaptRate", v.adaptRate, 0},
        {"trackRed", double(v.trackRed), 0},
        {"trackGreen", double(v.trackGreen), 0},
        {"trackBlue", double(v.trackBlue), 0},
        {"trackInverted", double(v.trackInverted), 0},
        {"globCount()", double(v.globCount()), 0},
        {"globPixelsCount()", double(v.globPixelsCount()), 0},
        {"globMemberCount", double(v.globMemberCount), 0},
        {"edgePointTotal", double(v.edgePointTotal), 0},
        {"hijackPending", double(v.hijackPending), 0},
    };
}
