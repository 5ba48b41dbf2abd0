/*
 * Gives HttpError values their category and message texts, so they travel as std::error_code
 * beside system errors.
 */
#include "http/connection/http_error.hpp"

#include <string>

namespace ombrix::http {

const std::error_category& http_error_category() noexcept
{
    struct Category final : std::error_category {
        const char* name() const noexcept override { return "http"; }
        std::string message(int value) const override
        {
            switch (static_cast<HttpError>(value)) {
            case HttpError::zero_bytes_written: return "zero bytes written";
            case HttpError::request_head_too_large: return "request head too large";
            }
            return "unknown error";
        }
    };
    // One shared instance, because error categories compare by address: a second object would make
    // equal codes differ.
    static const Category category;
    return category;
}

} // namespace ombrix::http
