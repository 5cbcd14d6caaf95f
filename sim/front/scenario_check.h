// Judges a scenario's expectations against the events of a run, as they
// arrive at virtual time. What no event carries (the pictures, the log's
// lines) it asks its probes for at the moment an event or a time calls for
// it. A step is judged once: when it holds, when its time comes, or at the
// end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/events.h"
#include "sim/core/picture.h"
#include "sim/front/scenario.h"

namespace robosim {

class ScenarioCheck {
public:
    struct Probes {
        std::function<Picture()> screen;  // the remote's screen now
        std::function<Picture()> camera;  // the last frame sent
        std::function<std::string()> log; // the card's log file now ("" when missing)
        // Keeps a picture that did not match; returns where it went.
        std::function<std::string(const ScenarioStep &, const Picture &seen, const Picture &want)> keep;
    };
    struct Failure {
        int line;           // 0: the run itself
        std::string source; // the step as written
        std::string expected, seen;
    };

    // want: the pictures of the Screen and Camera steps, by step index.
    ScenarioCheck(const Scenario &scenario, std::vector<Picture> want, Probes probes);

    // The trace events of the run, in order; it reads those of listener().
    void on_event(uint64_t t_ns, std::string_view kind, const std::string &line);
    static const events::Listener &listener();
    // The run is at t, a time some "at" step names (before the events of t that follow).
    void at_time(uint64_t t_ns);
    // The run has ended at t with this status; scenario_end: it was stopped
    // at the scenario's last time, not by itself.
    void on_end(uint64_t t_ns, int status, const std::string &message, bool scenario_end);

    bool passed() const { return ended_ && failures_.empty(); }
    const std::vector<Failure> &failures() const { return failures_; }
    size_t expectations() const;
    // "scenario FILE: all 8 expectations hold" or the failures, one block each.
    void report(std::ostream &out) const;

private:
    enum class Verdict { Open, Held, Failed };
    struct Entry {
        const ScenarioStep *step;
        Verdict verdict = Verdict::Open;
        size_t failure = 0;     // index into failures_ once Failed
        bool late_seen = false; // a match after the deadline was added to the report
    };
    struct Stamp {
        uint64_t t_ns;
        std::string text;
    };
    void fail(Entry &e, std::string seen);
    void judge_state(uint64_t t_ns);           // motors and light after a change
    void judge_at(Entry &e, uint64_t t_ns);    // an "at" step at its time
    void judge_picture(Entry &e, uint64_t t_ns, bool final_time);
    void read_log(uint64_t t_ns, bool at_end);
    void happened(Entry &e, uint64_t t_ns, const std::string &what);
    void seen_event(ScenarioStep::Check check, uint64_t t_ns, const std::string &text, int64_t status = 0);
    std::string expected(const ScenarioStep &s) const;
    std::string state_text() const;
    std::string compare(const ScenarioStep &s, const Picture &seen, const Picture &want, bool keep) const;

    const Scenario &scenario_;
    std::vector<Picture> want_;
    Probes probes_;
    std::vector<Entry> entries_;
    std::vector<Failure> failures_;
    int64_t left_ = 0, right_ = 0;
    bool light_ = false;
    uint64_t motors_since_ = 0, light_since_ = 0; // when each last changed
    std::vector<Stamp> texts_, log_lines_, warnings_;
    size_t log_bytes_ = 0;
    bool ended_ = false;
};

} // namespace robosim
