#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Expected.h"
#include "report/ReportTable.h"
#include "report/SharedStringTable.h"
#include "report/SheetParser.h"
#include "report/XlsxArchive.h"

namespace velkaro::report {

// Reads a worksheet whose rows go to a row sink with the rows parsed on several threads.
// Parsing the XML is most of the time a cleaning run waits before its first move, and a
// worksheet is a long run of row elements that do not depend on each other: the stream is
// cut after "</row>" end tags into slices, each slice is parsed on its own, and the rows
// reach the sink in the order in which they stand.
// The part's own parser reads everything else: the start up to and including the header
// row, the end after the last row, and every slice that is not a plain run of rows.
// A slice is cut only where no comment, CDATA section or processing instruction can be
// open, so "</row>" there is markup; a slice that does not parse as a run of whole row
// elements goes to the part's parser instead, together with everything after it, so a
// file that does anything unusual is read exactly as the part's parser alone would read it.
class ParallelSheetSink : public PartSink {
public:
    // The bytes the table may claim in all, as of now.
    using TableLimit = std::function<std::uint64_t()>;

    struct Settings {
        std::size_t slice_bytes = std::size_t{1} << 20;
        int threads = 2;  // 0: no slices, the part's parser reads every row
    };

    // primary: the part's parser; table: the one it fills, with its row sink set.
    ParallelSheetSink(SheetParser& primary, const SharedStringTable& strings, ReportTable& table,
                      std::uint64_t& table_bytes, TableLimit table_limit, Settings settings);
    ~ParallelSheetSink() override;
    ParallelSheetSink(const ParallelSheetSink&) = delete;
    ParallelSheetSink& operator=(const ParallelSheetSink&) = delete;

    void* buffer(std::size_t size) override;
    Expected<bool> consume(std::size_t size, bool last) override;

    // Slices parsed apart from the part's parser so far; for tests.
    std::size_t slices_parsed_apart() const { return slices_parsed_apart_; }

private:
    struct Slice;

    // Where the text that is waiting can be cut: just after its last "</row>", or 0.
    std::size_t cut_point() const;
    bool may_start_slices() const;
    void hand_out(std::size_t cut);
    // Sends the rows of finished slices to the sink, in order, and waits for the oldest
    // while more than keep_at_most are handed out.
    Expected<bool> deliver(std::size_t keep_at_most);
    Expected<bool> feed_primary(const char* data, std::size_t size, bool last);
    void work();
    void parse(Slice& slice) const;

    SheetParser& primary_;
    const SharedStringTable& strings_;
    ReportTable& table_;
    std::uint64_t& table_bytes_;
    TableLimit table_limit_;
    Settings settings_;

    std::string waiting_;         // received, not yet cut
    std::size_t received_ = 0;    // size of waiting_ before the last buffer() call
    std::size_t primary_fed_ = 0;  // bytes the part's parser has been given
    bool slices_allowed_ = true;  // false for good once anything unusual was seen
    std::size_t slices_parsed_apart_ = 0;

    std::deque<std::unique_ptr<Slice>> in_order_;  // handed out, not yet delivered
    std::vector<std::unique_ptr<Slice>> spare_;    // delivered; kept for their memory
    std::vector<std::string> row_;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable slice_done_;
    std::deque<Slice*> to_parse_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velkaro::report
