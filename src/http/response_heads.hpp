#pragma once
// Status lines and header blocks, byte for byte, and whether a body follows them. Every head
// closes the connection.

#include <cstdint>
#include <string>
#include <string_view>

#include "http/validators.hpp"

namespace ombrix::http {

// Whether a response is its head alone (the answer to HEAD) or its head and then its body.
enum class HeadOnly : bool { no, yes };

// 200: the whole file. It, the 206 and the 304 carry the file's validators when it has them,
// Last-Modified then ETag, and then "Cache-Control: no-cache", just before Accept-Ranges (the
// 304: before Connection).
std::string format_ok_head(std::string_view content_type, std::uint64_t file_length, const Validators& validators);

// 206: bytes first..last (inclusive) of a file of `file_length` bytes.
std::string format_partial_head(std::string_view content_type, std::uint64_t byte_count, std::uint64_t first,
                                std::uint64_t last, std::uint64_t file_length, const Validators& validators);

// 304: the client's copy is current; the validators, and no body for GET or HEAD.
std::string format_not_modified_head(const Validators& validators);

// 416: no range of a file of `file_length` bytes can be served.
std::string format_unsatisfiable_head(std::uint64_t file_length);

// A plain-text error with a body of `body_length` bytes.
std::string format_error_head(std::uint16_t status, std::string_view reason, std::uint64_t body_length);

} // namespace ombrix::http
