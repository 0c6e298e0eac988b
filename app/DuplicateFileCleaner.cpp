#include "app/DuplicateFileCleaner.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ScanMessageRelay.h"
#include "clean/CleaningRun.h"
#include "platform/FileSystem.h"
#include "platform/WorkingFolderLock.h"
#include "report/ReportFile.h"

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
    scan_messages = new ScanMessageRelay(signals, this);
    init_ui();
}

DuplicateFileCleaner::~DuplicateFileCleaner()
{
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
    folder_layout->addWidget(select_btn);
    folder_layout->addWidget(path_label);
    layout->addLayout(folder_layout);

    scan_btn = new QPushButton(QStringLiteral("开始检索"), this);
    connect(scan_btn, &QPushButton::clicked, this, &DuplicateFileCleaner::start_scanning);
    layout->addWidget(scan_btn);

    status_label = new QLabel(QStringLiteral("等待开始..."), this);
    layout->addWidget(status_label);

    log_area = new QTextEdit(this);
    log_area->setReadOnly(true);
    layout->addWidget(log_area);

    clean_btn = new QPushButton(QStringLiteral("自动清除"), this);
    clean_btn->setVisible(false);
    connect(clean_btn, &QPushButton::clicked, this, &DuplicateFileCleaner::perform_cleaning);
    layout->addWidget(clean_btn);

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
    status_label->setText(QStringLiteral("正在扫描..."));
    log_area->clear();

    // The previous scan's monitor has sent scan_complete already; it only has to return.
    if (monitor_thread.joinable()) monitor_thread.join();
    scan_lock = std::move(lock);
    // The scan's threads report through the relay, which keeps their order.
    executor = std::make_unique<scan::ScanRun>(
        root, [this](const std::string& message) { scan_messages->send_log(text(message)); },
        [this](std::size_t completed_files) { scan_messages->send_count(static_cast<int>(completed_files)); });
    executor->start();

    monitor_thread = std::thread(&DuplicateFileCleaner::monitor_progress, this);
}

std::optional<FileRecord> DuplicateFileCleaner::calculate_hash_and_info(const std::string& filepath)
{
    return scan::ScanRun::calculate_hash_and_info(
        filepath, [this](const std::string& message) { Q_EMIT signals->log_message(text(message)); });
}

void DuplicateFileCleaner::monitor_progress()
{
    const Expected<void> saved = executor->finish();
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
    if (!last_report_saved) {
        // Without this scan's report there is nothing safe to clean: an older report
        // from an earlier scan must not be taken for this one.
        status_label->setText(QStringLiteral("扫描结果保存失败，无法进行去重操作。"));
        clean_btn->setEnabled(false);
        scan_btn->setEnabled(true);
        return;
    }
    status_label->setText(QStringLiteral("扫描完成，准备进行去重操作。"));
    clean_btn->setText(QStringLiteral("自动清除"));
    clean_btn->setEnabled(true);
    clean_btn->setVisible(true);
    scan_btn->setEnabled(true);
    Q_EMIT signals->log_message(QStringLiteral("[温馨提示] 扫描完毕，点击'自动清除'开始去重。\n"));
}

void DuplicateFileCleaner::perform_cleaning()
{
    clean_btn->setEnabled(false);
    scan_btn->setEnabled(false);

    auto path = report::report_path();
    if (!path || !report::report_exists(*path)) {
        QMessageBox::critical(this, QStringLiteral("错误提示"), QStringLiteral("找不到 qv.xlsx 文件！"));
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        return;
    }

    const std::unique_ptr<platform::WorkingFolderLock> lock = lock_working_folder();
    if (!lock) {
        Q_EMIT signals->update_status(QStringLiteral("清理未能开始"));
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        return;
    }

    clean::CleaningRun run(
        *path, [this](const std::string& message) { Q_EMIT signals->log_message(text(message)); },
        [this](const std::string& status) { Q_EMIT signals->update_status(text(status)); }, backup_folder_for);
    auto outcome = run.run();
    if (!outcome) {
        Q_EMIT signals->log_message(text("[错误提醒] " + outcome.error().message + "\n"));
        Q_EMIT signals->update_status(QStringLiteral("清理未能开始"));
        clean_btn->setEnabled(true);
        scan_btn->setEnabled(true);
        return;
    }

    clean_btn->setText(QStringLiteral("清理已结束"));
    clean_btn->setEnabled(false);
    scan_btn->setEnabled(true);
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
                : text("[错误提醒] 无法锁定工作目录 " + *folder + ": " + lock.error().message + "\n"));
        return nullptr;
    }
    return std::make_unique<platform::WorkingFolderLock>(std::move(*lock));
}

void DuplicateFileCleaner::append_log(const QString& message)
{
    log_area->insertPlainText(message);
    log_area->ensureCursorVisible();
}

}  // namespace velkaro::app
