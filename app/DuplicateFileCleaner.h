#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

#include "app/ScannerSignals.h"
#include "clean/BackupFolder.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "record/FileRecord.h"
#include "scan/ReadEstimate.h"
#include "workflow/Workflow.h"

class QCheckBox;
class QCloseEvent;
class QFileSystemWatcher;
class QLabel;
class QProgressBar;
class QTimer;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace velkaro::app {

class CleaningController;
class ReviewView;
class ScanController;
class ScanMessageRelay;

// The program's only window. It owns every piece of state: the chosen folder, the widgets,
// the message bridge, the controller of the scans and the one that runs cleaning runs and
// their undo, each on a thread of its own.
// The widget fields are public so that tests can drive the real window.
class DuplicateFileCleaner : public QWidget {
    Q_OBJECT

public:
    DuplicateFileCleaner();
    ~DuplicateFileCleaner() override;

    // Where each group's surplus copies go instead of the folder bak at the kept file's
    // drive root; for tests only.
    void set_backup_folder_for_tests(clean::BackupFolderFor backup_folder)
    {
        backup_folder_for = std::move(backup_folder);
    }
    // Called on the cleaning run's thread between the comparison of a duplicate and its
    // move; for tests only.
    void set_before_move_for_tests(clean::CleaningRun::MomentHook hook) { before_move = std::move(hook); }

    QString folder_path;
    ScannerSignals* signals = nullptr;
    QPushButton* select_btn = nullptr;
    QLabel* path_label = nullptr;
    // Checked: files unchanged since an earlier scan are not read again (the fingerprint cache).
    QCheckBox* cache_check = nullptr;
    // Checked: a file whose size no other file shares is listed unread, without a digest,
    // and only files still alike after a look at their ends are read whole.
    QCheckBox* same_size_check = nullptr;
    QPushButton* scan_btn = nullptr;
    QLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    // The review of the last scan's plan and the log, one tab each.
    QTabWidget* result_tabs = nullptr;
    ReviewView* review_view = nullptr;
    QTextEdit* log_area = nullptr;
    QPushButton* clean_btn = nullptr;
    QPushButton* undo_btn = nullptr;
    // Runs the scans; it holds the current scan with its pool (executor()).
    ScanController* scan_controller = nullptr;
    // The plan of a clean of the last scan's report, made from the scan's own results on the
    // scan's thread and taken over here with the scan's end; what "自动清除" carries
    // out. None before a scan, and none where the scan's report was not written.
    std::shared_ptr<clean::CleaningPlan> plan_;

public Q_SLOTS:
    void select_folder();
    void start_scanning();

public:
    std::optional<FileRecord> calculate_hash_and_info(const std::string& filepath);

public Q_SLOTS:
    void update_scan_label(int count);
    void update_status_label(const QString& text);
    void on_scan_finished();
    void perform_cleaning();
    void undo_cleaning();
    void append_log(const QString& message);
    void update_progress_bar(int done, int total);
    // The bar, and during a scan what its reading tells in the status line.
    void update_progress(int done, int total, qint64 bytes_read);

protected:
    // Closing during a cleaning run waits for the move under way and stops the run there,
    // so that no file is left half moved and the journal names every move.
    void closeEvent(QCloseEvent* event) override;

private:
    void init_ui();
    void on_run_finished();
    // The undo button offered for the journal of the last cleaning run that moved something.
    void offer_undo();
    void show_pending_count();
    // The lock of the working folder, or none when another holds it (the log says so).
    workflow::Workflow::Lock lock_working_folder();
    workflow::Workflow current_workflow() const { return workflow::Workflow(backup_folder_for); }

    ScanMessageRelay* scan_messages = nullptr;
    clean::BackupFolderFor backup_folder_for = clean::drive_root_backup_folder();
    clean::CleaningRun::MomentHook before_move;
    CleaningController* cleaning = nullptr;
    // The journal of the last cleaning run that moved something, and how many of its files
    // a restore could still move back; watched so that the undo goes when the journal does.
    std::string undo_journal;
    std::size_t undo_files = 0;
    QFileSystemWatcher* journal_watcher = nullptr;
    bool close_after_run = false;
    bool scanning = false;
    bool clean_enabled_before_restore = false;
    // A scan sends every count, up to a million of them; the status line shows the latest
    // at most this often, which is all an eye can follow, and the rest of the time the
    // GUI thread keeps up with the counts instead of repainting for each.
    static constexpr int count_repaint_interval_ms = 40;
    QTimer* count_repaint_timer = nullptr;
    int pending_count = 0;
    bool count_pending = false;
    // The bytes of the scan under way, told with its count in the status line.
    scan::ReadEstimate reading;
};

}  // namespace velkaro::app
