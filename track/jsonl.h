// JSON lines: one JSON object per frame, on one line. Coordinates are output coordinates
// (see plane_map.h); velocities are in output units per second; times in seconds on the
// monotonic clock. A number that is not finite is written as null.
//
//   {"frame":1,"capture_time":812.402311,"write_time":812.402507,"globs":[
//    {"id":1,"box":[x0,y0,x1,y1],"center":[x,y],"pixels":96,"velocity":[vx,vy],
//     "quad":[[x1,y1],[x2,y2],[x3,y3],[x4,y4]],      (with quadrilaterals)
//     "edges":[[x,y],...],                           (with edge points)
//     "split_from":3,                                (first frame of a glob that split off)
//     "merged":[4,7]}]}                              (ids that merged into this glob)
//
// Only the globs seen in the frame are written; missing ones are left out.
#pragma once

#include <string>

#include "output_frame.h"

std::string jsonFrame(const OutputFrame& frame); // one line, ending in a newline
