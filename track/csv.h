// CSV: a header row, then one row per glob seen or occluded in a frame. Coordinates are
// output coordinates (see plane_map.h), velocities output units per second, times seconds
// on the monotonic clock; a number that is not finite is an empty field. split_from is the
// id a glob split from (on its first frame, else empty); merged lists the ids occluded
// inside it, separated by spaces. With quadrilaterals, eight more columns hold the
// corners. Last come the filled area and, for an occluded track, the id whose glob it is
// inside (else empty). Edge points are in the JSON lines only.
//
//   frame,capture_time,write_time,id,x0,y0,x1,y1,x,y,pixels,vx,vy,split_from,merged,area,inside
#pragma once

#include <string>

#include "output_frame.h"

std::string csvHeader(bool quads);             // the header row, ending in a newline
std::string csvRows(const OutputFrame& frame); // the frame's rows, each ending in a newline
