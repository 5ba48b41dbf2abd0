#pragma once
// Answering with an open file: whole (200) or one range (206). The heads are built here; the
// body is copied by send_head_and_body (copy_body.hpp).

#include <cstdint>
#include <string_view>

#include "http/answer/byte_range.hpp"
#include "http/connection/connection.hpp"
#include "http/response/response_heads.hpp"
#include "platform/file.hpp"

namespace ombrix::http {

// Sends the 200 head for a file of `file_length` bytes and, unless `head_only`, the file from its
// start (the file's position). A failed send of the head ends the answer there; a body cut short
// ends quietly. Closes neither the file nor the connection.
void send_whole_file(Connection& connection, std::string_view content_type, const platform::File& file,
                     std::uint64_t file_length, const Validators& validators, HeadOnly head_only);

// Sends the 206 head for `range` of a file of `file_length` bytes and, unless `head_only`, those
// bytes. A failed send of the head, or a failed seek after it, ends the answer there.
void send_file_range(Connection& connection, std::string_view content_type, const platform::File& file, ByteRange range,
                     std::uint64_t file_length, const Validators& validators, HeadOnly head_only);

} // namespace ombrix::http
