#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace velkaro::clean {

// One thing a restore has to tell whoever watches it, as plain data: the texts layer words
// it. Paths are the journal's own, raw: a journal may hold any bytes. An event of a line
// that could be read carries the line's number, its original path and its backup.
struct RestoreEvent {
    enum class Kind : std::uint8_t {
        Started,           // path: the journal
        ReadInterrupted,   // path: the journal; detail: why the rest of it cannot be read
        Stopped,           // count: lines left unhandled on the caller's request
        Finished,          // count: files restored; refused: lines not restored
        LineUnrecognised,  // line; detail: why it is no move record
        LineRefused,       // line, reason: the line would lead elsewhere than a backup's way back
        NotRestored,       // line, reason: the file's way back is not free or its backup not as recorded
        AlreadyInPlace,    // line: the move never happened, the file stands at its original path
        FolderCreated,     // line; folder: made on the way to the original path
        Restored,          // line; count: files restored so far, this one included; reason:
                           // BackupChanged where the backup was not as recorded
        TornLastLine,      // line: the journal's last line, cut off part way: it names no move
        TimeNotSet,        // line; detail: why the restored file could not be given its recorded time
    };
    // Why a line was refused or its file not restored; detail, where given, is the error
    // of a lower layer that the reason goes on with.
    enum class Reason : std::uint8_t {
        None,
        LineTooLong,             // longer than any move record
        OriginalNotPlain,        // detail: what the original path has
        BackupNotPlain,          // detail: what the backup's path has
        BackupOutsideBakFolder,  // not directly in the backup folder of its drive
        LinkOnTheWay,            // folder: a link or junction on the way to the original path
        BackupIsLink,
        OriginalNotInspectable,  // detail
        OriginalTaken,
        BackupMissing,
        BackupUnreadable,  // detail
        BackupChanged,     // size or digest not as recorded (restored all the same)
        FolderNotMade,     // folder, detail
        MoveFailed,        // detail
    };

    Kind kind = Kind::Started;
    std::size_t line = 0;  // counted from 1
    std::string path;      // the journal, or the line's original path
    std::string backup;
    std::string folder;
    Reason reason = Reason::None;
    std::string detail;
    std::size_t count = 0;
    std::size_t refused = 0;

    static RestoreEvent started(std::string journal)
    {
        return {Kind::Started, 0, std::move(journal), {}, {}, Reason::None, {}, 0, 0};
    }
    static RestoreEvent read_interrupted(std::string journal, std::string error)
    {
        return {Kind::ReadInterrupted, 0, std::move(journal), {}, {}, Reason::None, std::move(error), 0, 0};
    }
    static RestoreEvent stopped(std::size_t lines_left)
    {
        return {Kind::Stopped, 0, {}, {}, {}, Reason::None, {}, lines_left, 0};
    }
    static RestoreEvent finished(std::size_t restored, std::size_t refused)
    {
        return {Kind::Finished, 0, {}, {}, {}, Reason::None, {}, restored, refused};
    }
    static RestoreEvent line_unrecognised(std::size_t line, std::string error)
    {
        return {Kind::LineUnrecognised, line, {}, {}, {}, Reason::None, std::move(error), 0, 0};
    }
    static RestoreEvent line_too_long(std::size_t line)
    {
        return {Kind::LineRefused, line, {}, {}, {}, Reason::LineTooLong, {}, 0, 0};
    }
    static RestoreEvent line_refused(std::size_t line, std::string from, std::string to, Reason reason,
                                     std::string detail = {}, std::string folder = {})
    {
        return {Kind::LineRefused,
                line,
                std::move(from),
                std::move(to),
                std::move(folder),
                reason,
                std::move(detail),
                0,
                0};
    }
    static RestoreEvent not_restored(std::size_t line, std::string from, std::string to, Reason reason,
                                     std::string detail = {}, std::string folder = {})
    {
        return {Kind::NotRestored,
                line,
                std::move(from),
                std::move(to),
                std::move(folder),
                reason,
                std::move(detail),
                0,
                0};
    }
    static RestoreEvent already_in_place(std::size_t line, std::string from, std::string to)
    {
        return {Kind::AlreadyInPlace, line, std::move(from), std::move(to), {}, Reason::None, {}, 0, 0};
    }
    static RestoreEvent folder_created(std::size_t line, std::string from, std::string to, std::string folder)
    {
        return {Kind::FolderCreated, line, std::move(from), std::move(to), std::move(folder), Reason::None, {}, 0, 0};
    }
    static RestoreEvent restored(std::size_t line, std::string from, std::string to, std::size_t restored_so_far)
    {
        return {Kind::Restored, line, std::move(from), std::move(to), {}, Reason::None, {}, restored_so_far, 0};
    }
    // Restored, though the backup's content was no longer what was moved: written to after
    // its move (a program that still had it open), it is the newest version and goes back.
    static RestoreEvent restored_changed(std::size_t line, std::string from, std::string to,
                                         std::size_t restored_so_far)
    {
        return {Kind::Restored,  line, std::move(from), std::move(to), {}, Reason::BackupChanged, {},
                restored_so_far, 0};
    }
    static RestoreEvent torn_last_line(std::size_t line)
    {
        return {Kind::TornLastLine, line, {}, {}, {}, Reason::None, {}, 0, 0};
    }
    static RestoreEvent time_not_set(std::size_t line, std::string from, std::string to, std::string error)
    {
        return {Kind::TimeNotSet, line, std::move(from), std::move(to), {}, Reason::None, std::move(error), 0, 0};
    }

    bool operator==(const RestoreEvent& other) const
    {
        return kind == other.kind && line == other.line && path == other.path && backup == other.backup
               && folder == other.folder && reason == other.reason && detail == other.detail && count == other.count
               && refused == other.refused;
    }
    bool operator!=(const RestoreEvent& other) const { return !(*this == other); }
};

}  // namespace velkaro::clean
