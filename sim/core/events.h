// The catalogue of the run's events: every kind the trace carries and the
// fields of each, named once here. A producer writes through it
//   sim.trace().event<events::Motor>().set(events::Motor::left, 5);
// so a line can carry only its kind's fields, each of its type. A consumer
// declares a Listener (the kinds it listens for and the fields it reads of
// each) and reads through it, so a field a line lacks, or one it did not
// declare, stops the run with the reason instead of reading as 0. The
// declarations are public: a test runs representative runs and checks that
// each listened-for kind is produced, with the fields read.
//
// Every line also has "t" (virtual seconds) and "kind"; the trace file adds
// "count" and "t_last" to a run of identical lines.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace robosim::events {

// A field's value as the line holds it.
enum class Type : uint8_t {
    Int,    // an integer
    Real,   // a number in its own fixed format (metres, degrees, seconds)
    Hex,    // "0x0000ABCD", for addresses and masks
    Text,   // a string
    Flag,   // true or false
    Texts,  // an array of strings
    Object, // an object (a service call's arguments)
};

struct Field {
    std::string_view name;
    Type type;
    bool always; // in every line of its kind, else in some
};

// A field of kind K: writing and reading it checks both kind and type.
template <class K, Type T> struct F {
    std::string_view name;
    bool always = true;
    constexpr operator Field() const { return {name, T, always}; }
};
inline constexpr bool kSometimes = false;

// ---- The kinds ----------------------------------------------------------------

// The run: the image loaded, its end, warnings and the image's misuse of the API.
struct Load {
    static constexpr std::string_view name = "load";
    static constexpr F<Load, Type::Text> image{"image"};
    static constexpr F<Load, Type::Hex> entry{"entry"}, end{"end"};
    static constexpr Field fields[] = {image, entry, end};
};
struct End {
    static constexpr std::string_view name = "end";
    static constexpr F<End, Type::Text> outcome{"outcome"};
    static constexpr F<End, Type::Int> status{"status"};
    static constexpr F<End, Type::Text> message{"message"};
    static constexpr Field fields[] = {outcome, status, message};
};
struct Warning {
    static constexpr std::string_view name = "warning";
    static constexpr F<Warning, Type::Text> source{"source"}, message{"message"};
    static constexpr Field fields[] = {source, message};
};
struct Misuse {
    static constexpr std::string_view name = "misuse";
    static constexpr F<Misuse, Type::Text> what{"what"}, message{"message"};
    static constexpr F<Misuse, Type::Hex> pc{"pc"};
    static constexpr F<Misuse, Type::Text> symbol{"symbol"};
    static constexpr Field fields[] = {what, message, pc, symbol};
};
// Every service call; status and info only when there is something to say.
struct Service {
    static constexpr std::string_view name = "service";
    static constexpr F<Service, Type::Text> service{"service"}, trap{"trap"};
    static constexpr F<Service, Type::Int> number{"number"};
    static constexpr F<Service, Type::Object> args{"args"};
    static constexpr F<Service, Type::Int> result{"result"};
    static constexpr F<Service, Type::Text> status{"status", kSometimes};
    static constexpr F<Service, Type::Object> info{"info", kSometimes};
    static constexpr Field fields[] = {service, trap, number, args, result, status, info};
};
// Past --trace-limit: the file's last line (the file writes it itself).
struct TraceStopped {
    static constexpr std::string_view name = "trace_stopped";
    static constexpr F<TraceStopped, Type::Int> limit{"limit"};
    static constexpr F<TraceStopped, Type::Text> message{"message"};
    static constexpr Field fields[] = {limit, message};
};

// Keys, motors and the light.
struct Keys {
    static constexpr std::string_view name = "keys";
    static constexpr F<Keys, Type::Hex> mask{"mask"};
    static constexpr Field fields[] = {mask};
};
struct Motor {
    static constexpr std::string_view name = "motor";
    static constexpr F<Motor, Type::Int> left{"left"}, right{"right"};
    static constexpr Field fields[] = {left, right};
};
struct MotorOpen {
    static constexpr std::string_view name = "motor_open";
    static constexpr std::span<const Field> fields{};
};
struct MotorClose {
    static constexpr std::string_view name = "motor_close";
    static constexpr std::span<const Field> fields{};
};
struct MotorCtrl {
    static constexpr std::string_view name = "motor_ctrl";
    static constexpr F<MotorCtrl, Type::Hex> bits{"bits"};
    static constexpr F<MotorCtrl, Type::Flag> right_on{"right_on"}, right_forward{"right_forward"}, left_on{"left_on"},
        left_forward{"left_forward"};
    static constexpr Field fields[] = {bits, right_on, right_forward, left_on, left_forward};
};
struct Ir {
    static constexpr std::string_view name = "ir";
    static constexpr F<Ir, Type::Flag> on{"on"}, control{"control"};
    static constexpr Field fields[] = {on, control};
};

