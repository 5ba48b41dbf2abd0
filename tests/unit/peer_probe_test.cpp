/*
 * Scripted lookups drive settle_peer_check, which decides whether the peer check stays on. It
 * first asks through a connection, pausing and trying again while no answer comes, and turns to
 * the listener only when the attempts are used up. The callbacks count their calls, so the number
 * and order of steps are tested along with the result.
 */
#include "startup/peer_probe.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrix::http::PeerCheck;
using ombrix::platform::OwnerLookup;
using ombrix::platform::PeerOwner;
using ombrix::startup::probe_connection_attempts;
using ombrix::startup::ProbeWays;
using ombrix::startup::settle_peer_check;

constexpr std::optional<OwnerLookup> no_setup = std::nullopt; // no port for a listener or a connection
constexpr OwnerLookup named_own{.owner = PeerOwner::own_user, .answered = true};
constexpr OwnerLookup refused{.owner = PeerOwner::unknown, .answered = true}; // netlink refused, wine
constexpr OwnerLookup someone_else{.owner = PeerOwner::other_user, .answered = true};
constexpr OwnerLookup not_made{.owner = PeerOwner::unknown, .answered = false}; // no descriptor, no reply

// Only the system's own answer turns the check off; a probe that cannot be set up, however often,
// leaves it on.
TEST(SettlePeerCheck, OffOnlyWhenTheSystemSaysItCannotTell)
{
    struct Case {
        std::string name;
        std::vector<std::optional<OwnerLookup>> connections; // one per attempt, the last repeated
        OwnerLookup listener;
        PeerCheck expected;
        std::size_t connections_tried;
        bool listener_asked;
    };
    // Where the listener must not be asked, its scripted answer would lead to the opposite result,
    // so a wrong turn to it shows in the verdict as well. An answered lookup settles the matter at
    // once, while no_setup and not_made both lead to another attempt.
    const std::vector<Case> cases = {
        {"named at once", {named_own}, refused, PeerCheck::on, 1, false},
        {"refused at once", {refused}, named_own, PeerCheck::off, 1, false},
        {"someone else for its own socket", {someone_else}, named_own, PeerCheck::off, 1, false},
        {"named on the second try", {no_setup, named_own}, refused, PeerCheck::on, 2, false},
        {"refused on the last try", {no_setup, not_made, refused}, named_own, PeerCheck::off, 3, false},
        {"no port, the listener named", {no_setup}, named_own, PeerCheck::on, 3, true},
        {"no port, the listener refused", {no_setup}, refused, PeerCheck::off, 3, true},
        {"no port, the listener not asked either", {no_setup}, not_made, PeerCheck::on, 3, true},
        {"lookups not made, the listener named", {not_made}, named_own, PeerCheck::on, 3, true},
        {"lookups not made at all", {not_made}, not_made, PeerCheck::on, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t tried = 0;
        int pauses = 0;
        bool listener_asked = false;
        const ProbeWays ways{
            .via_connection =
                [&] {
                    // Attempts beyond the script get its last entry: with two entries, attempts 0,
                    // 1 and 2 read entries 0, 1 and 1. The list must not be empty, since size() -
                    // 1 would wrap.
                    const auto& answer = c.connections[std::min(tried, c.connections.size() - 1)];
                    ++tried;
                    return answer;
                },
            .via_listener =
                [&] {
                    listener_asked = true;
                    return c.listener;
                },
            .pause = [&] { ++pauses; },
        };
        EXPECT_EQ(settle_peer_check(ways), c.expected);
        EXPECT_EQ(tried, c.connections_tried);
        EXPECT_LE(tried, static_cast<std::size_t>(probe_connection_attempts));
        // Pauses fall between attempts only: three attempts make two pauses, with none before the
        // listener is asked.
        EXPECT_EQ(pauses, static_cast<int>(tried) - 1);
        EXPECT_EQ(listener_asked, c.listener_asked);
    }
}

} // namespace
