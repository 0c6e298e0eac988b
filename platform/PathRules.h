#pragma once

#include <cstddef>
#include <string>

namespace velkaro::platform {

struct NameParts {
    std::string base;  // the name before its extension (the whole name when it has none)
    std::string ext;   // from the last dot on, or empty
};

// Path syntax of one platform family. Pure text rules, the same on every build, so
// both flavours are tested everywhere.
class PathRules {
public:
    enum class Flavour { Windows, Posix };

    static PathRules windows() { return PathRules(Flavour::Windows); }
    static PathRules posix() { return PathRules(Flavour::Posix); }
    static PathRules native();

    Flavour flavour() const { return flavour_; }
    char separator() const;           // '\\' or '/'
    bool is_separator(char c) const;  // both slashes on Windows, only '/' on POSIX

    // folder + separator + name, without doubling a separator the folder already ends in.
    std::string join(const std::string& folder, const std::string& name) const;

    // Windows: "C:" or the leading pair of separators with server and share
    // ("//server/share"), exactly as written; POSIX: always empty.
    std::string drive_prefix(const std::string& path) const;

    // The text after the last separator.
    std::string base_name(const std::string& path) const;

    // The folder that holds path: the text before base_name, without the separators that
    // end it but keeping a root's own one ("/", "C:\\", "//server/share/"); "." for a bare
    // name, which is in the current folder.
    std::string parent_folder(const std::string& path) const;

    // "archive.tar.gz" -> {"archive.tar", ".gz"}; "README" and ".profile" have no extension.
    static NameParts split_extension(const std::string& file_name);

private:
    explicit PathRules(Flavour flavour) : flavour_(flavour) {}
    Flavour flavour_;
};

}  // namespace velkaro::platform
