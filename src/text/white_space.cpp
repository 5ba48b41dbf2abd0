#include "text/white_space.hpp"

#include "text/utf8.hpp"

namespace ombrix::text {
namespace {

// Bytes of the White_Space character starting at `at`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t at) noexcept
{
    Utf8Step step = decode_utf8(text, at);
    return step.well_formed && is_white_space(step.code_point) ? step.length : 0;
}

// Bytes of the White_Space character ending at `end`, or 0 when there is none.
std::size_t white_space_before(std::string_view text, std::size_t end) noexcept
{
    // Back up over continuation bytes to the lead; White_Space needs at most three bytes.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    Utf8Step step = decode_utf8(text, start);
    bool ends_here = start + step.length == end;
    return ends_here && step.well_formed && is_white_space(step.code_point) ? step.length : 0;
}

} // namespace

std::string_view trim_white_space(std::string_view text) noexcept
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = white_space_at(text, begin);
        if (length == 0) break;
        begin += length;
    }
    if (begin == text.size()) return {};
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t length = white_space_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text, std::size_t max_words)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (i < text.size() && words.size() < max_words) {
        std::size_t space = white_space_at(text, i);
        if (space != 0) {
            if (in_word) words.push_back(text.substr(word_start, i - word_start));
            in_word = false;
            i += space;
            continue;
        }
        if (!in_word) word_start = i;
        in_word = true;
        i += decode_utf8(text, i).length;
    }
    if (in_word && words.size() < max_words) words.push_back(text.substr(word_start, i - word_start));
    return words;
}

} // namespace ombrix::text
