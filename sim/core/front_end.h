// A front end of a run: the live view, the debugger's server, a scenario,
// the recorder, a replay, the saved moments. Each is built with the run (its
// constructor adds its options) and registered with Sim::add_front_end;
// once the command line is read, each one that is enabled is taken through
// these steps in the order registered:
//   attach(image)  before the image is loaded: sockets, files, subscribers;
//                  "" or why the run is refused
//   banner()       its lines on standard error (an address a script waits for)
//   start()        the image is placed and the devices have started
//   finish()       the run is over, after the devices' own finish
//   summarize()    its lines in the summary, after the devices'
//   report()       after the result line and the summary: its verdict, and
//                  robosim's exit status
// A front end reads the run through Sim::readout() and drives it through
// Sim::control(); it names no device model.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace robosim {

class StateReader;
class StateWriter;
class Summary;

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual const char *name() const = 0;
    // Its options were given: the run has this front end.
    virtual bool enabled() const = 0;
    virtual std::string attach(const std::string & /*image*/) { return ""; }
    virtual std::vector<std::string> banner() const { return {}; }
    virtual std::string start() { return ""; }
    virtual void finish() {}
    // Its lines of the run's summary, after the devices'.
    virtual void summarize(Summary &) const {}
    // Prints its verdict; answers the exit status, given the one so far.
    virtual int report(std::ostream &, int status) { return status; }
    // Its part of a moment of the run (time travel), written and read back
    // after the devices' parts, as a device's is.
    virtual void save(StateWriter &) const {}
    virtual void load(StateReader &) {}
};

} // namespace robosim
