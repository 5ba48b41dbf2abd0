#include "platform/path.hpp"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

#include "platform/posix/errors.hpp"

namespace ombrix::platform {

std::size_t path_root_length(std::string_view path) noexcept { return path.starts_with('/') ? 1 : 0; }

Result<std::string> executable_path()
{
#ifdef __APPLE__
    // The path the program was started by, which may be a symbolic link; resolved, as Linux's
    // /proc/self/exe is, so that a program started through a link serves its target's folder.
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0)
        return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    path.resize(path.find('\0'));
    return canonical_path(path);
#else
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) return posix::fail();
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
#endif
}

Result<std::string> canonical_path(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::string terminated(path);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(terminated.c_str(), nullptr), &std::free);
    if (!resolved) return posix::fail();
    return std::string(resolved.get());
}

} // namespace ombrix::platform