// The radio and the remote control. A lost frame has only its size.
struct Radio {
    static constexpr std::string_view name = "radio";
    static constexpr F<Radio, Type::Text> frame{"frame"}; // "sound", "rejected" or "lost"
    static constexpr F<Radio, Type::Int> bytes{"bytes"};
    static constexpr F<Radio, Type::Int> index{"index", kSometimes};
    static constexpr F<Radio, Type::Flag> ack_lost{"ack_lost", kSometimes};
    static constexpr Field fields[] = {frame, bytes, index, ack_lost};
};
struct Ack {
    static constexpr std::string_view name = "ack";
    static constexpr F<Ack, Type::Int> index{"index"};
    static constexpr Field fields[] = {index};
};
struct Remote { // a frame drawn
    static constexpr std::string_view name = "remote";
    static constexpr F<Remote, Type::Int> index{"index"}, bytes{"bytes"};
    static constexpr F<Remote, Type::Text> commands{"commands"};
    static constexpr F<Remote, Type::Texts> texts{"texts"};
    static constexpr Field fields[] = {index, bytes, commands, texts};
};
struct RemoteFile { // a packed-bitmap file taken
    static constexpr std::string_view name = "remote_file";
    static constexpr F<RemoteFile, Type::Int> bytes{"bytes"}, images{"images"};
    static constexpr Field fields[] = {bytes, images};
};
// A picture written to --remote-png's folder: an output, not the run's
// behaviour (a replay does not compare it).
struct RemotePicture {
    static constexpr std::string_view name = "remote_picture";
    static constexpr F<RemotePicture, Type::Text> file{"file"};
    static constexpr Field fields[] = {file};
};

// The card, the per-frame routine and the camera.
struct CardWrite {
    static constexpr std::string_view name = "card_write";
    static constexpr F<CardWrite, Type::Text> file{"file"}; // the guest's path
    static constexpr F<CardWrite, Type::Int> offset{"offset"}, bytes{"bytes"};
    static constexpr Field fields[] = {file, offset, bytes};
};
struct Video { // a per-frame routine attached
    static constexpr std::string_view name = "video";
    static constexpr F<Video, Type::Text> routine{"routine"};
    static constexpr F<Video, Type::Hex> address{"address"};
    static constexpr Field fields[] = {routine, address};
};
struct VideoFrame {
    static constexpr std::string_view name = "video_frame";
    static constexpr F<VideoFrame, Type::Int> frame{"frame"}, instructions{"instructions"};
    static constexpr F<VideoFrame, Type::Int> cycles{"cycles", kSometimes}; // when cycles are counted
    static constexpr Field fields[] = {frame, instructions, cycles};
};
struct Camera { // a frame written to --frames-out
    static constexpr std::string_view name = "camera";
    static constexpr F<Camera, Type::Int> frame{"frame"};
    static constexpr F<Camera, Type::Text> png{"png"};
    static constexpr Field fields[] = {frame, png};
};
struct Register {
    static constexpr std::string_view name = "register";
    static constexpr F<Register, Type::Hex> address{"address"}, value{"value"};
    static constexpr Field fields[] = {address, value};
};
struct DebugPrint {
    static constexpr std::string_view name = "debug_print";
    static constexpr F<DebugPrint, Type::Text> text{"text"};
    static constexpr F<DebugPrint, Type::Hex> pc{"pc"};
    static constexpr F<DebugPrint, Type::Text> where{"where"};
    static constexpr Field fields[] = {text, pc, where};
};

// Sound in and out.
struct AudioStart {
    static constexpr std::string_view name = "audio_start";
    static constexpr F<AudioStart, Type::Int> rate{"rate"}, channels{"channels"}, volume{"volume"};
    static constexpr F<AudioStart, Type::Hex> buffer{"buffer"};
    static constexpr Field fields[] = {rate, channels, volume, buffer};
};
struct AudioLevel { // at the end of the half it measured
    static constexpr std::string_view name = "audio_level";
    static constexpr F<AudioLevel, Type::Int> half{"half"}, peak{"peak"};
    static constexpr Field fields[] = {half, peak};
};
struct AudioUnderrun {
    static constexpr std::string_view name = "audio_underrun";
    static constexpr F<AudioUnderrun, Type::Int> half{"half"}, run{"run"};
    static constexpr Field fields[] = {half, run};
};
struct AudioStop {
    static constexpr std::string_view name = "audio_stop";
    static constexpr F<AudioStop, Type::Int> samples{"samples"}, halves{"halves"};
    static constexpr Field fields[] = {samples, halves};
};
struct MicLost {
    static constexpr std::string_view name = "mic_lost";
    static constexpr F<MicLost, Type::Int> blocks{"blocks"}, first{"first"}, ring_block{"ring_block"}, ms{"ms"};
    static constexpr Field fields[] = {blocks, first, ring_block, ms};
};

