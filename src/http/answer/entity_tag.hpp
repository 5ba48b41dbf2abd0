#pragma once
// Entity tags: the form this server gives a file's version, and the lists clients send back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.hpp"

namespace ombrix::http {

struct EntityTag {
    bool weak = false;
    std::string_view opaque; // with its double quotes

    friend bool operator==(const EntityTag&, const EntityTag&) = default;
};

// The strong tag of a file's version: its length, its modification and change times in
// nanoseconds since 1970 (two's complement for earlier times), its volume and its index there,
// each in lower-case hex without leading zeros, joined by "-" inside double quotes:
// "4d2-ae1b981c3a4d715-ae1b981c3a4d715-803-1e2b4".
std::string format_entity_tag(std::uint64_t length, const platform::FileStamp& stamp);

// One whole entity-tag: an optional "W/", then a double-quoted run of tag characters (any byte
// but controls, space, '"' and DEL).
std::optional<EntityTag> parse_entity_tag(std::string_view text) noexcept;

// Strong comparison: neither is weak and the quoted texts are the same.
bool strong_match(EntityTag a, EntityTag b) noexcept;

// Weak comparison: the quoted texts are the same, weak or not.
bool weak_match(EntityTag a, EntityTag b) noexcept;

enum class Comparison : std::uint8_t { strong, weak };

// Whether the If-None-Match style `list` ("*", or entity tags separated by commas, empty
// elements allowed) names `current`; nothing when the list is malformed.
std::optional<bool> list_names(std::string_view list, EntityTag current, Comparison comparison) noexcept;

} // namespace ombrix::http
