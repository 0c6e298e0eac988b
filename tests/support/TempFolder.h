#pragma once

// A fresh, uniquely named folder for one test, removed with everything in it afterwards.
// Paths go in and out as UTF-8 text, the form the platform layer takes.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velkaro::test {

inline std::filesystem::path fs_path(const std::string& utf8)
{
    return std::filesystem::u8path(utf8);
}

inline std::string utf8_path(const std::filesystem::path& path)
{
    return path.u8string();
}

// Creates the file, or replaces its content, with any missing folders above it.
inline void write_file(const std::string& path, const std::string& content)
{
    const std::filesystem::path file = fs_path(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(fs_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolder {
public:
    explicit TempFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        std::mt19937_64 random(
            std::random_device{}()
            ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate = base / ("velkaro-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder under " + base.string());
    }

    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& fs() const { return path_; }
    std::string path() const { return utf8_path(path_); }
    // The path of an entry inside, as UTF-8 text; name may hold '/' for deeper entries.
    std::string operator/(const std::string& name) const { return utf8_path(path_ / fs_path(name)); }

private:
    std::filesystem::path path_;
};

}  // namespace velkaro::test
