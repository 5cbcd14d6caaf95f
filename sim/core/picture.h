// RGB pictures of the simulated screens: written and read as PNG, compared
// with a baseline, and a diff image where they differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace robosim {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // width * height * 3, rows top first

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    uint8_t *at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool operator==(const Picture &) const = default;
};

// Each pixel becomes a scale x scale block. Throws std::runtime_error.
void write_png(const std::string &path, const Picture &pic, int scale = 1);
// The bytes write_png writes, for a writer that keeps them (the same
// picture again costs no second encoding), and writing them.
std::vector<uint8_t> png_file(const Picture &pic, int scale = 1);
void write_png(const std::string &path, const std::vector<uint8_t> &png);
Picture read_png(const std::string &path);
// The PNG file's bytes, made in memory; safe on any thread. Empty on failure.
std::vector<uint8_t> encode_png(const Picture &pic);
Picture scaled(const Picture &pic, int scale);

// Pixels that differ; the diff shows them in red over a dimmed picture a.
size_t count_differences(const Picture &a, const Picture &b);
Picture diff_picture(const Picture &a, const Picture &b);

} // namespace robosim
