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

#include <chrono>
#include <cstdint>

#include "app/CleaningController.h"
#include "app/ReviewView.h"
#include "app/ScanController.h"
#include "app/ScanMessageRelay.h"
#include "clean/CleaningPlan.h"
#include "platform/FileSystem.h"
#include "platform/WorkingFolderLock.h"
#include "report/ReportFile.h"
#include "scan/ScanRun.h"
#include "texts/CleaningTexts.h"
#include "texts/ScanTexts.h"
#include "texts/WorkflowTexts.h"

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
    connect(signals, &ScannerSignals::update_progress, this, &DuplicateFileCleaner::update_progress);
    scan_messages = new ScanMessageRelay(signals, this);
    cleaning = new CleaningController(scan_messages, this);
    connect(cleaning, &CleaningController::finished, this, &DuplicateFileCleaner::on_run_finished);
    scan_controller = new ScanController(scan_messages, this);
    // The scan's end takes the bridge's road, so that whoever listens there hears it after
    // the window has taken it.
    connect(scan_controller, &ScanController::finished, signals, &ScannerSignals::scan_complete);
    init_ui();
}

DuplicateFileCleaner::~DuplicateFileCleaner()
{
    // Its thread sends through the relay to the end, so it goes before the relay does.
    delete cleaning;
    cleaning = nullptr;
    // The same for a scan, which writes its report before it lets the window go.
    delete scan_controller;
    scan_controller = nullptr;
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
    // Off unless chosen: the report then holds no digest of the files not read whole.
    same_size_check = new QCheckBox(QStringLiteral("只读取可能重复的文件"), this);
    same_size_check->setToolTip(
        QStringLiteral("大小与其他文件都不同的文件不读取；大小相同的先比较首尾内容，仍相同的才完整读取。"
                       "qv.xlsx 中未完整读取的文件没有指纹"));
    folder_layout->addWidget(select_btn);
    folder_layout->addWidget(path_label);
    folder_layout->addWidget(cache_check);
    folder_layout->addWidget(same_size_check);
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

    workflow::Workflow::Lock lock = lock_working_folder();
    if (!lock) return;
    // Its lock given up, the last scan may still be on its way out.
    if (scan_controller->running()) return;

    scan_btn->setEnabled(false);
    // A cleaning run must not start while this scan may still replace the report.
    clean_btn->setEnabled(false);
    scanning = true;
    offer_undo();
    status_label->setText(text(texts::scanning_status()));
    // Busy until the counting walk has found the total.
    progress_bar->setRange(0, 0);
    pending_count = 0;
    reading = scan::ReadEstimate();
    log_area->clear();
    // The last scan's plan is out of date from now on; the scan's lines are what there is to see.
    review_view->set_plan(nullptr);
    review_view->set_steering_enabled(false);
    result_tabs->setCurrentWidget(log_area);

    // The last scan's plan is of a report this scan replaces.
    plan_.reset();
    // The scan's threads report through the relay, which keeps their order.
    scan_controller->start(
        root, ScanController::Choices{cache_check->isChecked(), same_size_check->isChecked()}, current_workflow(),
        std::move(lock),
        texts::scan_texts([this](const std::string& message) { scan_messages->send_log(text(message)); }),
        [this](std::size_t completed_files) { scan_messages->send_count(static_cast<int>(completed_files)); },
        [this](std::size_t files_done, std::size_t files_found, std::uint64_t bytes_read) {
            scan_messages->send_progress(static_cast<int>(files_done), static_cast<int>(files_found),
                                         static_cast<qint64>(bytes_read));
        });
}

std::optional<FileRecord> DuplicateFileCleaner::calculate_hash_and_info(const std::string& filepath)
{
    const std::optional<scan::FileFingerprint> fingerprint = scan::ScanRun::fingerprint_or_log(
        filepath,
        texts::scan_texts([this](const std::string& message) { Q_EMIT signals->log_message(text(message)); }));
    if (!fingerprint) return std::nullopt;
    return fingerprint->record(filepath);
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
    status_label->setText(text(texts::scanned_files_status(static_cast<std::size_t>(pending_count), reading.shown())));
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
    const ScanController::Outcome& outcome = scan_controller->outcome();
    // The scan's closing lines, after every line of its own.
    if (outcome.exhausted) {
        Q_EMIT signals->log_message(text(texts::out_of_memory_line(*outcome.exhausted)));
    } else {
        if (outcome.plan) Q_EMIT signals->log_message(text(texts::forecast_line(outcome.plan->forecast())));
        if (outcome.plan_error) Q_EMIT signals->log_message(text(texts::error_line(outcome.plan_error->message)));
        if (!outcome.saved) Q_EMIT signals->log_message(text(texts::error_line(outcome.saved.error().message)));
    }
    const bool report_saved = outcome.report_saved();
    plan_ = scan_controller->take_plan();
    offer_undo();
    if (!report_saved) {
        // Without this scan's report there is nothing safe to clean: an older report
        // from an earlier scan must not be taken for this one.
        status_label->setText(text(texts::report_not_saved_status()));
        clean_btn->setEnabled(false);
        scan_btn->setEnabled(true);
        return;
    }
    status_label->setText(text(texts::ready_to_clean_status()));
    // What the clean will do, to look at and steer before the button is pressed.
    review_view->set_plan(plan_);
    review_view->set_steering_enabled(true);
    if (plan_ && plan_->group_count() > 0) result_tabs->setCurrentWidget(review_view);
    clean_btn->setText(QStringLiteral("自动清除"));
    clean_btn->setEnabled(true);
    clean_btn->setVisible(true);
    scan_btn->setEnabled(true);
    Q_EMIT signals->log_message(text(texts::window_scan_done_line()));
}

