// Content types by extension: always one of the table's header-safe texts, and blind to the
// case of ASCII letters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/answer/content_type.hpp"
#include "text/ascii.hpp"

namespace {

// Has to list every text content_type_for can return: a type missing here fails the check on the
// first input that reaches it.
constexpr std::string_view known[] = {
    "text/html; charset=utf-8",
    "text/javascript; charset=utf-8",
    "text/css; charset=utf-8",
    "text/csv; charset=utf-8",
    "text/plain; charset=utf-8",
    "application/json",
    "application/wasm",
    "image/svg+xml",
    "image/png",
    "image/jpeg",
    "image/x-icon",
    "font/woff",
    "font/woff2",
    ombrix::http::default_content_type,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string_view type = ombrix::http::content_type_for(path);
    bool listed = false;
    for (std::string_view k : known) listed = listed || k == type;
    FUZZ_CHECK(listed);

    std::string upper = path;
    // Raises the whole path, not only its extension: "a.Js" becomes "A.JS" and must keep its type.
    // Bytes outside a to z stay as they are.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    FUZZ_CHECK(ombrix::http::content_type_for(upper) == type);
    std::string lower = path;
    for (char& c : lower) c = ombrix::text::to_ascii_lower(c);
    // Compared with the same `type` as the upper-case form, so all three spellings have to agree.
    FUZZ_CHECK(ombrix::http::content_type_for(lower) == type);
    return 0;
}
