#pragma once
// Status lines and header blocks, byte for byte, and whether a body follows them. Every head
// closes the connection.

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::http {

// Whether a response is its head alone (the answer to HEAD) or its head and then its body.
enum class HeadOnly : bool { no, yes };

// 200: the whole file.
std::string format_ok_head(std::string_view content_type, std::uint64_t file_length);

// 206: bytes first..last (inclusive) of a file of `file_length` bytes.
std::string format_partial_head(std::string_view content_type, std::uint64_t byte_count, std::uint64_t first,
                                std::uint64_t last, std::uint64_t file_length);

// 416: no range of a file of `file_length` bytes can be served.
std::string format_unsatisfiable_head(std::uint64_t file_length);

// A plain-text error with a body of `body_length` bytes.
std::string format_error_head(std::uint16_t status, std::string_view reason, std::uint64_t body_length);

} // namespace ombrix::http
