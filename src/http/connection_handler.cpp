#include "http/connection_handler.hpp"

#include <utility>

#include "http/connection.hpp"
#include "http/error_response.hpp"
#include "http/fetch_metadata.hpp"
#include "http/line_reader.hpp"
#include "http/request_head.hpp"
#include "http/serve_file.hpp"
#include "resolve/resolve_target.hpp"

namespace ombrix::http {
namespace {

// Answers an accepted GET or HEAD.
void answer(Connection& connection, std::string_view site_root, const RequestHead& head, HeadOnly head_only)
{
    // A page that rebinds its own name to 127.0.0.1 must not read the user's files, nor may a page
    // of another site run them as its scripts or show them as its images.
    if (head.foreign_host || is_cross_site_subresource(head.fetch_metadata)) {
        send_error_response(connection, forbidden, head_only);
        return;
    }
    resolve::Resolution resolution = resolve::resolve_target(site_root, head.target());
    switch (resolution.outcome) {
    case resolve::Outcome::refused: send_error_response(connection, forbidden, head_only); return;
    case resolve::Outcome::not_found: send_error_response(connection, not_found, head_only); return;
    case resolve::Outcome::directory: send_error_response(connection, forbidden_directory, head_only); return;
    case resolve::Outcome::metadata_failure: return; // nothing sent: the file cannot be described
    case resolve::Outcome::file:
        serve_file(connection, resolution.joined_path, resolution.file, resolution.length, head.range_value, head_only);
        return;
    }
}

} // namespace

void handle_connection(platform::Socket socket, std::string site_root)
{
    Connection connection(std::move(socket));
    LineReader reader(connection, request_head_cap);

    RequestHead head = read_request_head(reader);
    switch (head.status) {
    case RequestHead::Status::unanswered: return; // close without a word
    case RequestHead::Status::bad_request_line:
        // Decided before any method is accepted: always with its body.
        send_error_response(connection, bad_request, HeadOnly::no);
        return;
    case RequestHead::Status::complete: break;
    }
    HeadOnly head_only;
    if (head.method() == "GET") head_only = HeadOnly::no;
    else if (head.method() == "HEAD") head_only = HeadOnly::yes;
    else {
        send_error_response(connection, method_not_allowed, HeadOnly::no); // it may bring a body
        return;
    }
    // A GET or HEAD ends at its empty line.
    if (!reader.holds_unread()) connection.mark_request_read_whole();
    answer(connection, site_root, head, head_only);
}

} // namespace ombrix::http
