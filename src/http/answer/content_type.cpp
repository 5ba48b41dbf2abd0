#include "http/answer/content_type.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/path.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace ombrix::http {
namespace {

constexpr auto content_types = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"json", "application/json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
});

// The longest key: a longer extension matches nothing, so none longer is ever copied.
constexpr std::size_t longest_extension = [] {
    std::size_t longest = 0;
    for (const auto& entry : content_types) longest = std::max(longest, entry.first.size());
    return longest;
}();

} // namespace

std::string_view content_type_for(std::string_view path) noexcept
{
    std::size_t name_start = path.size();
    while (name_start > 0 && !platform::is_path_separator(path[name_start - 1])) --name_start;
    std::string_view name = path.substr(name_start);
    // A step of its own, though the dot rules below would give the default too: no plain name.
    if (name == "." || name == "..") return default_content_type;

    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return default_content_type; // none, or ".htaccess"
    std::string_view extension = name.substr(dot + 1);
    // The UTF-8 check is a rule of its own, though no key (all ASCII) could match such bytes.
    if (extension.empty() || extension.size() > longest_extension || !text::is_valid_utf8(extension))
        return default_content_type;

    // Only the extension is copied, into a buffer long enough for any key.
    std::array<char, longest_extension> lowered{};
    for (std::size_t i = 0; i < extension.size(); ++i) lowered[i] = text::to_ascii_lower(extension[i]);
    std::string_view key(lowered.data(), extension.size());
    for (const auto& [known, type] : content_types)
        if (known == key) return type;
    return default_content_type;
}

} // namespace ombrix::http
