/*
 * Reads the journal line by line and counts those whose backup opens while their original path is
 * free; a line that fails a test is passed over without an error.
 */
#include "clean/RestorableFiles.h"

#include "clean/JournalEntry.h"
#include "clean/JournalReader.h"
#include "platform/FileSystem.h"
#include "platform/PinnedFile.h"

namespace velkaro::clean {

Expected<std::size_t> RestorableFiles::count(const std::string& journal_path)
{
    JournalReader journal;
    if (const Expected<void> opened = journal.open(journal_path); !opened) return opened.error();
    std::size_t restorable = 0;
    platform::PinnedFile backup;
    const Expected<void> read = journal.read_lines([&](const JournalReader::Line& line) {
        if (line.overlong) return;
        const Expected<JournalEntry> entry = JournalEntry::parse(line.text);
        // A line that is no move record has no paths, so this test comes first.
        if (!entry || platform::entry_exists(entry->from)) return;
        // Opened without following a link, as the restore takes it.
        if (!backup.open(entry->to)) return;
        (void)backup.close();
        ++restorable;
    });
    // A journal that breaks off gives its error, not the count so far.
    if (!read) return read.error();
    return restorable;
}

}  // namespace velkaro::clean
