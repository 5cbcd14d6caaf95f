// A trace event's JSON line read back by a front end or an output. Texts the
// guest wrote may hold bytes that are not UTF-8; they read as '?' rather
// than failing, so one odd string never hides the rest of the event.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace robosim {

// The event as an object; a discarded value when the line is not JSON.
nlohmann::json event_json(const std::string &line);

} // namespace robosim
