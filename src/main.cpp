// Serves one directory to the browser on 127.0.0.1 and opens the viewer in it.

#include "http/closer.hpp"
#include "platform/console.hpp"
#include "platform/socket.hpp"
#include "startup/accept_loop.hpp"
#include "startup/arguments.hpp"
#include "startup/banner.hpp"
#include "startup/fatal_stop.hpp"
#include "startup/listener.hpp"
#include "startup/peer_probe.hpp"
#include "startup/site_root.hpp"

int main(int argc, char** argv)
{
    using namespace ombrix;
    platform::ignore_broken_pipe_signal();
    auto settings = startup::parse_arguments(platform::command_line_arguments(argc, argv));
    if (!settings) startup::fatal_stop(startup::invalid_argument_message(settings.error()));
    if (settings->request != startup::Request::serve) { // a text instead of serving: nothing bound or opened
        auto text =
            settings->request == startup::Request::help ? std::string(startup::help_text()) : startup::version_text();
        if (auto written = platform::write_stdout(text); !written)
            startup::fatal_stop("failed printing to stdout", written.error());
        return 0;
    }
    platform::raise_connection_limit();
    std::string site_root = startup::resolve_site_root(settings->directory);
    startup::Listener listener = startup::open_listener(settings->port);
    const http::PeerCheck peers = startup::probe_peer_check(listener.socket);
    startup::print_banner(site_root, listener.port);
    if (settings->open_browser) startup::open_browser(startup::viewer_url(listener.port));
    // Before the first worker, while the process has descriptors and memory to spare. Without a
    // closer each worker drains its own connection.
    ignore_failure(http::start_closer());
    startup::run_accept_loop(listener.socket, site_root, peers);
}
