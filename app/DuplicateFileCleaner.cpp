#include "app/DuplicateFileCleaner.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "app/CleaningController.h"
#include "app/ReviewView.h"
#include "app/ScanMessageRelay.h"
#include "clean/CleaningPlan.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"
#include "platform/WorkingFolderLock.h"
#include "report/ReportFile.h"
#include "texts/CleaningTexts.h"

namespace velkaro::app {

namespace {

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

}  // namespace

DuplicateFileCleaner::DuplicateFileCleaner() : QWidget(nullptr)
{
    folder_path = QString();
    signals = new ScannerSignals();
    // The bridge is wired before the widgets exist; nothing emits until construction ends.
    connect(signals, &ScannerSignals::update_count, this, &DuplicateFileCleaner::update_scan_label);
    connect(signals, &ScannerSignals::scan_complete, this, &DuplicateFileCleaner::on_scan_finished);
    connect(signals, &ScannerSignals::log_message, this, &DuplicateFileCleaner::append_log);
    connect(signals, &ScannerSignals::update_status, this, &DuplicateFileCleaner::update_status_label);
    connect(signals, &ScannerSignals::update_progress, this, &DuplicateFileCleaner::update_progress_bar);
    scan_messages = new ScanMessageRelay(signals, this);
    cleaning = new CleaningController(scan_messages, this);
    connect(cleaning, &CleaningController::finished, this, &DuplicateFileCleaner::on_run_finished);
    init_ui();
}

DuplicateFileCleaner::~DuplicateFileCleaner()
{
    // Its thread sends through the relay to the end, so it goes before the relay does.
    delete cleaning;
    cleaning = nullptr;
    if (monitor_thread.joinable()) monitor_thread.join();
    executor.reset();
    delete signals;
}

void DuplicateFileCleaner::init_ui()
{
    count_repaint_timer = new QTimer(this);
    count_repaint_timer->setSingleShot(true);
    count_repaint_timer->setInterval(count_repaint_interval_ms);
    connect(count_repaint_timer, &QTimer::timeout, this, [this] {
        if (!count_pending) return;
        show_pending_count();
        count_repaint_timer->start();  // more may follow: keep the pace until they stop
    });
    setWindowTitle(QStringLiteral("Velkaro"));
    setGeometry(100, 100, 800, 600);

    auto* layout = new QVBoxLayout();
    auto* folder_layout = new QHBoxLayout();

    select_btn = new QPushButton(QStringLiteral("选择文件夹"), this);
    connect(select_btn, &QPushButton::clicked, this, &DuplicateFileCleaner::select_folder);
    path_label = new QLabel(QStringLiteral("未选择任何文件夹"), this);
    // In the folder's row rather than a row of its own: a choice about how that folder is read.
    cache_check = new QCheckBox(QStringLiteral("使用指纹缓存"), this);
    cache_check->setChecked(true);
    cache_check->setToolTip(QStringLiteral("未变的文件取用上次检索时的指纹，不再读取内容；取消勾选则读取每个文件"));
    folder_layout->addWidget(select_btn);
    folder_layout->addWidget(path_label);
    folder_layout->addWidget(cache_check);
    layout->addLayout(folder_layout);

    scan_btn = new QPushButton(QStringLiteral("开始检索"), this);
    connect(scan_btn, &QPushButton::clicked, this, &DuplicateFileCleaner::start_scanning);
    layout->addWidget(scan_btn);

    status_label = new QLabel(QStringLiteral("等待开始..."), this);
    layout->addWidget(status_label);

    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 1);
    progress_bar->setValue(0);
    layout->addWidget(progress_bar);

    // The review is the first tab: after a scan it is what the user looks at before the clean.
    result_tabs = new QTabWidget(this);
    // Under their pages, as a workbook's sheets are.
    result_tabs->setTabPosition(QTabWidget::South);
    review_view = new ReviewView(result_tabs);
    result_tabs->addTab(review_view, QStringLiteral("检索结果"));
    log_area = new QTextEdit(result_tabs);
    log_area->setReadOnly(true);
    result_tabs->addTab(log_area, QStringLiteral("日志"));
    result_tabs->setCurrentWidget(log_area);
    layout->addWidget(result_tabs);

