#include "sim/front/scenario.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/core/input_file.h"
#include "sim/core/options.h"
#include "sim/core/trace.h"
#include "sim/devices/keys.h"

namespace robosim {

namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and "quoted strings" (\" and \\ inside), and
// drops a '#' comment outside quotes. Returns "" or what is wrong.
std::string tokenize(const std::string &line, std::vector<Token> &out, std::string &source)
{
    size_t i = 0;
    size_t end_of_step = line.size();
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        if (c == '#') {
            end_of_step = i;
            break;
        }
        Token t;
        if (c == '"') {
            t.quoted = true;
            i++;
            for (;;) {
                if (i >= line.size()) return "a quoted text is not closed";
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) i++;
                t.text += line[i++];
            }
            i++;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#' &&
                   line[i] != '"') {
                t.text += line[i++];
            }
        }
        out.push_back(t);
    }
    source = line.substr(0, end_of_step);
    while (!source.empty() && (source.back() == ' ' || source.back() == '\t' || source.back() == '\r')) source.pop_back();
    return "";
}

class Words {
public:
    explicit Words(const std::vector<Token> &t) : t_(t) {}
    bool done() const { return i_ >= t_.size(); }
    const Token *peek() const { return done() ? nullptr : &t_[i_]; }
    const Token *next() { return done() ? nullptr : &t_[i_++]; }
    bool take(const std::string &word)
    {
        if (done() || t_[i_].quoted || t_[i_].text != word) return false;
        i_++;
        return true;
    }

private:
    const std::vector<Token> &t_;
    size_t i_ = 0;
};

std::string shown(const Token *t)
{
    return t ? "\"" + t->text + "\"" : "the end of the line";
}

std::string parse_time(Words &w, uint64_t &ns, const std::string &what)
{
    const Token *t = w.next();
    if (!t) return what + " needs a time, such as 1.5s or 500ms";
    if (t->quoted || !parse_duration(t->text, ns)) return "bad time " + shown(t) + " (a time such as 1.5s or 500ms)";
    if (ns > Options::kLongestDuration) {
        return "time " + shown(t) + " is past the longest run there is (a year)";
    }
    return "";
}

std::string parse_mask(Words &w, uint32_t &mask)
{
    const Token *t = w.next();
    uint64_t m;
    if (!t || t->quoted || !parse_uint(t->text, m) || !Keys::valid_mask(m)) {
        return "bad key mask " + shown(t) + " (" + Keys::kMaskRange + ")";
    }
    mask = uint32_t(m);
    return "";
}

std::string parse_comparison(Words &w, Comparison &c)
{
    const Token *t = w.next();
    if (!t || t->quoted) return "motors wants two speeds, each a number or >N, <N, >=N, <=N, !=N; got " + shown(t);
    static const std::pair<const char *, Comparison::Op> ops[] = {
        {">=", Comparison::Ge}, {"<=", Comparison::Le}, {"!=", Comparison::Ne},
        {">", Comparison::Gt},  {"<", Comparison::Lt},  {"=", Comparison::Eq},
    };
    std::string number = t->text;
    c.op = Comparison::Eq;
    for (const auto &[prefix, op] : ops) {
        const std::string p = prefix;
        if (number.compare(0, p.size(), p) == 0) {
            c.op = op;
            number = number.substr(p.size());
            break;
        }
    }
    if (!parse_int(number, c.value)) {
        return "bad motor speed " + shown(t) + " (a number, or >N, <N, >=N, <=N, !=N)";
    }
    return "";
}

std::string parse_text(Words &w, std::string &text, const std::string &what)
{
    const Token *t = w.next();
    if (!t || !t->quoted) return what + " wants a \"quoted text\"; got " + shown(t);
    text = t->text;
    return "";
}

std::string parse_check(Words &w, ScenarioStep &s, const std::string &folder)
{
    const Token *t = w.next();
    const std::string kinds = "remote-text, log, motors, light, screen, camera, exit or warning";
    if (!t || t->quoted) return "expect what? " + kinds + "; got " + shown(t);
    const std::string &k = t->text;
    if (k == "remote-text") {
        s.check = ScenarioStep::RemoteText;
        return parse_text(w, s.text, "remote-text");
    }
    if (k == "log") {
        s.check = ScenarioStep::Log;
        return parse_text(w, s.text, "log");
    }
    if (k == "warning") {
        s.check = ScenarioStep::Warning;
        if (w.peek() && w.peek()->quoted) s.text = w.next()->text;
        return "";
    }
    if (k == "motors") {
        s.check = ScenarioStep::Motors;
        if (std::string err = parse_comparison(w, s.left); !err.empty()) return err;
        return parse_comparison(w, s.right);
    }
    if (k == "light") {
        s.check = ScenarioStep::Light;
        if (w.take("on")) s.on = true;
        else if (w.take("off")) s.on = false;
        else return "light wants on or off; got " + shown(w.peek());
        return "";
    }
    if (k == "screen" || k == "camera") {
        s.check = k == "screen" ? ScenarioStep::Screen : ScenarioStep::Camera;
        if (!w.take("matches")) return k + " wants \"matches FILE\"; got " + shown(w.peek());
        const Token *f = w.next();
        if (!f) return k + " matches wants a PNG file";
        s.file = f->text;
        std::filesystem::path p(s.file);
        s.path = (p.is_absolute() || folder.empty() ? p : std::filesystem::path(folder) / p).string();
        if (!std::filesystem::is_regular_file(s.path)) return "no picture " + s.path;
        return "";
    }
    if (k == "exit") {
        s.check = ScenarioStep::Exit;
        const Token *n = w.next();
        if (!n || n->quoted || !parse_int(n->text, s.status)) return "exit wants a status number; got " + shown(n);
        return "";
    }
    return "expect what? " + kinds + "; got " + shown(t);
}

