// Serves one directory to the browser on 127.0.0.1 and opens the viewer in it.

#include "startup/run_server.hpp"

int main(int argc, char** argv) { return ombrix::startup::run_server(argc, argv, {}); }
