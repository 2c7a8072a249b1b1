// JSON lines: one JSON object per frame, on one line. Coordinates are output coordinates
// (see plane_map.h); velocities are in output units per second; times in seconds on the
// monotonic clock. A number that is not finite is written as null.
//
//   {"frame":1,"capture_time":812.402311,"write_time":812.402507,"globs":[
//    {"id":1,"box":[x0,y0,x1,y1],"center":[x,y],"pixels":96,"area":317,"velocity":[vx,vy],
//     "raw_center":[x,y],                            (with smoothing: before it)
//     "quad":[[x1,y1],[x2,y2],[x3,y3],[x4,y4]],      (with quadrilaterals)
//     "edges":[[x,y],...],                           (with edge points)
//     "split_from":3,                                (first frame of a glob that split off)
//     "occluded":true,"inside":2,                    (occluded inside the glob of id 2)
//     "merged":[4,7]}]}                              (ids occluded inside this glob)
//
// pixels: an engine glob's outline records, else the area; area: the filled area. The
// globs seen in the frame and the occluded ones are written (an occluded one at its
// predicted centre, with the box of the glob it is inside, pixels and area 0); missing
// ones are left out.
#pragma once

#include <string>

#include "output_frame.h"

std::string jsonFrame(const OutputFrame& frame); // one line, ending in a newline
