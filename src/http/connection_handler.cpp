#include "http/connection_handler.hpp"

#include <optional>

#include "http/error_response.hpp"
#include "http/header_line.hpp"
#include "http/line_reader.hpp"
#include "http/loopback_host.hpp"
#include "http/request_line.hpp"
#include "http/serve_file.hpp"
#include "resolve/resolve_target.hpp"

namespace ombrix::http {
namespace {

// What the handler keeps of the header lines.
struct RequestHeaders {
    std::optional<std::string> range_value; // the last Range line wins; empty counts as present
    bool foreign_host = false;              // a Host line named something other than loopback
};

// Reads header lines up to the empty line or the end of the stream. Fails when a line cannot
// be read, is not UTF-8 or passes the cap; the request is then not answered.
Result<RequestHeaders> read_headers(LineReader& reader)
{
    RequestHeaders headers;
    for (;;) {
        std::string line;
        OMBRIX_TRY(length, reader.next_line(line));
        std::string_view stripped = strip_line_ending(line);
        if (length == 0 || stripped.empty()) return headers;

        auto field = parse_header_field(stripped);
        if (!field) continue;
        if (header_name_is(field->name, "range")) headers.range_value.emplace(field->value);
        else if (header_name_is(field->name, "host") && !is_loopback_host(field->value)) headers.foreign_host = true;
    }
}

// Answers an accepted GET or HEAD for `target`.
void answer(const platform::Socket& connection, std::string_view site_root, std::string_view target,
            const RequestHeaders& headers, bool head_only)
{
    // A page that rebinds its own name to 127.0.0.1 must not read the user's files.
    if (headers.foreign_host) {
        (void)send_error_response(connection, forbidden, head_only);
        return;
    }
    resolve::Resolution resolution = resolve::resolve_target(site_root, target);
    switch (resolution.outcome) {
    case resolve::Outcome::refused: (void)send_error_response(connection, forbidden, head_only); return;
    case resolve::Outcome::not_found: (void)send_error_response(connection, not_found, head_only); return;
    case resolve::Outcome::directory: (void)send_error_response(connection, forbidden_directory, head_only); return;
    case resolve::Outcome::metadata_failure: return;
    case resolve::Outcome::file:
        (void)serve_file(connection, resolution.joined_path, resolution.file, resolution.length, headers.range_value,
                         head_only);
        return;
    }
}

} // namespace

void handle_connection(platform::Socket connection, std::string site_root)
{
    auto reading = platform::duplicate_socket(connection);
    if (!reading) return;
    LineReader reader(std::move(*reading), request_head_cap);

    std::string request_line;
    auto length = reader.next_line(request_line);
    if (!length || *length == 0) return; // nothing arrived whole: close without a word

    std::optional<RequestLine> request = parse_request_line(request_line);
    if (!request) {
        (void)send_error_response(connection, bad_request, false);
        return;
    }

    auto headers = read_headers(reader);
    if (!headers) return;

    bool head_only;
    if (request->method == "GET") head_only = false;
    else if (request->method == "HEAD") head_only = true;
    else {
        (void)send_error_response(connection, method_not_allowed, false);
        return;
    }
    answer(connection, site_root, request->target, *headers, head_only);
    // The reader (and its handle) goes before the connection: locals end in reverse order.
}

} // namespace ombrix::http
