/*
 * Sorts walls into a uniform grid of cells, so that the walls near a point can be found without
 * going through the whole list. The constructor takes the bounding box of the walls, picks a cell
 * size and fills two arrays: walls_ holds wall numbers grouped by cell, and start_ tells where
 * each cell's group begins. cells_of() names the cells a wall touches and serves both the counting
 * and the filling pass.
 */
#include "sim/world/wall_grid.h"

#include <algorithm>
#include <cmath>

namespace robosim {

namespace {

constexpr int kMostCellsAcross = 256;
constexpr double kWallsPerCell = 6; // about, where the walls are spread evenly

} // namespace

template <class Fn> void WallGrid::cells_of(const Wall &w, Fn fn) const
{
    // Cell numbers are clamped to the grid, so a wall on the far edge, or pushed past it by the
    // margin, lands in the last row or column.
    auto clip = [](double v, int last) { return int(std::clamp(std::floor(v), 0.0, double(last))); };
    const int j0 = clip(row_of(std::min(w.ay, w.by) - margin_), rows_ - 1);
    const int j1 = clip(row_of(std::max(w.ay, w.by) + margin_), rows_ - 1);
    for (int j = j0; j <= j1; j++) {
        // The part of the wall within the row's strip, widened by the margin.
        double s0 = 0, s1 = 1;
        // s0 and s1 are fractions along the wall. A horizontal wall keeps 0 to 1, which also
        // avoids dividing by zero.
        if (w.by != w.ay) {
            const double low = y0_ + j * cell_ - margin_, high = y0_ + (j + 1) * cell_ + margin_;
            s0 = (low - w.ay) / (w.by - w.ay), s1 = (high - w.ay) / (w.by - w.ay);
            if (s0 > s1) std::swap(s0, s1);
            s0 = std::max(s0, 0.0), s1 = std::min(s1, 1.0);
            if (s0 > s1) continue;
        }
        const double xa = w.ax + s0 * (w.bx - w.ax), xb = w.ax + s1 * (w.bx - w.ax);
        const int i0 = clip(column_of(std::min(xa, xb) - margin_), columns_ - 1);
        const int i1 = clip(column_of(std::max(xa, xb) + margin_), columns_ - 1);
        for (int i = i0; i <= i1; i++) fn(i, j);
    }
}

WallGrid::WallGrid(const std::vector<Wall> &walls)
{
    if (walls.empty()) return;
    double x1 = walls[0].ax, y1 = walls[0].ay;
    x0_ = x1, y0_ = y1;
    for (const Wall &w : walls) {
        x0_ = std::min({x0_, w.ax, w.bx}), x1 = std::max({x1, w.ax, w.bx});
        y0_ = std::min({y0_, w.ay, w.by}), y1 = std::max({y1, w.ay, w.by});
    }
    const double width = x1 - x0_, depth = y1 - y0_, longer = std::max(width, depth);
    // Sized by area: 90 walls over 10 by 6 give sqrt(60 * 6 / 90) = 2, so 6 columns and 4 rows.
    // The next line limits the count along the longer side, and also gives a usable size when the
    // walls lie on one straight axis line and the area is zero.
    cell_ = std::sqrt(width * depth * kWallsPerCell / double(walls.size()));
    cell_ = std::max(cell_, longer / kMostCellsAcross);
    if (!(cell_ > 0)) cell_ = longer > 0 ? longer : 1;
    // Far more than rounding moves a point, far less than a cell.
    margin_ = cell_ * 1e-3;
    columns_ = std::min(kMostCellsAcross, int(width / cell_) + 1);
    rows_ = std::min(kMostCellsAcross, int(depth / cell_) + 1);

    const size_t cells = size_t(columns_) * size_t(rows_);
    start_.assign(cells + 1, 0);
    // Counts go one place up, so the running sum turns them into start positions: counts 2, 0, 1
    // become 0, 2, 2, 3. Cell c then owns start_[c] up to, but not including, start_[c + 1].
    for (const Wall &w : walls) cells_of(w, [&](int i, int j) { start_[at(i, j) + 1]++; });
    for (size_t c = 0; c < cells; c++) start_[c + 1] += start_[c];
    walls_.resize(start_[cells]);
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    // This pass must visit the same cells as the counting pass, or groups would run into each
    // other. Within a cell the wall numbers ascend.
    for (size_t n = 0; n < walls.size(); n++) cells_of(walls[n], [&](int i, int j) { walls_[next[at(i, j)]++] = uint32_t(n); });
}

} // namespace robosim
