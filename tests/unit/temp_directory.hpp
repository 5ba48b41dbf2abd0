/*
 * Ties a directory's life to an object: the constructor makes it and the destructor deletes the
 * whole tree. Copying is deleted because two owners would both remove the same path.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed with all it holds.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class TempDirectory {
public:
    explicit TempDirectory(const std::string& prefix) : path_(create(prefix)) {}
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory()
    {
        // The overload with an error code reports a failed removal here; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path create(const std::string& prefix)
    {
        std::random_device random;
        auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        std::filesystem::create_directories(path);
        return path;
    }

    std::filesystem::path path_;
};
