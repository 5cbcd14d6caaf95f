#include "sim/world/world_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sim/core/input_file.h"

namespace robosim {

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
constexpr double kWallHeight = 0.25;    // walls and floor edges without a height of their own
constexpr double kLargestFloor = 100;   // metres a side
constexpr size_t kMostItems = 1000;     // walls, and markers
// A robot's size (metres) and speed (m/s): within these, no step of 1 ms
// turns it by more than a radian, which keeps the collision test's work per
// step bounded.
constexpr double kSmallestRobot = 0.01, kLargestRobot = 2, kFastestRobot = 5;
constexpr size_t kLargestFile = 1 << 20;

// Text of the file as a message shows it (a key, or what the JSON reader
// quotes): a key the file makes up may hold control or direction
// characters, or be very long, so it is shown as printable ASCII and cut.
std::string shown(std::string_view key, size_t most = 40)
{
    std::string out;
    for (unsigned char c : key) {
        if (out.size() >= most) return out + "...";
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] void refuse(const std::string &key, const std::string &what)
{
    throw std::runtime_error(key + ": " + what);
}

// One JSON object of the file, with the keys it may have.
class Object {
public:
    Object(const json &j, std::string path, std::initializer_list<const char *> keys) : j_(j), path_(std::move(path))
    {
        if (!j.is_object()) refuse(path_, "must be an object");
        for (const auto &[k, v] : j.items()) {
            bool known = false;
            for (const char *allowed : keys) known = known || k == allowed;
            if (!known) refuse(name(shown(k)), "unknown key");
        }
    }

    std::string name(const std::string &key) const { return path_.empty() ? key : path_ + "." + key; }
    bool has(const char *key) const { return j_.contains(key); }
    const json &at(const char *key) const { return j_.at(key); }

    // A finite number within [lo, hi] (lo itself excluded when open_lo).
    double number(const char *key, double fallback, double lo, double hi, bool open_lo = false) const
    {
        if (!has(key)) return fallback;
        return number_of(at(key), name(key), lo, hi, open_lo);
    }

    Rgb color(const char *key, Rgb fallback) const { return has(key) ? color_of(at(key), name(key)) : fallback; }

    static double number_of(const json &v, const std::string &key, double lo, double hi, bool open_lo = false)
    {
        if (!v.is_number()) refuse(key, "must be a number");
        const double d = v.get<double>();
        if (!std::isfinite(d) || d < lo || (open_lo && d == lo) || d > hi) {
            std::ostringstream range;
            range << "must be " << (open_lo ? "above " : "at least ") << lo << " and at most " << hi;
            refuse(key, range.str());
        }
        return d;
    }

    static Rgb color_of(const json &v, const std::string &key)
    {
        auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            bool ok = s.size() == 7 && s[0] == '#';
            for (size_t i = 1; ok && i < 7; i++) ok = hex(s[i]) >= 0;
            if (ok) {
                auto byte = [&](size_t i) { return uint8_t(hex(s[i]) * 16 + hex(s[i + 1])); };
                return Rgb{byte(1), byte(3), byte(5)};
            }
        }
        refuse(key, "must be a colour \"#rrggbb\"");
    }

    // [x, y] within the floor.
    static void point_of(const json &v, const std::string &key, double width, double depth, double &x, double &y)
    {
        if (!v.is_array() || v.size() != 2) refuse(key, "must be [x, y]");
        x = number_of(v[0], key + "[0]", 0, width);
        y = number_of(v[1], key + "[1]", 0, depth);
    }

private:
    const json &j_;
    std::string path_;
};

// "vary": [dx, dy], how far a sweep may move the item along x and y
// (tools/sweep reads it; a run takes the item where it is).
void check_vary(const Object &o, const std::string &key, double width, double depth)
{
    if (!o.has("vary")) return;
    const json &v = o.at("vary");
    if (!v.is_array() || v.size() != 2) refuse(key + ".vary", "must be [dx, dy]");
    Object::number_of(v[0], key + ".vary[0]", 0, width);
    Object::number_of(v[1], key + ".vary[1]", 0, depth);
}

const json &list(const Object &o, const char *key)
{
    const json &v = o.at(key);
    if (!v.is_array()) refuse(key, "must be a list");
    if (v.size() > kMostItems) refuse(key, "has more than " + std::to_string(kMostItems) + " entries");
    return v;
}

} // namespace

