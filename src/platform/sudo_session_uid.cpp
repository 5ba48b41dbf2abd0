#include "platform/peer_owner.hpp"

#include <cstdint>
#include <optional>

// sudo runs a program as root for a user and tells it who in SUDO_UID. Only root's server reads
// it: for any other account the variable is whatever the caller set, and proves nothing.

namespace ombrix::platform {

std::optional<std::uint32_t> sudo_session_uid(const char* sudo_uid, std::uint32_t effective_uid) noexcept
{
    if (effective_uid != 0 || sudo_uid == nullptr || *sudo_uid == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (const char* c = sudo_uid; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    // Root is served anyway, and (uid_t)-1 names no account.
    if (value == 0 || value == UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace ombrix::platform
