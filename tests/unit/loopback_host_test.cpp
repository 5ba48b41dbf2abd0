/*
 * Checks which host texts, with or without a port, count as names of this machine's loopback. Two
 * lists go through the same yes-or-no function: the first has to pass whole, the second to fail
 * whole. Many of the rejected texts are near misses that a plain prefix, suffix or substring
 * comparison would let through.
 */
#include "http/request/loopback_host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrix::http::is_loopback_host;

TEST(IsLoopbackHost, AcceptsNamesOfThisMachinesLoopback)
{
    for (const std::string host :
         {"localhost", "LOCALHOST", "LocalHost", "localhost:8080", "localhost:0", "app.localhost", "a.b.LOCALHOST:80",
          "localhost.", "LOCALHOST.:8080", "app.localhost.", "a.b.localhost.:80", "127.0.0.1", "127.0.0.1:8080",
          "127.0.0.0", "127.255.255.255", "127.1.2.3:65535", "[::1]", "[::1]:8080"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(is_loopback_host(host));
    }
}

TEST(IsLoopbackHost, RejectsEverythingElse)
{
    // "127.0.0.1.evil.com" starts like an address and "evil-localhost" ends like the name, so only
    // whole labels may match. A trailing dot belongs to names, which is why "[::1]." fails.
    for (const std::string host : {"",
                                   "example.com",
                                   "example.com:8080",
                                   "127.0.0.1.evil.com",
                                   "127.0.0.1.evil.com:8080",
                                   "10.0.0.1",
                                   "192.168.1.1:8080",
                                   "0.0.0.0",
                                   "128.0.0.1",
                                   "127.0.0.256",
                                   "127.0.0",
                                   "127.0.0.1.1",
                                   "127..0.1",
                                   "127.0.0.-1",
                                   "::1",
                                   "[::2]",
                                   "[::1",
                                   "[::1]x",
                                   "evil-localhost",
                                   "localhost.evil.com",
                                   "localhostx",
                                   ".localhost.com",
                                   "localhost:80x",
                                   "localhost:-1",
                                   "localhost: 80",
                                   "127.0.0.1:80:80",
                                   "127.0.0.1:http",
                                   "localhost..",
                                   ".localhost.",
                                   ".",
                                   "localhost.evil.com.",
                                   "evil-localhost.",
                                   "[::1]."}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(is_loopback_host(host));
    }
}

} // namespace
