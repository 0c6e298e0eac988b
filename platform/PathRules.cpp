/*
 * Takes paths apart and joins them purely as text, without asking the file system, under the
 * separators of the chosen flavour. The drive prefix is the base of the other splits: base_name
 * never reaches into it, and parent_folder uses its length to know where a root ends.
 */
#include "platform/PathRules.h"

namespace velkaro::platform {

namespace {

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

PathRules PathRules::native()
{
#ifdef _WIN32
    return windows();
#else
    return posix();
#endif
}

char PathRules::separator() const
{
    return flavour_ == Flavour::Windows ? '\\' : '/';
}

bool PathRules::is_separator(char c) const
{
    return c == '/' || (flavour_ == Flavour::Windows && c == '\\');
}

std::string PathRules::join(const std::string& folder, const std::string& name) const
{
    // Without this case an empty folder and "a" would become "/a", a path from the root.
    if (folder.empty()) {
        return name;
    }
    if (is_separator(folder.back())) {
        return folder + name;
    }
    return folder + separator() + name;
}

std::string PathRules::drive_prefix(const std::string& path) const
{
    if (flavour_ != Flavour::Windows) {
        return {};
    }
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        return path.substr(0, 2);
    }
    // A network path: two separators, then a server name and a share name, both non-empty.
    if (path.size() < 3 || !is_separator(path[0]) || !is_separator(path[1]) || is_separator(path[2])) {
        return {};
    }
    std::size_t server_end = 2;
    while (server_end < path.size() && !is_separator(path[server_end])) {
        ++server_end;
    }
    const std::size_t share_begin = server_end + 1;
    // Rejects "//srv", where share_begin is past the end, and "//srv//x", where the share name is
    // empty.
    if (share_begin >= path.size() || is_separator(path[share_begin])) {
        return {};
    }
    std::size_t share_end = share_begin;
    while (share_end < path.size() && !is_separator(path[share_end])) {
        ++share_end;
    }
    // For "//srv/share/x" the server ends at 5, the share runs from 6 to 11, and the result is
    // "//srv/share".
    return path.substr(0, share_end);
}

std::string PathRules::base_name(const std::string& path) const
{
    // "C:a.txt" names a.txt on drive C: the drive prefix is never part of a name.
    const std::size_t prefix_length = drive_prefix(path).size();
    std::size_t begin = path.size();
    while (begin > prefix_length && !is_separator(path[begin - 1])) {
        --begin;
    }
    // A path that ends in a separator, or is only a prefix, gives an empty name.
    return path.substr(begin);
}

std::string PathRules::parent_folder(const std::string& path) const
{
    std::string folder = path.substr(0, path.size() - base_name(path).size());
    if (folder.empty()) {
        return ".";
    }
    // The prefix plus one separator is the shortest root: "C:\a" keeps "C:\" (3 characters), while
    // "/usr//x" is trimmed to "/usr".
    const std::size_t root_size = drive_prefix(path).size() + 1;
    while (folder.size() > root_size && is_separator(folder.back())) {
        folder.pop_back();
    }
    return folder;
}

NameParts PathRules::split_extension(const std::string& file_name)
{
    const std::size_t dot = file_name.rfind('.');
    // A dot with nothing but dots before it starts no extension, so "..a" stays whole; "a." splits
    // into "a" and ".".
    if (dot == std::string::npos || file_name.find_first_not_of('.') >= dot) {
        return NameParts{file_name, {}};
    }
    return NameParts{file_name.substr(0, dot), file_name.substr(dot)};
}

}  // namespace velkaro::platform
