#include "sim/front/front_ends.h"

#include <ostream>

namespace robosim {

FrontEnds::FrontEnds(Sim &sim)
    : moments(sim), scenario(sim), recorder(sim), replay(sim), gdb(sim), live(sim),
      // The saved moments first: a moment is taken, and a missed one warned
      // of, before the other front ends start and finish, as the recorder
      // keeps every event.
      order_{&moments, &gdb, &live, &scenario, &recorder, &replay}
{
    for (FrontEnd *f : order_) sim.add_front_end(*f);
}

std::string FrontEnds::attach(const std::string &image, std::ostream &banner)
{
    for (FrontEnd *f : order_) {
        if (!f->enabled()) continue;
        if (std::string err = f->attach(image); !err.empty()) return err;
        // A script may be waiting for a line: each goes out at once.
        for (const std::string &line : f->banner()) banner << line << std::endl;
    }
    return "";
}

int FrontEnds::report(std::ostream &out, int status)
{
    for (FrontEnd *f : order_) {
        if (f->enabled()) status = f->report(out, status);
    }
    return status;
}

} // namespace robosim
