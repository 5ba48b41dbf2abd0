/*
 * Converts between UTF-16 and UTF-8 and splits a command line into arguments. Unpaired surrogates
 * survive the round trip: append_utf8 encodes them like other code points below 0x10000, and
 * utf8_to_utf16 tries encoded_surrogate_at before the general decoder. The splitter works on
 * UTF-16 alone in one pass, a single index running through the name and then the arguments.
 */
#include "platform/utf16.hpp"

#include "text/utf8.hpp"

namespace ombrix::platform {
namespace {

bool is_high_surrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200
        // give 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// The surrogate encoded at `at` in the three-byte form utf16_to_utf8 writes, or 0.
char32_t encoded_surrogate_at(std::string_view text, std::size_t at) noexcept
{
    if (at + 3 > text.size()) return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // After ED, a second byte of 80 to 9F belongs to ordinary characters up to U+D7FF; only A0 to
    // BF encodes a surrogate. ED A0 80 gives 0xD800.
    if (byte(0) != 0xED || byte(1) < 0xA0 || byte(1) > 0xBF || (byte(2) & 0xC0) != 0x80) return 0;
    return 0xD000 | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
}

bool is_blank(char16_t c) noexcept { return c == u' ' || c == u'\t'; }

} // namespace

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate without a low one after it, or a lone low one, falls through with its
        // own value.
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        append_utf8(out, c);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (char32_t surrogate = encoded_surrogate_at(text, i)) {
            out += static_cast<char16_t>(surrogate);
            i += 3;
            continue;
        }
        text::Utf8Step step = text::decode_utf8(text, i);
        append_utf16(out, step.code_point);
        // The loop advances only by this length, so it must be at least 1 even for ill-formed
        // bytes.
        i += step.length;
    }
    return out;
}

std::vector<std::u16string> split_command_line(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    std::size_t i = 0;

    // The program name: no escapes, a quote only groups.
    std::u16string name;
    if (i < line.size() && line[i] == u'"') {
        std::size_t close = line.find(u'"', i + 1);
        std::size_t end = close == std::u16string_view::npos ? line.size() : close;
        name = line.substr(i + 1, end - i - 1);
        // Text right after the closing quote starts the first argument, with no blank needed
        // between them.
        i = close == std::u16string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !is_blank(line[i])) name += line[i++];
    }
    arguments.push_back(std::move(name));

    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::u16string argument;
        bool quoted = false;
        // An unclosed quote runs to the end of the line, and a bare "" still yields an empty
        // argument.
        while (i < line.size() && (quoted || !is_blank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t backslashes = 0;
                while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
                if (i < line.size() && line[i] == u'"') {
                    argument.append(backslashes / 2, u'\\');
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even count the quote is not consumed: the next turn of the loop handles
                    // it as an ordinary quote.
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, u'\\');
                }
            } else if (line[i] == u'"') {
                // A doubled quote leaves the quoted state on, so "a""b c" is the single argument
                // a"b c.
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace ombrix::platform