    clean_btn = new QPushButton(QStringLiteral("自动清除"), this);
    clean_btn->setVisible(false);
    connect(clean_btn, &QPushButton::clicked, this, &DuplicateFileCleaner::perform_cleaning);
    layout->addWidget(clean_btn);

    undo_btn = new QPushButton(QStringLiteral("撤销清理"), this);
    undo_btn->setVisible(false);
    connect(undo_btn, &QPushButton::clicked, this, &DuplicateFileCleaner::undo_cleaning);
    layout->addWidget(undo_btn);

    journal_watcher = new QFileSystemWatcher(this);
    connect(journal_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (QFileInfo::exists(path)) return;
        undo_files = 0;
        offer_undo();
    });

    setLayout(layout);
}

void DuplicateFileCleaner::select_folder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择要扫描的目录"));
    if (folder.isEmpty()) return;
    folder_path = folder;
    path_label->setText(folder);
}

void DuplicateFileCleaner::start_scanning()
{
    if (cleaning->running()) return;
    const std::string root = folder_path.toStdString();
    if (root.empty() || !platform::is_folder(root)) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先选择有效的文件夹！"));
        return;
    }

    std::unique_ptr<platform::WorkingFolderLock> lock = lock_working_folder();
    if (!lock) return;

    scan_btn->setEnabled(false);
    // A cleaning run must not start while this scan may still replace the report.
    clean_btn->setEnabled(false);
    scanning = true;
    offer_undo();
    status_label->setText(QStringLiteral("正在扫描..."));
    // Busy until the counting walk has found the total.
    progress_bar->setRange(0, 0);
    log_area->clear();
    // The last scan's plan is out of date from now on; the scan's lines are what there is to see.
    review_view->set_plan(nullptr);
    review_view->set_steering_enabled(false);
    result_tabs->setCurrentWidget(log_area);

    // The previous scan's monitor has sent scan_complete already; it only has to return.
    if (monitor_thread.joinable()) monitor_thread.join();
    // The last scan's plan is of a report this scan replaces.
    plan_.reset();
    scanned_plan.reset();
    scan_lock = std::move(lock);
    // The scan's threads report through the relay, which keeps their order.
    executor = std::make_unique<scan::ScanRun>(
        root, [this](const std::string& message) { scan_messages->send_log(text(message)); },
        [this](std::size_t completed_files) { scan_messages->send_count(static_cast<int>(completed_files)); },
        [this](std::size_t files_done, std::size_t files_found) {
            scan_messages->send_progress(static_cast<int>(files_done), static_cast<int>(files_found));
        });
    if (cache_check->isChecked()) executor->use_fingerprint_cache();

    // Both walks of the tree run on the monitor's thread too: on a large tree or a slow
    // share they take long, and the window keeps painting meanwhile.
    monitor_thread = std::thread(&DuplicateFileCleaner::monitor_progress, this);
}

std::optional<FileRecord> DuplicateFileCleaner::calculate_hash_and_info(const std::string& filepath)
{
    const std::optional<scan::FileFingerprint> fingerprint = scan::ScanRun::fingerprint_or_log(
        filepath, [this](const std::string& message) { Q_EMIT signals->log_message(text(message)); });
    if (!fingerprint) return std::nullopt;
    return fingerprint->record(filepath);
}

void DuplicateFileCleaner::monitor_progress()
{
    Expected<void> saved;
    // Out of memory, or the scan's workers cannot start: no report, one line, and the
    // window goes on (an exception leaving this thread would end the process).
    try {
        executor->start();
        scan_messages->send_progress(0, static_cast<int>(executor->files_found()));
        saved = executor->finish();
        if (saved) {
            // The plan of a clean of this report, from the scan's own results: its totals
            // are what a clean would free.
            Expected<clean::CleaningPlan> plan = clean::CleaningPlan::from_scan(*executor, backup_folder_for);
            if (plan) {
                scan_messages->send_log(text(texts::forecast_line(plan->forecast())));
                scanned_plan = std::make_shared<clean::CleaningPlan>(std::move(*plan));
            } else {
                scan_messages->send_log(text("[错误提醒] " + plan.error().message + "\n"));
            }
        }
    } catch (const std::exception& limit) {
        saved = make_error(std::string("内存或线程不足，运行已中止: ") + limit.what());
    }
    if (!saved) scan_messages->send_log(text("[错误提醒] " + saved.error().message + "\n"));
    last_report_saved = saved.has_value();
    // The report is in place: a cleaning run, this window's own too, may start.
    scan_lock.reset();
    // Every count and line of the scan reaches the window before the end of the scan.
    scan_messages->flush();
    Q_EMIT signals->scan_complete();
}