std::string parse_step(Words &w, ScenarioStep &s, const std::string &folder)
{
    if (w.take("at")) {
        if (std::string err = parse_time(w, s.t_ns, "at"); !err.empty()) return err;
        Control::Input in;
        in.source = "scenario";
        const Token *kind = w.peek();
        if (!kind || kind->quoted || !Control::Input::kind_named(kind->text, in.kind)) {
            return "at TIME wants press, hold, release or drop-ack; got " + shown(kind);
        }
        w.next();
        if (in.kind == Control::Input::DropAck) {
            in.count = 1;
            if (const Token *n = w.peek(); n && !n->quoted) {
                uint64_t c;
                if (!parse_uint(n->text, c) || c == 0 || c > 1000000) return "bad count " + shown(n) + " (1 to 1000000)";
                in.count = uint32_t(c);
                w.next();
            }
        } else {
            if (std::string err = parse_mask(w, in.mask); !err.empty()) return err;
            // Without "for", 0: the keys' default length.
            if (in.kind == Control::Input::Press && w.take("for")) {
                if (std::string err = parse_time(w, in.length_ns, "for"); !err.empty()) return err;
                if (in.length_ns == 0) return "a press lasts longer than 0";
            }
        }
        s.input = in;
        return "";
    }
    if (w.take("expect")) {
        if (w.take("at")) {
            s.when = ScenarioStep::At;
        } else if (w.take("by")) {
            s.when = ScenarioStep::By;
        } else if (w.take("never")) {
            s.when = ScenarioStep::Never;
        } else {
            return "expect wants at TIME, by TIME or never; got " + shown(w.peek());
        }
        if (s.when != ScenarioStep::Never) {
            if (std::string err = parse_time(w, s.t_ns, "expect " + std::string(s.when == ScenarioStep::At ? "at" : "by"));
                !err.empty()) {
                return err;
            }
        }
        if (std::string err = parse_check(w, s, folder); !err.empty()) return err;
        if (s.when == ScenarioStep::Never && (s.check == ScenarioStep::Screen || s.check == ScenarioStep::Camera)) {
            return "expect never takes remote-text, log, motors, light, exit or warning";
        }
        return "";
    }
    return "a step starts with \"at\" or \"expect\"; got " + shown(w.peek());
}

} // namespace

bool Comparison::holds(int64_t v) const
{
    switch (op) {
    case Eq: return v == value;
    case Ne: return v != value;
    case Lt: return v < value;
    case Le: return v <= value;
    case Gt: return v > value;
    case Ge: return v >= value;
    }
    return false;
}

std::string Comparison::text() const
{
    static const char *prefix[] = {"", "!=", "<", "<=", ">", ">="};
    return prefix[op] + std::to_string(value);
}

uint64_t Scenario::end_ns() const
{
    uint64_t end = 0;
    for (const ScenarioStep &s : steps) {
        if (!s.input && s.when == ScenarioStep::Never) continue;
        end = std::max(end, s.t_ns);
    }
    return end;
}

std::string parse_scenario(const std::string &text, const std::string &folder, Scenario &out)
{
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        std::vector<Token> tokens;
        ScenarioStep s;
        s.line = n;
        std::string err = tokenize(line, tokens, s.source);
        if (err.empty() && tokens.empty()) continue;
        if (err.empty()) {
            Words w(tokens);
            err = parse_step(w, s, folder);
            if (err.empty() && !w.done()) err = "unexpected " + shown(w.peek()) + " after the step";
        }
        if (!err.empty()) return "line " + std::to_string(n) + ": " + err;
        out.steps.push_back(s);
    }
    if (out.steps.empty()) return "no steps";
    return "";
}

std::string load_scenario(const std::string &path, Scenario &out)
{
    std::string text;
    if (std::string err = read_input_file(path, kMiB, "the scenario", text); !err.empty()) return err;
    out.name = path;
    std::string err = parse_scenario(text, std::filesystem::path(path).parent_path().string(), out);
    return err.empty() ? "" : path + " " + err;
}

std::string scenario_of_inputs(const std::vector<Control::Input> &inputs, int status, uint64_t end_ns)
{
    std::string out = "# the inputs of a run, as given to it\n";
    for (const Control::Input &in : inputs) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%X", in.mask);
        out += "at " + seconds_text(in.time_ns) + "s " + Control::Input::kind_name(in.kind) + " ";
        out += in.kind == Control::Input::DropAck ? std::to_string(in.count) : mask;
        if (in.kind == Control::Input::Press && in.length_ns) out += " for " + seconds_text(in.length_ns) + "s";
        out += "\n";
    }
    if (status >= 0) out += "expect by " + seconds_text(end_ns) + "s exit " + std::to_string(status) + "\n";
    return out;
}

} // namespace robosim
