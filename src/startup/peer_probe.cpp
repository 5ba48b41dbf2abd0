#include "startup/peer_probe.hpp"

#include <string>

#include "platform/console.hpp"
#include "platform/peer_owner.hpp"
#include "platform/socket.hpp"

namespace ombrix::startup {
namespace {

// A listener of its own, not the served one: nothing another program queued there is taken.
bool lookup_names_own_user()
{
    auto listener = platform::listen_on_loopback(0, 1);
    if (!listener) return false;
    auto port = platform::local_port(*listener);
    if (!port) return false;
    auto client = platform::connect_to_loopback(*port);
    if (!client) return false;
    auto accepted = platform::accept_connection(*listener);
    if (!accepted) return false;
    return platform::peer_owner(*accepted) == platform::PeerOwner::own_user;
}

} // namespace

http::PeerCheck probe_peer_check()
{
    if (lookup_names_own_user()) return http::PeerCheck::on;
    platform::write_stderr(std::string(peers_untold_line) + "\n");
    return http::PeerCheck::off;
}

} // namespace ombrix::startup
