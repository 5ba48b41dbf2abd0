/*
 * Decides whether connections can be checked for their owner, by asking the system about sockets
 * this process itself holds. It first looks up the peer of a loopback connection made to itself,
 * retrying with pauses, then falls back to the served listener's entry. The verdict goes back to
 * the caller, after a line on standard error when the check is off or the platform has one to
 * give.
 */
#include "startup/peer_probe.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "platform/console.hpp"

namespace ombrix::startup {
namespace {

// A listener of its own, not the served one: nothing another program queued there is taken.
std::optional<platform::OwnerLookup> ask_through_own_connection()
{
    auto listener = platform::listen_on_loopback(0, 1);
    if (!listener) return std::nullopt;
    auto port = platform::local_port(*listener);
    if (!port) return std::nullopt;
    // One thread can connect before it accepts, because the kernel completes the handshake into
    // the listener's backlog.
    auto client = platform::connect_to_loopback(*port);
    if (!client) return std::nullopt;
    auto accepted = platform::accept_connection(*listener);
    if (!accepted) return std::nullopt;
    // `client` is still in scope, so the far end stays open during the lookup.
    return platform::look_up_peer_owner(*accepted);
}

// What one answer settles: on, off, or nothing yet.
std::optional<http::PeerCheck> settled_by(const platform::OwnerLookup& lookup) noexcept
{
    if (lookup.owner == platform::PeerOwner::own_user) return http::PeerCheck::on;
    if (lookup.answered) return http::PeerCheck::off;
    return std::nullopt;
}

} // namespace

http::PeerCheck settle_peer_check(const ProbeWays& ways)
{
    for (int attempt = 0; attempt < probe_connection_attempts; ++attempt) {
        if (attempt > 0) ways.pause();
        if (const auto lookup = ways.via_connection())
            if (const auto check = settled_by(*lookup)) return *check;
    }
    // Reached when every attempt lacked a connection or an answer.
    return settled_by(ways.via_listener()).value_or(http::PeerCheck::on);
}

http::PeerCheck probe_peer_check(const platform::Socket& listener)
{
    const ProbeWays ways{
        .via_connection = ask_through_own_connection,
        .via_listener = [&listener] { return platform::look_up_listener_owner(listener); },
        .pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
    };
    const http::PeerCheck check = settle_peer_check(ways);
    if (check == http::PeerCheck::off) {
        platform::write_stderr(std::string(peers_untold_line) + "\n");
    } else if (const auto line = platform::untold_session_line()) {
        platform::write_stderr(std::string(*line) + "\n");
    }
    return check;
}

} // namespace ombrix::startup
