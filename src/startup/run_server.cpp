#include "startup/run_server.hpp"

#include <string>

#include "http/connection/closer.hpp"
#include "platform/console.hpp"
#include "platform/socket.hpp"
#include "startup/accept_loop.hpp"
#include "startup/arguments.hpp"
#include "startup/banner.hpp"
#include "startup/fatal_stop.hpp"
#include "startup/listener.hpp"
#include "startup/peer_probe.hpp"
#include "startup/site_root.hpp"

namespace ombrix::startup {

int run_server(int argc, char** argv, http::HoldTimes times)
{
    platform::ignore_broken_pipe_signal();
    auto settings = parse_arguments(platform::command_line_arguments(argc, argv));
    if (!settings) fatal_stop(invalid_argument_message(settings.error()));
    if (settings->request != Request::serve) { // a text instead of serving: nothing bound or opened
        auto text = settings->request == Request::help ? std::string(help_text()) : version_text();
        if (auto written = platform::write_stdout(text); !written)
            fatal_stop("failed printing to stdout", written.error());
        return 0;
    }
    platform::raise_connection_limit();
    std::string site_root = resolve_site_root(settings->directory);
    Listener listener = open_listener(settings->port);
    const http::PeerCheck peers = probe_peer_check(listener.socket);
    print_banner(site_root, listener.port);
    if (settings->open_browser) open_browser(viewer_url(listener.port));
    // Before the first worker, while the process has descriptors and memory to spare. Without a
    // closer each worker drains its own connection.
    ignore_failure(http::start_closer());
    run_accept_loop(listener.socket, site_root, peers, times);
}

} // namespace ombrix::startup