// The world: the robot's pose, and for a collision when and against what.
struct Pose {
    static constexpr std::string_view name = "pose";
    static constexpr F<Pose, Type::Text> cause{"cause"}; // start, motor, tick, collision
    static constexpr F<Pose, Type::Real> x{"x"}, y{"y"}, heading{"heading"};
    static constexpr F<Pose, Type::Real> at{"at", kSometimes};
    static constexpr F<Pose, Type::Text> obstacle{"obstacle", kSometimes};
    static constexpr F<Pose, Type::Flag> blocked{"blocked"};
    static constexpr Field fields[] = {cause, x, y, heading, at, obstacle, blocked};
};

struct Kind {
    std::string_view name;
    std::span<const Field> fields;
};
template <class K> constexpr Kind kind_of() { return {K::name, K::fields}; }

inline constexpr Kind kCatalogue[] = {
    kind_of<Load>(),          kind_of<End>(),           kind_of<Warning>(),    kind_of<Misuse>(),
    kind_of<Service>(),       kind_of<TraceStopped>(),  kind_of<Keys>(),       kind_of<Motor>(),
    kind_of<MotorOpen>(),     kind_of<MotorClose>(),    kind_of<MotorCtrl>(),  kind_of<Ir>(),
    kind_of<Radio>(),         kind_of<Ack>(),           kind_of<Remote>(),     kind_of<RemoteFile>(),
    kind_of<RemotePicture>(), kind_of<CardWrite>(),     kind_of<Video>(),      kind_of<VideoFrame>(),
    kind_of<Camera>(),        kind_of<Register>(),      kind_of<DebugPrint>(), kind_of<AudioStart>(),
    kind_of<AudioLevel>(),    kind_of<AudioUnderrun>(), kind_of<AudioStop>(),  kind_of<MicLost>(),
    kind_of<Pose>(),
};

// The catalogue's entry of a kind, or nullptr.
const Kind *find(std::string_view kind);

// ---- Consumers ------------------------------------------------------------------

// A kind a consumer listens for, and the fields of it that it reads.
struct Reads {
    std::string_view kind;
    std::vector<Field> fields;
};
template <class K, Type... Ts> Reads reads(F<K, Ts>... fields) { return {K::name, {Field(fields)...}}; }

class Event;

// A consumer's declaration, made once at namespace scope. Every listener
// that exists is in listeners(), which the catalogue's test goes through.
class Listener {
public:
    // All: it takes every kind (those in `reads` are the ones it reads fields of).
    enum Scope { Listed, All };
    Listener(std::string_view name, std::vector<Reads> reads, Scope scope = Listed);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    std::string_view name() const { return name_; }
    bool wants(std::string_view kind) const; // for Trace::subscribe
    bool takes_all() const { return scope_ == All; }
    const std::vector<Reads> &reads() const { return reads_; }
    // The line as this listener reads it (parsed when a field is read).
    Event read(std::string_view kind, const std::string &line) const;

private:
    friend class Event;
    const Reads *reads_of(std::string_view kind) const;
    std::string_view name_;
    std::vector<Reads> reads_;
    Scope scope_;
};

const std::vector<const Listener *> &listeners();

// One event as a consumer reads it. Reading a field the line lacks, or
// one the listener did not declare, is our own fault and ends the process
// with the reason: a renamed field must fail a test, not read as 0.
class Event {
public:
    Event(Event &&) noexcept;
    ~Event();
    std::string_view kind() const { return kind_; }
    template <class K> bool is() const { return kind_ == K::name; }

    template <class K> int64_t get(F<K, Type::Int> f) const { return integer(K::name, f); }
    template <class K> bool get(F<K, Type::Flag> f) const { return flag(K::name, f); }
    template <class K> std::string get(F<K, Type::Text> f) const { return text(K::name, f); }
    template <class K> std::vector<std::string> get(F<K, Type::Texts> f) const { return texts(K::name, f); }

private:
    friend class Listener;
    struct Parsed;
    Event(const Listener &by, std::string_view kind, const std::string &line);
    // The field's value, of the field's type; or the process ends.
    int64_t integer(std::string_view kind, const Field &f) const;
    bool flag(std::string_view kind, const Field &f) const;
    std::string text(std::string_view kind, const Field &f) const;
    std::vector<std::string> texts(std::string_view kind, const Field &f) const;
    const Parsed &value(std::string_view kind, const Field &f) const;
    const Listener &by_;
    std::string_view kind_;
    const std::string &line_;
    mutable std::unique_ptr<Parsed> parsed_; // the line as JSON, once a field is read
};

} // namespace robosim::events
