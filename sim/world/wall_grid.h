// The walls by the square cells of a grid over their extent, for the
// camera: a view walks the cells outward from its own, so it meets near
// walls first and can stop where they hide everything beyond.
//
// A wall is listed in every cell its segment passes within a small margin
// of (not every cell of its bounding box), so a point of a wall always lies
// in a cell that lists it, even at a cell's border after rounding.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/world/world_file.h"

namespace robosim {

class WallGrid {
public:
    explicit WallGrid(const std::vector<Wall> &walls);

    bool empty() const { return columns_ == 0; }
    int columns() const { return columns_; } // cells along x
    int rows() const { return rows_; }       // cells along y
    double cell() const { return cell_; }    // side, metres
    double x0() const { return x0_; }        // the corner of cell (0, 0) with the least x and y
    double y0() const { return y0_; }

    // The cell's indices that x (or y) falls in, unclipped: below 0 or past
    // the last for a point outside the grid.
    double column_of(double x) const { return (x - x0_) / cell_; }
    double row_of(double y) const { return (y - y0_) / cell_; }

    // The walls of cell (i, j), by their index in the world.
    const uint32_t *begin(int i, int j) const { return walls_.data() + start_[at(i, j)]; }
    const uint32_t *end(int i, int j) const { return walls_.data() + start_[at(i, j) + 1]; }

private:
    size_t at(int i, int j) const { return size_t(j) * size_t(columns_) + size_t(i); }
    // Calls fn(i, j) for each cell the wall passes within margin_ of.
    template <class Fn> void cells_of(const Wall &w, Fn fn) const;

    double x0_ = 0, y0_ = 0, cell_ = 1, margin_ = 0;
    int columns_ = 0, rows_ = 0;
    std::vector<uint32_t> start_; // by cell, row after row, into walls_
    std::vector<uint32_t> walls_;
};

} // namespace robosim
