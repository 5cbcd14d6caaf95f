// The world seen from above (+y up): the floor, walls and markers in their
// colours, the path driven in yellow and the footprint at the pose in
// white, its front edge marked in black. --world-png writes it at the end
// of a run; the live page draws it too.
#pragma once

#include <vector>

#include "sim/core/picture.h"
#include "sim/world/world_motion.h"

namespace robosim {

// The map at `scale` pixels per metre: a picture of the floor's size.
Picture draw_map(const WorldSetup &world, const std::vector<Vec> &path, const Pose &pose, double scale);
// The scale at which the floor's longer side is `longest` pixels.
double map_scale(const WorldSetup &world, int longest);

} // namespace robosim
