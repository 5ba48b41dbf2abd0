// The server with a stalled body cut after seconds rather than half a minute, for the system
// tests that would otherwise wait it out: the program's own sources, and only its times differ.
// Never installed or packaged.

#include <chrono>

#include "startup/run_server.hpp"

int main(int argc, char** argv)
{
    return ombrix::startup::run_server(argc, argv, {.body_stall = std::chrono::milliseconds{STALLED_BODY_MS}});
}