void DuplicateFileCleaner::perform_cleaning()
{
    if (cleaning->running()) return;
    clean_btn->setEnabled(false);
    scan_btn->setEnabled(false);
    undo_btn->setEnabled(false);
    // The run follows the plan as the review shows it now.
    review_view->set_steering_enabled(false);

    const workflow::Workflow workflow = current_workflow();
    workflow::Workflow::CleanStart start = workflow.prepare_clean(false);
    using Refusal = workflow::Workflow::Refusal;
    if (start.refusal
        && (start.refusal->kind == Refusal::Kind::NoReportPath
            || start.refusal->kind == Refusal::Kind::ReportMissing)) {
        QMessageBox::critical(this, QStringLiteral("错误提示"), text(texts::report_missing_text()));
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        review_view->set_steering_enabled(true);
        offer_undo();
        return;
    }
    if (start.refusal) {
        Q_EMIT signals->log_message(text(texts::lock_refused_line(*start.refusal)));
        Q_EMIT signals->update_status(text(texts::clean_not_started_status()));
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        review_view->set_steering_enabled(true);
        offer_undo();
        return;
    }

    // Busy while the report is read; the run's own progress follows.
    progress_bar->setRange(0, 0);
    cleaning->start_cleaning(workflow, std::move(start), plan_, before_move);
}

void DuplicateFileCleaner::undo_cleaning()
{
    // Only a journal with files left to move back is offered; a second press finds none.
    if (cleaning->running() || scanning || undo_journal.empty() || undo_files == 0) return;
    if (!QFileInfo::exists(text(undo_journal))) {
        Q_EMIT signals->log_message(text(texts::journal_missing_line(undo_journal)));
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
    cleaning->start_restore(current_workflow(), undo_journal);
}

void DuplicateFileCleaner::on_run_finished()
{
    const CleaningController::Outcome& outcome = cleaning->outcome();
    if (outcome.restore) {
        if (outcome.error) {
            Q_EMIT signals->log_message(text(texts::error_line(outcome.error->message)));
            Q_EMIT signals->update_status(text(texts::restore_not_started_status()));
        }
        update_progress_bar(1, 1);
        undo_files = outcome.restorable;
        clean_btn->setEnabled(clean_enabled_before_restore);
        scan_btn->setEnabled(true);
        review_view->set_steering_enabled(true);
    } else if (outcome.error) {
        Q_EMIT signals->log_message(text(texts::error_line(outcome.error->message)));
        Q_EMIT signals->update_status(text(texts::clean_not_started_status()));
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
    Q_EMIT signals->log_message(
        text(cleaning->restoring() ? texts::closing_after_restore_line() : texts::closing_after_move_line()));
}

workflow::Workflow::Lock DuplicateFileCleaner::lock_working_folder()
{
    workflow::Workflow::Locked locked = current_workflow().lock_working_folder();
    if (locked.refusal) Q_EMIT signals->log_message(text(texts::lock_refused_line(*locked.refusal)));
    return std::move(locked.lock);
}

void DuplicateFileCleaner::append_log(const QString& message)
{
    log_area->insertPlainText(message);
    log_area->ensureCursorVisible();
}

void DuplicateFileCleaner::update_progress(int done, int total, qint64 bytes_read)
{
    update_progress_bar(done, total);
    if (!scanning) return;
    reading.update(std::chrono::steady_clock::now(), static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                   static_cast<std::uint64_t>(bytes_read));
    // The relay sends progress at display rate at most, so the line takes each one as it
    // comes; until a first file is counted it keeps saying that the scan is under way.
    if (pending_count == 0) return;
    count_pending = true;
    show_pending_count();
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