void DuplicateFileCleaner::update_scan_label(int count)
{
    pending_count = count;
    count_pending = true;
    // The first count after a pause shows at once; those that follow it closely wait for
    // the timer, which shows the latest of them.
    if (!count_repaint_timer->isActive()) {
        show_pending_count();
        count_repaint_timer->start();
    }
}

void DuplicateFileCleaner::show_pending_count()
{
    if (!count_pending) return;
    count_pending = false;
    status_label->setText(QStringLiteral("已完成扫描: %1 个文件").arg(pending_count));
}

void DuplicateFileCleaner::update_status_label(const QString& text)
{
    count_pending = false;  // a count still waiting must not cover this text later
    status_label->setText(text);
}

void DuplicateFileCleaner::on_scan_finished()
{
    // The final count, should it still be waiting, before the scan's closing text.
    show_pending_count();
    count_repaint_timer->stop();
    scanning = false;
    plan_ = std::move(scanned_plan);
    offer_undo();
    if (!last_report_saved) {
        // Without this scan's report there is nothing safe to clean: an older report
        // from an earlier scan must not be taken for this one.
        status_label->setText(QStringLiteral("扫描结果保存失败，无法进行去重操作。"));
        clean_btn->setEnabled(false);
        scan_btn->setEnabled(true);
        return;
    }
    status_label->setText(QStringLiteral("扫描完成，准备进行去重操作。"));
    // What the clean will do, to look at and steer before the button is pressed.
    review_view->set_plan(plan_);
    review_view->set_steering_enabled(true);
    if (plan_ && plan_->group_count() > 0) result_tabs->setCurrentWidget(review_view);
    clean_btn->setText(QStringLiteral("自动清除"));
    clean_btn->setEnabled(true);
    clean_btn->setVisible(true);
    scan_btn->setEnabled(true);
    Q_EMIT signals->log_message(QStringLiteral("[温馨提示] 扫描完毕，点击'自动清除'开始去重。\n"));
}

void DuplicateFileCleaner::perform_cleaning()
{
    if (cleaning->running()) return;
    clean_btn->setEnabled(false);
    scan_btn->setEnabled(false);
    undo_btn->setEnabled(false);
    // The run follows the plan as the review shows it now.
    review_view->set_steering_enabled(false);

    auto path = report::report_path();
    if (!path || !report::report_exists(*path)) {
        QMessageBox::critical(this, QStringLiteral("错误提示"), QStringLiteral("找不到 qv.xlsx 文件！"));
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        review_view->set_steering_enabled(true);
        offer_undo();
        return;
    }

    std::unique_ptr<platform::WorkingFolderLock> lock = lock_working_folder();
    if (!lock) {
        Q_EMIT signals->update_status(QStringLiteral("清理未能开始"));
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        review_view->set_steering_enabled(true);
        offer_undo();
        return;
    }

    // Busy while the report is read; the run's own progress follows.
    progress_bar->setRange(0, 0);
    cleaning->start_cleaning(*path, std::move(lock), backup_folder_for, plan_, before_move);
}

void DuplicateFileCleaner::undo_cleaning()
{
    // Only a journal with files left to move back is offered; a second press finds none.
    if (cleaning->running() || scanning || undo_journal.empty() || undo_files == 0) return;
    if (!QFileInfo::exists(text(undo_journal))) {
        Q_EMIT signals->log_message(text("[错误提醒] 找不到移动记录 " + platform::shown_path(undo_journal) + "\n"));
        undo_files = 0;
        offer_undo();
        return;
    }
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("撤销清理"),
                              QStringLiteral("确定要撤销上次清理吗？\n%1 个文件将从备份目录移回原处。").arg(undo_files),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes || cleaning->running() || scanning) return;

    clean_enabled_before_restore = clean_btn->isEnabled();
    clean_btn->setEnabled(false);
    scan_btn->setEnabled(false);
    undo_btn->setEnabled(false);
    review_view->set_steering_enabled(false);
    progress_bar->setRange(0, 0);
    cleaning->start_restore(undo_journal, backup_folder_for);
}

