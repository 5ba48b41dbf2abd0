/*
 * The refusal of other users' programs is tested twice: as a bare verdict on a PeerOwner, and
 * inside decide_reply, where its place among the other checks matters. A request head goes in with
 * the peer's owner and a callback that stands for opening the target; out come the reply and
 * whether the callback ran. The method is judged first, then the peer, and only then is the target
 * opened.
 */
#include "http/answer/refusals.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decision_of.hpp"
#include "http/answer/decide_reply.hpp"

namespace {

using ombrix::http::decide_reply;
using ombrix::http::HostName;
using ombrix::http::is_other_users_program;
using ombrix::http::parse_request_line;
using ombrix::http::RequestHead;
using ombrix::platform::PeerOwner;
using ombrix::resolve::Outcome;
using ombrix::resolve::Resolution;
using ombrix::test::Decision;
using ombrix::test::decision_of;
using ombrix::test::HeadOnly;
using ombrix::test::Reply;

TEST(IsOtherUsersProgram, RefusesAllButTheUserAndRoot)
{
    // An unknown owner and an absent one are opposites here: unknown means the lookup gave no
    // usable owner and is refused, while nullopt means there is no verdict to act on and is
    // served.
    const std::vector<std::pair<std::optional<PeerOwner>, bool>> cases = {
        {PeerOwner::own_user, false}, {PeerOwner::root, false}, {PeerOwner::other_user, true},
        {PeerOwner::unknown, true},   {std::nullopt, false}, // the system cannot tell: served as before
    };
    for (const auto& [owner, refused] : cases) {
        // PeerOwner is shown by its number in a failure message, with -1 for the absent owner.
        SCOPED_TRACE(owner ? static_cast<int>(*owner) : -1);
        EXPECT_EQ(is_other_users_program(owner), refused);
    }
}

// The line must be one that parse_request_line accepts, because its result is dereferenced
// directly. The status is set to complete by hand, as no reader runs here.
RequestHead head_of(std::string_view request_line, HostName host = HostName::absent)
{
    RequestHead head;
    const auto words = parse_request_line(request_line);
    head.method = words->method;
    head.target = words->target;
    head.status = RequestHead::Status::complete;
    head.host = host;
    return head;
}

// Another user's request is refused after the method check and before the file is looked up, so
// that its answer is the same whether the file exists or not.
TEST(IsOtherUsersProgram, RefusedInTheDecisionBeforeTheTargetIsOpened)
{
    struct Case {
        std::string name;
        std::string request_line;
        std::optional<PeerOwner> peer;
        // What the callback would report if it were called. In the refused rows it must have no
        // influence: /a.csv with file and /b.csv with not_found both end in forbidden.
        Outcome outcome;
        Decision expected;
        bool opened;
    };
    const HeadOnly no = HeadOnly::no, yes = HeadOnly::yes;
    const std::vector<Case> cases = {
        {"other, file", "GET /a.csv HTTP/1.1\r\n", PeerOwner::other_user, Outcome::file, {Reply::forbidden, no}, false},
        {"other, missing",
         "GET /b.csv HTTP/1.1\r\n",
         PeerOwner::other_user,
         Outcome::not_found,
         {Reply::forbidden, no},
         false},
        {"other, HEAD",
         "HEAD /a.csv HTTP/1.1\r\n",
         PeerOwner::other_user,
         Outcome::file,
         {Reply::forbidden, yes},
         false},
        {"unknown, page", "GET / HTTP/1.1\r\n", PeerOwner::unknown, Outcome::file, {Reply::forbidden, no}, false},
        {"other, refused path",
         "GET /../x HTTP/1.1\r\n",
         PeerOwner::other_user,
         Outcome::refused,
         {Reply::forbidden, no},
         false},
        // The method check comes first.
        {"other, POST",
         "POST /a.csv HTTP/1.1\r\n",
         PeerOwner::other_user,
         Outcome::file,
         {Reply::method_not_allowed, no},
         false},
        {"own user", "GET /a.csv HTTP/1.1\r\n", PeerOwner::own_user, Outcome::file, {Reply::whole_file, no}, true},
        {"own user, missing",
         "GET /b.csv HTTP/1.1\r\n",
         PeerOwner::own_user,
         Outcome::not_found,
         {Reply::not_found, no},
         true},
        {"root", "HEAD /a.csv HTTP/1.1\r\n", PeerOwner::root, Outcome::file, {Reply::whole_file, yes}, true},
        {"not told", "GET /a.csv HTTP/1.1\r\n", std::nullopt, Outcome::file, {Reply::whole_file, no}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        // The path is ignored and the row's outcome returned, so no file has to exist. The flag
        // records the call itself.
        const auto answer = decide_reply(head_of(c.request_line), c.peer, [&](std::string_view) {
            opened = true;
            return Resolution{.outcome = c.outcome, .length = 5};
        });
        EXPECT_EQ(decision_of(answer), c.expected);
        // The reply alone would not show a target that was opened first and refused afterwards;
        // this does.
        EXPECT_EQ(opened, c.opened);
    }
}

} // namespace
