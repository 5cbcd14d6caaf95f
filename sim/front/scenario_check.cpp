#include "sim/front/scenario_check.h"

#include <algorithm>
#include <ostream>

#include "sim/core/options.h"
#include "sim/core/trace.h"

namespace robosim {

namespace {

std::string quoted(const std::string &s) { return "\"" + s + "\""; }
std::string at_text(uint64_t t) { return "at " + seconds_text(t) + " s"; }

bool is_log_file(const std::string &guest)
{
    static const std::string log = "a:\\test\\mobex.log";
    if (guest.size() != log.size()) return false;
    for (size_t i = 0; i < log.size(); i++) {
        if (char(std::tolower(static_cast<unsigned char>(guest[i]))) != log[i]) return false;
    }
    return true;
}

bool is_event_check(ScenarioStep::Check c)
{
    return c == ScenarioStep::RemoteText || c == ScenarioStep::Log || c == ScenarioStep::Warning ||
           c == ScenarioStep::Exit;
}

// The last few stamps up to t, as "\"text\" at 1.5 s, ...".
std::string listing(const std::vector<std::pair<uint64_t, std::string>> &items, uint64_t t, const std::string &none)
{
    std::vector<std::string> shown;
    for (const auto &[when, text] : items) {
        if (when > t) break;
        shown.push_back(quoted(text) + " " + at_text(when));
    }
    if (shown.empty()) return none;
    std::string out;
    const size_t from = shown.size() > 4 ? shown.size() - 4 : 0;
    if (from) out = std::to_string(from) + " earlier, then ";
    for (size_t i = from; i < shown.size(); i++) out += (i > from ? ", " : "") + shown[i];
    return out;
}

std::vector<events::Reads> scenario_reads()
{
    using namespace events;
    return {reads(Motor::left, Motor::right), reads(Ir::on), reads(Remote::texts), reads(CardWrite::file),
            reads(Warning::source, Warning::message), reads(Misuse::what, Misuse::message), reads<VideoFrame>()};
}
const events::Listener kCheckListener("a scenario's check", scenario_reads());

} // namespace

ScenarioCheck::ScenarioCheck(const Scenario &scenario, std::vector<Picture> want, Probes probes)
    : scenario_(scenario), want_(std::move(want)), probes_(std::move(probes))
{
    for (const ScenarioStep &s : scenario_.steps) {
        if (!s.input) entries_.push_back({&s});
    }
    judge_state(0); // motors stopped and the light off before anything happens
}

size_t ScenarioCheck::expectations() const { return entries_.size(); }

std::string ScenarioCheck::expected(const ScenarioStep &s) const
{
    std::string what;
    switch (s.check) {
    case ScenarioStep::RemoteText: what = "a text containing " + quoted(s.text) + " drawn on the remote's screen"; break;
    case ScenarioStep::Log: what = "a line of the card's log containing " + quoted(s.text); break;
    case ScenarioStep::Motors: what = "motors " + s.left.text() + " " + s.right.text(); break;
    case ScenarioStep::Light: what = std::string("light ") + (s.on ? "on" : "off"); break;
    case ScenarioStep::Screen: what = "the remote's screen as " + s.file; break;
    case ScenarioStep::Camera: what = "the frame sent as " + s.file; break;
    case ScenarioStep::Exit: what = "the run ending with exit status " + std::to_string(s.status); break;
    case ScenarioStep::Warning:
        what = s.text.empty() ? "a warning" : "a warning containing " + quoted(s.text);
        break;
    }
    switch (s.when) {
    case ScenarioStep::Never: return "never " + what;
    case ScenarioStep::By: return what + " by " + format_duration(s.t_ns);
    case ScenarioStep::At: return what + (is_event_check(s.check) ? " by " : " at ") + format_duration(s.t_ns);
    }
    return what;
}

std::string ScenarioCheck::state_text() const
{
    return "motors " + std::to_string(left_) + " " + std::to_string(right_) + " (since " + seconds_text(motors_since_) +
           " s), light " + (light_ ? "on" : "off") + " (since " + seconds_text(light_since_) + " s)";
}

void ScenarioCheck::fail(Entry &e, std::string seen)
{
    e.verdict = Verdict::Failed;
    e.failure = failures_.size();
    failures_.push_back({e.step->line, e.step->source, expected(*e.step), std::move(seen)});
}

// What entry e looks for happened at t; what says it as the report would.
void ScenarioCheck::happened(Entry &e, uint64_t t, const std::string &what)
{
    const ScenarioStep &s = *e.step;
    if (s.when == ScenarioStep::Never) {
        if (e.verdict == Verdict::Open) fail(e, what + " " + at_text(t));
    } else if (e.verdict == Verdict::Open && t <= s.t_ns) {
        e.verdict = Verdict::Held;
    } else if (e.verdict == Verdict::Failed && !e.late_seen) {
        // Too early a deadline: say when it came.
        e.late_seen = true;
        failures_[e.failure].seen += "; later " + what + " " + at_text(t);
    }
}

void ScenarioCheck::seen_event(ScenarioStep::Check check, uint64_t t, const std::string &text, int64_t status)
{
    for (Entry &e : entries_) {
        const ScenarioStep &s = *e.step;
        if (s.check != check) continue;
        if (check == ScenarioStep::Exit ? s.status != status : text.find(s.text) == std::string::npos) continue;
        happened(e, t, check == ScenarioStep::Exit ? "exit status " + std::to_string(status) : quoted(text));
    }
}

void ScenarioCheck::judge_state(uint64_t t)
{
    for (Entry &e : entries_) {
        const ScenarioStep &s = *e.step;
        if (s.when == ScenarioStep::At || (s.check != ScenarioStep::Motors && s.check != ScenarioStep::Light)) continue;
        if (s.check == ScenarioStep::Motors && s.left.holds(left_) && s.right.holds(right_)) {
            happened(e, t, "motors " + std::to_string(left_) + " " + std::to_string(right_));
        } else if (s.check == ScenarioStep::Light && light_ == s.on) {
            happened(e, t, std::string("light ") + (light_ ? "on" : "off"));
        }
    }
}

// "" when seen, scaled up to want's size, is want; else why not (and with
// keep, where the picture and its diff went).
std::string ScenarioCheck::compare(const ScenarioStep &s, const Picture &seen, const Picture &want, bool keep) const
{
    if (seen.width == 0 || seen.height == 0) return "no picture yet";
    const int k = want.width / seen.width;
    if (k < 1 || want.width != k * seen.width || want.height != k * seen.height) {
        return "the picture is " + std::to_string(seen.width) + "x" + std::to_string(seen.height) + ", " + s.file + " is " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    }
    const Picture shown = k == 1 ? seen : scaled(seen, k);
    const size_t differ = count_differences(want, shown);
    if (!differ) return "";
    const std::string where = keep && probes_.keep ? probes_.keep(s, shown, want) : "";
    return std::to_string(differ) + " pixels differ" + (where.empty() ? "" : " (" + where + ")");
}

// final_time: the step's time has come, a mismatch fails it; otherwise a
// by-step quietly compares each picture as it comes.
void ScenarioCheck::judge_picture(Entry &e, uint64_t t, bool final_time)
{
    const ScenarioStep &s = *e.step;
    const auto &probe = s.check == ScenarioStep::Screen ? probes_.screen : probes_.camera;
    const Picture seen = probe ? probe() : Picture();
    const std::string why = compare(s, seen, want_[size_t(&s - scenario_.steps.data())], final_time);
    if (why.empty()) e.verdict = Verdict::Held;
    else if (final_time) fail(e, why + " " + at_text(t));
}

void ScenarioCheck::judge_at(Entry &e, uint64_t t)
{
    const ScenarioStep &s = *e.step;
    switch (s.check) {
    case ScenarioStep::Motors:
        if (s.left.holds(left_) && s.right.holds(right_)) e.verdict = Verdict::Held;
        else fail(e, state_text() + " " + at_text(t));
        return;
    case ScenarioStep::Light:
        if (light_ == s.on) e.verdict = Verdict::Held;
        else fail(e, state_text() + " " + at_text(t));
        return;
    case ScenarioStep::Screen:
    case ScenarioStep::Camera:
        judge_picture(e, t, true);
        return;
    case ScenarioStep::RemoteText: {
        std::vector<std::pair<uint64_t, std::string>> items;
        for (const Stamp &x : texts_) items.emplace_back(x.t_ns, x.text);
        fail(e, listing(items, t, "no text drawn by then"));
        return;
    }
    case ScenarioStep::Log: {
        std::vector<std::pair<uint64_t, std::string>> items;
        for (const Stamp &x : log_lines_) items.emplace_back(x.t_ns, x.text);
        fail(e, listing(items, t, "no line in the log by then"));
        return;
    }
    case ScenarioStep::Warning: fail(e, "no such warning by then"); return;
    case ScenarioStep::Exit: fail(e, "the run was still going " + at_text(t)); return;
    }
}

void ScenarioCheck::at_time(uint64_t t)
{
    for (Entry &e : entries_) {
        const ScenarioStep &s = *e.step;
        if (e.verdict != Verdict::Open || s.when == ScenarioStep::Never || s.t_ns != t) continue;
        if (s.when == ScenarioStep::At || is_event_check(s.check)) {
            judge_at(e, t);
        } else if (s.check == ScenarioStep::Motors || s.check == ScenarioStep::Light) {
            fail(e, "never by then; now " + state_text());
        } else {
            judge_picture(e, t, false); // the picture at the deadline counts too
            if (e.verdict == Verdict::Open) judge_picture(e, t, true);
        }
    }
}

const events::Listener &ScenarioCheck::listener() { return kCheckListener; }

void ScenarioCheck::on_event(uint64_t t, std::string_view kind, const std::string &line)
{
    using namespace events;
    if (!listener().wants(kind) || ended_) return;
    const Event ev = listener().read(kind, line);
    if (ev.is<Motor>()) {
        left_ = ev.get(Motor::left);
        const int64_t left = ev.get(Motor::left), right = ev.get(Motor::right);
        if (left != left_ || right != right_) motors_since_ = t;
        left_ = left;
        right_ = right;
        judge_state(t);
    } else if (ev.is<Ir>()) {
        const bool on = ev.get(Ir::on);
        if (on != light_) light_since_ = t;
        light_ = on;
        judge_state(t);
    } else if (ev.is<Remote>()) {
        for (std::string &x : ev.get(Remote::texts)) {
            texts_.push_back({t, std::move(x)});
            seen_event(ScenarioStep::RemoteText, t, texts_.back().text);
        }
        for (Entry &e : entries_) {
            if (e.verdict == Verdict::Open && e.step->check == ScenarioStep::Screen && e.step->when == ScenarioStep::By &&
                t <= e.step->t_ns) {
                judge_picture(e, t, false);
            }
        }
    } else if (ev.is<VideoFrame>()) {
        for (Entry &e : entries_) {
            if (e.verdict == Verdict::Open && e.step->check == ScenarioStep::Camera && e.step->when == ScenarioStep::By &&
                t <= e.step->t_ns) {
                judge_picture(e, t, false);
            }
        }
    } else if (ev.is<CardWrite>()) {
        if (!is_log_file(ev.get(CardWrite::file)) || !probes_.log) return;
        read_log(t, false);
    } else if (ev.is<Misuse>()) {
        // A misuse of the API by the image, or another warning of the run.
        warnings_.push_back({t, ev.get(Misuse::what) + ": " + ev.get(Misuse::message)});
        seen_event(ScenarioStep::Warning, t, warnings_.back().text);
    } else if (ev.is<Warning>()) {
        warnings_.push_back({t, ev.get(Warning::source) + ": " + ev.get(Warning::message)});
        seen_event(ScenarioStep::Warning, t, warnings_.back().text);
    }
}

// The log's complete lines not seen yet (and at the end, a last line
// without its line end).
void ScenarioCheck::read_log(uint64_t t, bool at_end)
{
    if (!probes_.log) return;
    const std::string text = probes_.log();
    if (text.size() < log_bytes_) log_bytes_ = 0; // the file was made anew
    for (;;) {
        size_t nl = text.find('\n', log_bytes_);
        if (nl == std::string::npos && !(at_end && log_bytes_ < text.size())) break;
        if (nl == std::string::npos) nl = text.size();
        std::string l = text.substr(log_bytes_, nl - log_bytes_);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        log_bytes_ = std::min(nl + 1, text.size());
        log_lines_.push_back({t, l});
        seen_event(ScenarioStep::Log, t, l);
        if (log_bytes_ >= text.size()) break;
    }
}

void ScenarioCheck::on_end(uint64_t t, int status, const std::string &message, bool scenario_end)
{
    if (ended_) return;
    read_log(t, true);
    if (!scenario_end) seen_event(ScenarioStep::Exit, t, "", status);
    // Steps due at the very end, then those the run never reached.
    at_time(t);
    bool exit_expected = false;
    for (Entry &e : entries_) {
        const ScenarioStep &s = *e.step;
        if (s.check == ScenarioStep::Exit && s.when != ScenarioStep::Never && s.status == status) exit_expected = true;
        if (e.verdict != Verdict::Open) continue;
        if (s.when == ScenarioStep::Never) {
            e.verdict = Verdict::Held;
        } else if (s.t_ns <= t) {
            at_time(s.t_ns);
        } else {
            fail(e, "the run ended " + at_text(t) + ", before then: " + message);
        }
    }
    if (!scenario_end && status != 0 && !exit_expected) {
        failures_.push_back({0, "", "the run ending cleanly or at the scenario's end",
                             "it ended " + at_text(t) + " with status " + std::to_string(status) + ": " + message});
    }
    ended_ = true;
}

void ScenarioCheck::report(std::ostream &out) const
{
    if (failures_.empty()) {
        out << "scenario " << scenario_.name << ": all " << entries_.size() << " expectations hold\n";
        return;
    }
    // The run's own failure (line 0) is no expectation: it is told apart.
    const size_t failed = size_t(std::count_if(failures_.begin(), failures_.end(), [](const Failure &f) { return f.line; }));
    const bool run_failed = failed < failures_.size();
    out << "scenario " << scenario_.name << ": ";
    if (failed) out << failed << " of " << entries_.size() << " expectations failed" << (run_failed ? ", and " : "");
    if (run_failed) out << "the run did not end cleanly";
    if (!failed && !entries_.empty()) out << " (the " << entries_.size() << " expectations hold)";
    out << "\n";
    std::vector<Failure> sorted = failures_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Failure &a, const Failure &b) { return a.line < b.line; });
    for (const Failure &f : sorted) {
        if (f.line) out << scenario_.name << ":" << f.line << ": " << f.source << "\n";
        else out << scenario_.name << ": the run\n";
        out << "  expected: " << f.expected << "\n  seen:     " << f.seen << "\n";
    }
}

} // namespace robosim
