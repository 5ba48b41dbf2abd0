// Request targets decoded and joined beneath a site root: the result starts with the root and
// holds no ".." segment and no drive designator; decoding always gives UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "platform/path.hpp"
#include "resolve/join_under_root.hpp"
#include "resolve/percent_decode.hpp"
#include "resolve/resolve_target.hpp"
#include "text/utf8.hpp"

namespace {

constexpr std::string_view roots[] = {"/srv/site", "/", "", "C:\\site", "/srv/caf\xC3\xA9"};

bool is_separator(char c) { return c == '/' || c == '\\'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::string_view root = roots[data[0] % std::size(roots)];
    const std::string_view target(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string decoded = ombrix::resolve::percent_decode(ombrix::resolve::target_path_of(target));
    FUZZ_CHECK(ombrix::text::is_valid_utf8(decoded));
    const std::string relative = ombrix::resolve::relative_path_of(decoded);

    const auto joined = ombrix::resolve::join_under_root(root, relative);
    if (!joined) return 0;
    FUZZ_CHECK(joined->starts_with(root));
    // Every segment after the root is a plain name.
    std::string_view rest = std::string_view(*joined).substr(root.size());
    while (!rest.empty()) {
        while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::string_view segment = rest.substr(0, end);
        FUZZ_CHECK(segment != "..");
        FUZZ_CHECK(!ombrix::platform::is_drive_designator(segment));
        rest.remove_prefix(end);
    }
    return 0;
}
