/*
 * Turns a folder's listing into a sorted map of plain words, so that one comparison shows a
 * missing entry, an extra one or one of the wrong kind.
 */
#pragma once

// A folder's listing as name -> kind, for comparing with what a test laid out.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/FileSystem.h"

namespace velkaro::test {

inline const char* kind_name(platform::EntryKind kind)
{
    switch (kind) {
    case platform::EntryKind::Folder: return "Folder";
    case platform::EntryKind::FolderLink: return "FolderLink";
    case platform::EntryKind::File: return "File";
    }
    return "?";
}

inline std::map<std::string, std::string> listing_of(const std::string& folder)
{
    const Expected<std::vector<platform::DirEntry>> listed = platform::list_directory(folder);
    // A failed listing fails the test here. The empty map returned afterwards could otherwise pass
    // for an empty folder.
    EXPECT_TRUE(listed.has_value()) << (listed ? "" : listed.error().message);
    std::map<std::string, std::string> kinds;
    if (listed) {
        for (const platform::DirEntry& entry : *listed) {
            // emplace keeps the first entry of a name and reports false for a second, which a map
            // alone would hide.
            EXPECT_TRUE(kinds.emplace(entry.name, kind_name(entry.kind)).second) << "listed twice: " << entry.name;
        }
    }
    return kinds;
}

}  // namespace velkaro::test
