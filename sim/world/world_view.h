// What the camera sees of the world: one ray per column from the camera (at
// the robot's centre, at its height, looking along the heading), met by
// walls and markers at their perpendicular distance (so straight walls stay
// straight); each reaches from the floor to its height, nearer ones in
// front. Below them the floor, above them the sky. Surfaces darken with
// distance and with the angle at which the ray meets them. A dark world is
// black except what the infrared light shows while it is on: grey, the
// brighter the nearer.
#pragma once

#include "sim/core/picture.h"
#include "sim/world/world_motion.h"

namespace robosim {

// Renders the view from pose into pic (of any size; the camera's is 160 x 120).
void render_view(const WorldSetup &world, const Pose &pose, bool light_on, Picture &pic);
// The camera's 160 x 120 YUV 4:2:2 frame of that view: byte for byte what
// rgb_to_yuv422 makes of render_view's picture, without the picture.
void render_frame(const WorldSetup &world, const Pose &pose, bool light_on, uint8_t *frame);

} // namespace robosim