WorldSetup parse_world(const std::string &text)
{
    json doc;
    // A key given twice would be read as its last value; the file is refused instead.
    std::vector<std::set<std::string>> keys;
    const json::parser_callback_t once = [&keys](int, json::parse_event_t event, json &parsed) {
        if (event == json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            keys.pop_back();
        } else if (event == json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second) {
            refuse(shown(parsed.get<std::string>()), "given twice");
        }
        return true;
    };
    try {
        doc = json::parse(text, once);
    } catch (const json::exception &e) { // a syntax error, or a number beyond double's range
        throw std::runtime_error("not JSON: " + shown(e.what(), 300));
    }
    WorldSetup w;
    const Object top(doc, "", {"floor", "sky", "start", "robot", "camera", "walls", "markers", "dark"});

    if (!top.has("floor")) refuse("floor", "missing; it needs at least \"size\": [x, y]");
    const Object floor(top.at("floor"), "floor", {"size", "color", "edge_color", "edge_height"});
    if (!floor.has("size")) refuse("floor.size", "missing");
    const json &size = floor.at("size");
    if (!size.is_array() || size.size() != 2) refuse("floor.size", "must be [x, y]");
    w.width = Object::number_of(size[0], "floor.size[0]", 0, kLargestFloor, true);
    w.depth = Object::number_of(size[1], "floor.size[1]", 0, kLargestFloor, true);
    w.floor_color = floor.color("color", w.floor_color);
    const Rgb edge_color = floor.color("edge_color", Rgb{0xa0, 0xa0, 0xa0});
    const double edge_height = floor.number("edge_height", kWallHeight, 0, 10, true);
    const double corners[5][2] = {{0, 0}, {w.width, 0}, {w.width, w.depth}, {0, w.depth}, {0, 0}};
    for (int i = 0; i < 4; i++)
        w.walls.push_back({corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], edge_height, edge_color, true});

    w.sky = top.color("sky", w.sky);
    if (top.has("dark")) {
        if (!top.at("dark").is_boolean()) refuse("dark", "must be true or false");
        w.dark = top.at("dark").get<bool>();
    }

    if (top.has("robot")) {
        const Object r(top.at("robot"), "robot", {"track_width", "length", "max_speed", "full_speed_value", "lag"});
        w.robot.track_width = r.number("track_width", w.robot.track_width, kSmallestRobot, kLargestRobot);
        w.robot.length = r.number("length", w.robot.length, kSmallestRobot, kLargestRobot);
        w.robot.max_speed = r.number("max_speed", w.robot.max_speed, 0, kFastestRobot);
        w.robot.full_speed_value = r.number("full_speed_value", w.robot.full_speed_value, 0, 2147483647.0, true);
        w.robot.lag = r.number("lag", w.robot.lag, 0, 10);
    }
    if (top.has("camera")) {
        const Object c(top.at("camera"), "camera", {"fov", "height"});
        w.camera.fov = c.number("fov", 60, 0, 170, true) * kPi / 180;
        w.camera.height = c.number("height", w.camera.height, 0, 10);
    }

    w.start_x = w.width / 2, w.start_y = w.depth / 2;
    if (top.has("start")) {
        const Object s(top.at("start"), "start", {"x", "y", "heading"});
        w.start_x = s.number("x", w.start_x, 0, w.width);
        w.start_y = s.number("y", w.start_y, 0, w.depth);
        w.start_heading = s.number("heading", 0, -360, 360) * kPi / 180;
    }

    if (top.has("walls")) {
        const json &walls = list(top, "walls");
        for (size_t i = 0; i < walls.size(); i++) {
            const std::string key = "walls[" + std::to_string(i) + "]";
            const Object o(walls[i], key, {"from", "to", "color", "height", "vary"});
            if (!o.has("from") || !o.has("to")) refuse(key, "needs \"from\" and \"to\"");
            Wall wall{};
            Object::point_of(o.at("from"), key + ".from", w.width, w.depth, wall.ax, wall.ay);
            Object::point_of(o.at("to"), key + ".to", w.width, w.depth, wall.bx, wall.by);
            if (wall.ax == wall.bx && wall.ay == wall.by) refuse(key + ".to", "is the same point as from");
            wall.color = o.color("color", Rgb{0x80, 0x80, 0x80});
            wall.height = o.number("height", kWallHeight, 0, 10, true);
            check_vary(o, key, w.width, w.depth);
            w.walls.push_back(wall);
        }
    }
    if (top.has("markers")) {
        const json &markers = list(top, "markers");
        for (size_t i = 0; i < markers.size(); i++) {
            const std::string key = "markers[" + std::to_string(i) + "]";
            const Object o(markers[i], key, {"at", "radius", "height", "color", "vary"});
            if (!o.has("at")) refuse(key, "needs \"at\"");
            Marker m{};
            Object::point_of(o.at("at"), key + ".at", w.width, w.depth, m.x, m.y);
            m.radius = o.number("radius", 0.05, 0, 10, true);
            m.height = o.number("height", 0.30, 0, 10, true);
            m.color = o.color("color", Rgb{0xd0, 0x20, 0x20});
            check_vary(o, key, w.width, w.depth);
            w.markers.push_back(m);
        }
    }
    return w;
}

WorldSetup load_world(const std::string &path)
{
    std::string text;
    if (std::string err = read_input_file(path, kLargestFile, "the world file", text); !err.empty()) throw std::runtime_error(err);
    try {
        return parse_world(text);
    } catch (const std::exception &e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

} // namespace robosim
