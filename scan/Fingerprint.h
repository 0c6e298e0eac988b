#pragma once

#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "record/FileRecord.h"
#include "scan/FileFingerprint.h"

namespace velkaro::platform {
class FolderHandle;
}

namespace velkaro::scan {

class FileDigester;
class FingerprintLookup;
class LocalTimeTexts;
class SettleMargins;

// Turns one path into its File record: the status (links followed) and its two local
// times first, then the SHA-1 of the content read in blocks of at most 64 KiB.
// Anything but a regular file, and a path that is not valid UTF-8, is an error whose
// message is the system's one-line description.
Expected<FileRecord> fingerprint_file(const std::string& path);

// The same, in the compact form a scan holds; the path is the caller's to keep.
Expected<FileFingerprint> take_fingerprint(const std::string& path);
// The same with the caller's digester and time texts, for one file after another on one
// thread. With margins: the fingerprint tells whether the file's times had settled when
// the scan started, and with a cache too, a file it knows in this very state, read once
// its times had settled, is not read, where the margins say a look-up pays for the file. With a folder: the open folder the path lies
// directly in (its path the path's beginning), where the file is looked at and opened by
// its name.
Expected<FileFingerprint> take_fingerprint(const std::string& path, FileDigester& digester, LocalTimeTexts& times,
                                           FingerprintLookup* cache = nullptr,
                                           const platform::FolderHandle* folder = nullptr,
                                           SettleMargins* margins = nullptr);

// What the file's status alone gives, the row's times and the size, without opening it
// (no digest). A cloud placeholder is an error of its own code, as when it is opened.
Expected<FileFingerprint> take_status(const std::string& path, LocalTimeTexts& times,
                                      const platform::FolderHandle* folder = nullptr);

// As take_fingerprint, but a file longer than two FileDigester::ends_block gets the digest
// of its ends alone (ends_only), unless the cache knows its whole digest.
Expected<FileFingerprint> take_ends_fingerprint(const std::string& path, FileDigester& digester, LocalTimeTexts& times,
                                                FingerprintLookup* cache = nullptr,
                                                const platform::FolderHandle* folder = nullptr,
                                                SettleMargins* margins = nullptr);

}  // namespace velkaro::scan
