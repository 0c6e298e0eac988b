#include "clean/AbsolutePath.h"

#include <string_view>

namespace velkaro::clean {

namespace {

bool is_dot_name(const std::string& name)
{
    return name == "." || name == "..";
}

// Windows drops a trailing dot or space from a name ("bak." opens "bak", "..." may reach
// the parent) and reads "name:stream" as a stream of the file name.
bool is_ambiguous_windows_name(const std::string& name)
{
    return name.back() == '.' || name.back() == ' ' || name.find(':') != std::string::npos;
}

// The server and share of a "//server/share" prefix must be plain names: "\\?\" and
// "\\.\" open the system's device namespaces, where no path rules apply.
bool is_plain_share_prefix(const platform::PathRules& rules, const std::string& prefix)
{
    if (prefix.size() == 2) return true;  // "C:"
    std::size_t begin = 2;
    while (begin < prefix.size()) {
        std::size_t end = begin;
        while (end < prefix.size() && !rules.is_separator(prefix[end])) ++end;
        const std::string name = prefix.substr(begin, end - begin);
        if (is_dot_name(name) || name == "?" || is_ambiguous_windows_name(name)) return false;
        begin = end + 1;
    }
    return true;
}

std::string with_forward_slashes(std::string text)
{
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

// The length of path's root ("/", "D:\", "\\server\share\"), after every name below it
// has passed the checks and been handed to on_name; the reason where one fails.
template <typename OnName>
Expected<std::size_t> walk_names(const platform::PathRules& rules, const std::string& path, OnName&& on_name)
{
    const bool windows = rules.flavour() == platform::PathRules::Flavour::Windows;
    if (path.find('\0') != std::string::npos) return make_error("含有空字符");
    const std::string prefix = rules.drive_prefix(path);
    if ((windows && (prefix.empty() || !is_plain_share_prefix(rules, prefix))) || path.size() <= prefix.size()
        || !rules.is_separator(path[prefix.size()])) {
        return make_error(windows ? "不是以盘符或共享名开头的绝对路径" : "不是绝对路径");
    }
    const std::size_t root_size = prefix.size() + 1;
    std::size_t begin = root_size;
    for (;;) {
        std::size_t end = begin;
        while (end < path.size() && !rules.is_separator(path[end])) ++end;
        const std::string_view name = std::string_view(path).substr(begin, end - begin);
        if (name.empty()) return make_error("含有空的路径段 (多余的分隔符)");
        if (name == "." || name == "..") return make_error("含有 '.' 或 '..' 路径段");
        // Every path reaches Windows in its literal form, where a trailing dot or space is
        // part of the name; "name:stream" would still name a stream of the file "name".
        if (windows && name.find(':') != std::string_view::npos) return make_error("含有带冒号的路径段");
        on_name(name);
        if (end == path.size()) return root_size;
        begin = end + 1;
    }
}

}  // namespace

Expected<AbsolutePath> split_absolute_path(const platform::PathRules& rules, const std::string& path)
{
    AbsolutePath parts;
    const Expected<std::size_t> root_size =
        walk_names(rules, path, [&parts](std::string_view name) { parts.names.emplace_back(name); });
    if (!root_size) return root_size.error();
    parts.root = path.substr(0, *root_size);
    return parts;
}

Expected<void> check_absolute_path(const platform::PathRules& rules, const std::string& path)
{
    const Expected<std::size_t> root_size = walk_names(rules, path, [](std::string_view) {});
    if (!root_size) return root_size.error();
    return {};
}

bool lies_directly_in(const platform::PathRules& rules, const AbsolutePath& file, const AbsolutePath& folder)
{
    const bool windows = rules.flavour() == platform::PathRules::Flavour::Windows;
    const bool same_root =
        windows ? with_forward_slashes(file.root) == with_forward_slashes(folder.root) : file.root == folder.root;
    if (!same_root || file.names.size() != folder.names.size() + 1) return false;
    for (std::size_t i = 0; i < folder.names.size(); ++i) {
        if (file.names[i] != folder.names[i]) return false;
    }
    return true;
}

}  // namespace velkaro::clean
