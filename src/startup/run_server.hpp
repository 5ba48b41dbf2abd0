#pragma once
// The whole life of the program, from its command line to the accept loop.

#include "http/connection/connection_slots.hpp"

namespace ombrix::startup {

// Reads the command line, then either writes the text it asks for and returns 0, or serves for
// ever: the site root, the listener, the banner, the browser and the accept loop, whose held
// connections are spared for `times`. Start-up failures end the process.
int run_server(int argc, char** argv, http::HoldTimes times);

} // namespace ombrix::startup
