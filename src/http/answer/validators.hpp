#pragma once
// A file version's validators: what its answers carry so that a client can tell a changed file
// from the one it holds.

#include <cstdint>
#include <string>

#include "platform/file.hpp"

namespace ombrix::http {

struct Validators {
    std::string last_modified;         // the IMF-fixdate of modified_seconds
    std::string entity_tag;            // strong: changes with the length, the time or the file
    std::int64_t modified_seconds = 0; // the modification time, whole seconds since 1970 (floor)

    friend bool operator==(const Validators&, const Validators&) = default;
};

// The validators of a file of `length` bytes with `stamp`, both read from the open handle.
Validators validators_of(std::uint64_t length, const platform::FileStamp& stamp);

} // namespace ombrix::http
