#pragma once
// Both ends of an accepted connection as its own socket has them (POSIX layer only), for the
// lookups of a peer's owner.

#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

#include "platform/posix/errors.hpp"
#include "platform/socket.hpp"

namespace ombrix::platform::posix {

struct Ends {
    sockaddr_in local{};
    sockaddr_in peer{};
};

// Nothing when either end cannot be read or is not IPv4.
inline std::optional<Ends> ends_of(const Socket& connection) noexcept
{
    Ends ends;
    socklen_t length = sizeof ends.local;
    if (::getsockname(fd_of(connection), reinterpret_cast<sockaddr*>(&ends.local), &length) != 0 ||
        length != sizeof ends.local || ends.local.sin_family != AF_INET)
        return std::nullopt;
    length = sizeof ends.peer;
    if (::getpeername(fd_of(connection), reinterpret_cast<sockaddr*>(&ends.peer), &length) != 0 ||
        length != sizeof ends.peer || ends.peer.sin_family != AF_INET)
        return std::nullopt;
    return ends;
}

} // namespace ombrix::platform::posix
