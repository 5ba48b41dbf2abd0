#pragma once
// The caps on what peers can make the server hold, each with the reason for its size.

#include <cstddef>

namespace ombrix::http {

// Connections held at once, each with a thread of its own: a browser opens about six connections
// per site, so a few hundred is plenty, and any local program could otherwise use up the user's
// processes by opening idle ones.
inline constexpr std::size_t connection_bound = 512;

} // namespace ombrix::http