void DuplicateFileCleaner::on_run_finished()
{
    const CleaningController::Outcome& outcome = cleaning->outcome();
    if (outcome.restore) {
        if (outcome.error) {
            Q_EMIT signals->log_message(text("[错误提醒] " + outcome.error->message + "\n"));
            Q_EMIT signals->update_status(QStringLiteral("恢复未能开始"));
        }
        update_progress_bar(1, 1);
        undo_files = outcome.restorable;
        clean_btn->setEnabled(clean_enabled_before_restore);
        scan_btn->setEnabled(true);
        review_view->set_steering_enabled(true);
    } else if (outcome.error) {
        Q_EMIT signals->log_message(text("[错误提醒] " + outcome.error->message + "\n"));
        Q_EMIT signals->update_status(QStringLiteral("清理未能开始"));
        update_progress_bar(0, 1);
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        review_view->set_steering_enabled(true);
    } else {
        if (outcome.cleaning.moved > 0 && !outcome.journal_path.empty()) {
            if (!undo_journal.empty()) journal_watcher->removePath(text(undo_journal));
            undo_journal = outcome.journal_path;
            journal_watcher->addPath(text(undo_journal));
            undo_files = outcome.restorable;
        }
        clean_btn->setText(QStringLiteral("清理已结束"));
        clean_btn->setEnabled(false);
        scan_btn->setEnabled(true);
        // The plan is spent: its files have moved. What happened is in the log. Its rows go
        // too, rather than wait for the next scan (a million files' worth).
        review_view->set_plan(nullptr);
        plan_.reset();
        result_tabs->setCurrentWidget(log_area);
    }
    offer_undo();
    if (close_after_run) close();
}

void DuplicateFileCleaner::offer_undo()
{
    if (undo_journal.empty()) return;
    undo_btn->setVisible(true);
    undo_btn->setEnabled(undo_files > 0 && !scanning && !cleaning->running());
}

void DuplicateFileCleaner::closeEvent(QCloseEvent* event)
{
    if (!cleaning->running()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (close_after_run) return;
    close_after_run = true;
    cleaning->request_stop();
    Q_EMIT signals->log_message(cleaning->restoring()
                                    ? QStringLiteral("[温馨提示] 窗口将在恢复结束后关闭\n")
                                    : QStringLiteral("[温馨提示] 窗口关闭中：当前文件移动完成后停止清理\n"));
}

std::unique_ptr<platform::WorkingFolderLock> DuplicateFileCleaner::lock_working_folder()
{
    const Expected<std::string> folder = platform::current_directory();
    if (!folder) {
        Q_EMIT signals->log_message(text("[错误提醒] " + folder.error().message + "\n"));
        return nullptr;
    }
    Expected<platform::WorkingFolderLock> lock = platform::WorkingFolderLock::take(*folder);
    if (!lock) {
        Q_EMIT signals->log_message(
            lock.error().code == ErrorCode::Busy
                ? QStringLiteral("[错误提醒] 另一个 Velkaro 正在此工作目录中检索或清理，请稍后再试\n")
                : text("[错误提醒] 无法锁定工作目录 " + platform::shown_path(*folder) + ": " + lock.error().message
                       + "\n"));
        return nullptr;
    }
    return std::make_unique<platform::WorkingFolderLock>(std::move(*lock));
}

void DuplicateFileCleaner::append_log(const QString& message)
{
    log_area->insertPlainText(message);
    log_area->ensureCursorVisible();
}

void DuplicateFileCleaner::update_progress_bar(int done, int total)
{
    if (total <= 0) {
        progress_bar->setRange(0, 1);
        progress_bar->setValue(1);
        return;
    }
    progress_bar->setRange(0, total);
    progress_bar->setValue(done);
}

}  // namespace velkaro::app
