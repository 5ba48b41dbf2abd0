// The connection handler's reading of a request head, fed from memory in receives of varying
// size: the reader never hands out more than its cap, hands out the stream's bytes in order,
// and a head that is answered came from a UTF-8 first line whose first two words are its method
// and target, has UTF-8 Range and condition values, each from a line of its name, and keeps a Fetch Metadata word only
// when a line of that name with that word was handed out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "check.hpp"
#include "http/limits.hpp"
#include "http/request/line_reader.hpp"
#include "http/request/request_head.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace {

// Hands out `stream` in receives whose sizes follow `sizes` round and round, never more than a
// connection's buffer holds.
struct MemoryReceiver {
    std::string_view stream;
    std::string_view sizes;
    std::size_t calls = 0;

    ombrix::Result<std::span<const char>> receive()
    {
        constexpr std::size_t buffer = ombrix::http::receive_buffer_bytes;
        const std::size_t wanted =
            sizes.empty() ? buffer : static_cast<unsigned char>(sizes[calls % sizes.size()]) * 67 + 1;
        ++calls;
        const std::size_t n = std::min({wanted, buffer, stream.size()});
        const std::span<const char> received(stream.data(), n);
        stream.remove_prefix(n);
        return received;
    }
};

// The reader as the handler sees it, keeping what its lines kept.
struct RecordingReader {
    ombrix::http::BasicLineReader<MemoryReceiver>& reader;
    std::string_view stream;
    std::size_t consumed = 0;
    std::string kept;

    ombrix::Result<std::size_t> next_line(std::string& text, std::size_t keep)
    {
        const std::size_t before = text.size();
        auto length = reader.next_line(text, keep);
        if (length) {
            const std::string_view line = std::string_view(text).substr(before);
            FUZZ_CHECK(line.size() == std::min(*length, keep));
            // What a line keeps is its start, as it came.
            FUZZ_CHECK(stream.substr(consumed).starts_with(line));
            // A line ends at its first line feed.
            const std::size_t feed = stream.substr(consumed, *length).find('\n');
            FUZZ_CHECK(feed == std::string_view::npos || feed == *length - 1);
            consumed += *length;
            kept.append(line);
        } else {
            FUZZ_CHECK(text.size() == before);
        }
        return length;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // [cap: 2 bytes][size pattern length: 1 byte][size pattern][stream]
    if (size < 3) return 0;
    const std::size_t cap = static_cast<std::size_t>(data[0]) << 8 | data[1];
    const std::size_t pattern = std::min<std::size_t>(data[2] % 8, size - 3);
    const std::string_view sizes(reinterpret_cast<const char*>(data + 3), pattern);
    const std::string_view stream(reinterpret_cast<const char*>(data + 3 + pattern), size - 3 - pattern);

    MemoryReceiver receiver{stream, sizes};
    ombrix::http::BasicLineReader<MemoryReceiver> lines(receiver, cap);
    RecordingReader reader{lines, stream};
    const ombrix::http::RequestHead head = ombrix::http::read_request_head(reader);

    FUZZ_CHECK(reader.consumed <= cap);
    // Whatever came, the head holds no more than its caps.
    FUZZ_CHECK(head.method.size() + head.target.size() <= ombrix::http::request_line_cap);
    const std::optional<std::string>* kept_values[] = {&head.range_value, &head.conditions.if_none_match,
                                                       &head.conditions.if_modified_since, &head.conditions.if_range};
    for (const std::optional<std::string>* value : kept_values)
        FUZZ_CHECK(!*value || (*value)->size() <= ombrix::http::header_line_cap);

    using Status = ombrix::http::RequestHead::Status;
    if (head.status != Status::complete) FUZZ_CHECK(head.method.empty() && head.target.empty());
    if (head.status == Status::unanswered) return 0;
    // An answered head read its first line whole.
    const std::size_t feed = stream.find('\n');
    const std::string_view first_line = feed == std::string_view::npos ? stream : stream.substr(0, feed + 1);
    FUZZ_CHECK(first_line.size() <= reader.consumed);
    FUZZ_CHECK(first_line.size() <= ombrix::http::request_line_cap);
    FUZZ_CHECK(ombrix::text::is_valid_utf8(first_line));
    if (head.status == Status::bad_request_line) {
        FUZZ_CHECK(ombrix::text::split_words(first_line, 2).size() < 2);
        return 0;
    }

    // The line is white space, the method, white space, the target, then nothing or white space.
    std::string_view rest = first_line;
    const std::string_view words[] = {head.method, head.target};
    for (const std::string_view word : words) {
        const auto parts = ombrix::text::split_words(word, 2);
        FUZZ_CHECK(parts.size() == 1 && parts[0] == word);
        const std::size_t at = rest.find(word);
        FUZZ_CHECK(at != std::string_view::npos);
        FUZZ_CHECK(ombrix::text::trim_white_space(rest.substr(0, at)).empty());
        FUZZ_CHECK(word.data() == head.method.data() || at > 0);
        rest.remove_prefix(at + word.size());
    }
    const auto after = ombrix::text::split_words(rest, 1);
    FUZZ_CHECK(after.empty() || after[0].data() != rest.data());
    for (const std::optional<std::string>* value : kept_values) {
        if (!*value) continue;
        FUZZ_CHECK(ombrix::text::is_valid_utf8(**value));
        FUZZ_CHECK(ombrix::text::trim_white_space(**value) == **value);
        FUZZ_CHECK((*value)->find('\n') == std::string::npos);
    }

    std::string lower = reader.kept;
    std::ranges::transform(lower, lower.begin(), ombrix::text::to_ascii_lower);
    const auto handed_out = [&](std::string_view text) { return lower.find(text) != std::string::npos; };
    const ombrix::http::FetchMetadata& fetch = head.fetch_metadata;
    using ombrix::http::FetchDest, ombrix::http::FetchMode, ombrix::http::FetchSite;
    FUZZ_CHECK(fetch.site == FetchSite::absent || handed_out("sec-fetch-site"));
    FUZZ_CHECK(fetch.mode == FetchMode::absent || handed_out("sec-fetch-mode"));
    FUZZ_CHECK(fetch.dest == FetchDest::absent || handed_out("sec-fetch-dest"));
    FUZZ_CHECK(fetch.site != FetchSite::cross_site || handed_out("cross-site"));
    FUZZ_CHECK(fetch.mode != FetchMode::navigate || handed_out("navigate"));
    // A condition is kept only from a line of its name, and its value is in what was handed out.
    const std::pair<const std::optional<std::string>*, std::string_view> conditions[] = {
        {&head.conditions.if_none_match, "if-none-match"},
        {&head.conditions.if_modified_since, "if-modified-since"},
        {&head.conditions.if_range, "if-range"},
    };
    for (const auto& [value, name] : conditions)
        FUZZ_CHECK(!*value || (handed_out(name) && reader.kept.find(**value) != std::string::npos));
    return 0;
}
