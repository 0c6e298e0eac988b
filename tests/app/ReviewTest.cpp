// The review of a clean's plan: the model's rows and texts, the view's choices, and the
// window, where the clean moves exactly what the review showed.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QUrl>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/DuplicateFileCleaner.h"
#include "app/PlanModel.h"
#include "app/ReviewView.h"
#include "clean/CleaningPlan.h"
#include "report/ReportFile.h"
#include "scan/ScanRun.h"
#include "tests/app/WindowScan.h"
#include "tests/support/QtFiles.h"
#include "texts/CleaningTexts.h"

using velkaro::app::DuplicateFileCleaner;
using velkaro::app::PlanModel;
using velkaro::app::ReviewView;
using velkaro::clean::CleaningPlan;
using velkaro::test::write_file;

namespace {

// Fingerprints these files as a scan would, writes their report and plans it, with every
// group's backups going to bak.
std::shared_ptr<CleaningPlan> plan_of(const QStringList& files, const QString& report, const QString& bak)
{
    // Records keep the order of files, so a caller decides the order of the report's rows;
    // groups_in_order_of_space_freed() lists its files smallest first for that reason.
    std::vector<velkaro::FileRecord> records;
    for (const QString& file : files) {
        const auto fingerprint =
            velkaro::scan::ScanRun::fingerprint_or_log(file.toStdString(), [](const velkaro::scan::ScanEvent&) {});
        // One file that gives no fingerprint ends the whole plan. The scan's event about it goes
        // to an empty callback, so the caller's QVERIFY(plan) is what brings the failure to light.
        if (!fingerprint) return nullptr;
        records.push_back(fingerprint->record(file.toStdString()));
    }
    if (!velkaro::report::write_report(report.toStdString(), records)) return nullptr;
    // The plan is built from the report on disk and not from records, so these tests also pass
    // through the writing and reading of the report. The callback keeps its own std::string of bak
    // and gives the same folder whatever it is asked.
    auto plan =
        CleaningPlan::from_report(report.toStdString(), [bak = bak.toStdString()](const std::string&) { return bak; });
    // Moved into shared ownership because the model and the view are handed the plan as a shared
    // pointer, while the test goes on holding it.
    return plan ? std::make_shared<CleaningPlan>(std::move(*plan)) : nullptr;
}

// A failed check returns from this helper alone: the test is marked as failed, but its caller runs
// on.
void set_modified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    // The file must be open for setFileTime. ReadWrite leaves the bytes as they are, where
    // WriteOnly by itself would empty the file and take it out of its group of equal files.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// The row of a file in the view's model, found by its path.
QModelIndex row_of(const PlanModel& model, const QString& path, int column = PlanModel::PathColumn)
{
    // The model has two levels: groups at the top and the files of a group below them. The order
    // of groups is the model's own, so a file is looked for in every group and not at a fixed row.
    for (int group = 0; group < model.rowCount(); ++group) {
        const QModelIndex parent = model.index(group, 0);
        for (int file = 0; file < model.rowCount(parent); ++file) {
            // The text must match exactly, so callers pass the path just as it was listed or
            // scanned.
            if (model.index(file, PlanModel::PathColumn, parent).data().toString() == path) {
                return model.index(file, column, parent);
            }
        }
    }
    // A path that is not in the model gives an invalid index, which act_on() checks for and which
    // has no data for fate_of().
    return {};
}

// An unknown path gives an empty string, since an invalid index has an empty QVariant as its data.
// A comparison with an expected fate then fails with a readable message.
QString fate_of(const PlanModel& model, const QString& path)
{
    return row_of(model, path, PlanModel::FateColumn).data().toString();
}

// Every file the review shows as moving.
std::set<QString> shown_moving(const PlanModel& model)
{
    std::set<QString> moving;
    for (int group = 0; group < model.rowCount(); ++group) {
        const QModelIndex parent = model.index(group, 0);
        for (int file = 0; file < model.rowCount(parent); ++file) {
            // The prefix alone is compared, as the backup folder follows the arrow. Fates of files
            // that stay begin with 保留, so neither a kept file nor one left in place gets into the
            // set.
            if (model.index(file, PlanModel::FateColumn, parent).data().toString().startsWith("移走 → ")) {
                moving.insert(model.index(file, PlanModel::PathColumn, parent).data().toString());
            }
        }
    }
    return moving;
}

// What every cell of the model shows: its text, and whether it stands out or is greyed.
std::map<QPersistentModelIndex, QString> shown_cells(const PlanModel& model)
{
    // Persistent indexes serve as keys so that a map taken before a choice can be looked up with
    // the cells of a map taken after it. A model that reset itself in between would make the old
    // keys invalid.
    std::map<QPersistentModelIndex, QString> cells;
    const auto add_row = [&](int row, const QModelIndex& parent) {
        for (int column = 0; column < PlanModel::ColumnCount; ++column) {
            const QModelIndex cell = model.index(row, column, parent);
            // The roles are joined into one string so that a cell counts as changed when its text
            // stays but its font does not, as when a row turns from bold to plain.
            cells[cell] = cell.data().toString() + '|' + cell.data(Qt::FontRole).toString() + '|'
                          + cell.data(Qt::ForegroundRole).toString();
        }
    };
    for (int group = 0; group < model.rowCount(); ++group) {
        add_row(group, {});
        // Children hang below column 0 of their group, so that is the index to ask for rows; the
        // same holds in every loop over the model here.
        const QModelIndex parent = model.index(group, 0);
        for (int file = 0; file < model.rowCount(parent); ++file) add_row(file, parent);
    }
    return cells;
}

// Whether one of the dataChanged signals caught by this spy covers the cell.
bool announced(const QSignalSpy& spy, const QModelIndex& cell)
{
    // Each entry of the spy is one signal's argument list: dataChanged carries the top left cell,
    // the bottom right cell and the roles. The roles are not looked at.
    for (const QList<QVariant>& signal : spy) {
        const auto top_left = signal[0].value<QModelIndex>();
        const auto bottom_right = signal[1].value<QModelIndex>();
        // A signal covers a rectangle of cells below one parent, both corners included: rows 0 to
        // 2 and columns 0 to 1 cover row 1, column 1, but not row 1, column 2. The parents must be
        // equal too, or row 1 of one group would pass for row 1 of another.
        if (top_left.parent() == cell.parent() && top_left.row() <= cell.row() && cell.row() <= bottom_right.row()
            && top_left.column() <= cell.column() && cell.column() <= bottom_right.column()) {
            return true;
        }
    }
    return false;
}

// Points the view at a file's row and triggers one of its actions, as a click in its
// context menu would.
void act_on(ReviewView& view, const QString& path, QAction* action)
{
    // The row is looked up afresh for each action, since an earlier choice may have changed what
    // the model shows.
    const QModelIndex row = row_of(*view.model, path);
    QVERIFY2(row.isValid(), qPrintable(path));
    // Must come before the check below: the actions work on the current row, and their state and
    // texts are read for that row.
    view.tree_view->setCurrentIndex(row);
    // QAction::trigger() does nothing on a disabled action, so without this check a test would go
    // on as if the choice had been made. The message names the action and the path.
    QVERIFY2(action->isEnabled(), qPrintable(action->text() + " " + path));
    action->trigger();
}

}  // namespace

// One object runs all the tests. Its work_ folder holds the report and the backups, which init()
// clears, while the tree of model_tree() is made once and shared. A test that really cleans must
// therefore build a tree of its own, or later tests would miss the files it moved.
class ReviewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void groups_in_order_of_space_freed();
    void file_texts_data();
    void file_texts();
    void refused_keep_shows_its_line_and_changes_nothing();
    void notice_on_a_long_path_shows_whole_in_the_window();
    void leaving_is_taken_back_by_the_same_entry();
    void every_cell_a_choice_changes_is_announced_data();
    void every_cell_a_choice_changes_is_announced();
    void times_and_fates_show_whole();
    void open_folder_asks_the_desktop_for_the_files_folder();
    void steered_clean_moves_exactly_what_the_review_showed();
    void report_saved_again_drops_the_choices();

public Q_SLOTS:
    // Called by its name through the meta-object once setUrlHandler() has registered it, so it
    // must stay a slot taking one QUrl, and a new name here needs the same name there.
    void opened(const QUrl& url) { opened_urls_ << url; }

private:
    // The name the window itself uses in its current directory. Plans made by plan_of() and scans
    // through the window thus write to the same place, and init() has one file to remove.
    QString report() const { return QDir(work_.path()).filePath("qv.xlsx"); }
    QString bak() const { return QDir(work_.path()).filePath("bak"); }
    // A tree with groups of every size: big, equally long paths, small with a link, empty.
    QString model_tree();
    // The plan of every file of model_tree(), listed group by group.
    std::shared_ptr<CleaningPlan> model_tree_plan(const QString& root);

    QTemporaryDir work_;  // working directory and backup root
    QList<QUrl> opened_urls_;
};

// Qt Test calls this before every test function and before each row of a data-driven one, so each
// row starts without a report or backups from the row before.
void ReviewTest::init()
{
    // The window writes qv.xlsx into the current directory, so this keeps its reports inside the
    // temporary folder, where report() finds them.
    QVERIFY(QDir::setCurrent(work_.path()));
    QFile::remove(report());
    // Leftover backups would spoil the count of files in bak after the steered clean, and would
    // take the name a.txt that another test expects to find there.
    QDir(bak()).removeRecursively();
}

QString ReviewTest::model_tree()
{
    // Static, so the tree outlives the single test and is removed when the program ends.
    // Modification times and link targets stay the same for every test that uses it.
    static QTemporaryDir tree;
    const QString root = tree.path();
    // The first file written serves as the mark that the tree is already there. A file added to
    // the tree needs no check of its own, since nothing is written on later calls.
    if (QFileInfo::exists(root + "/a.bin")) return root;
    // Three equal files at paths of different length: a.bin is the shortest and is kept, the other
    // two would free 2 * 4096 bytes.
    write_file(root + "/a.bin", QByteArray(4096, 'a'));
    write_file(root + "/sub/a.bin", QByteArray(4096, 'a'));
    write_file(root + "/longer/a.bin", QByteArray(4096, 'a'));
    write_file(root + "/x1/c.dat", QByteArray(100, 'c'));
    write_file(root + "/x2/c.dat", QByteArray(100, 'c'));
    // x1/c.dat and x2/c.dat have paths of equal length, so the time decides which one is kept.
    // Both times are set by hand because files written one right after the other could carry times
    // too close to tell apart.
    set_modified(root + "/x1/c.dat", QDateTime(QDate(2020, 1, 1), QTime(10, 0, 0)));
    set_modified(root + "/x2/c.dat", QDateTime(QDate(2021, 6, 30), QTime(23, 59, 58)));
    write_file(root + "/b.txt", "0123456789");
    write_file(root + "/xx/b.txt", "0123456789");
    // The link leads to b.txt, which has the shortest path of its group and is kept. The link
    // therefore joins the group's count of files but frees nothing.
    QFile::link(root + "/b.txt", root + "/link-b.txt");
    // Two empty files have equal contents and form a group, though there is nothing to gain from
    // moving either.
    write_file(root + "/e1", "");
    write_file(root + "/e2", "");
    return root;
}

std::shared_ptr<CleaningPlan> ReviewTest::model_tree_plan(const QString& root)
{
    return plan_of({root + "/a.bin", root + "/sub/a.bin", root + "/longer/a.bin", root + "/x1/c.dat",
                    root + "/x2/c.dat", root + "/b.txt", root + "/xx/b.txt", root + "/link-b.txt", root + "/e1",
                    root + "/e2"},
                   report(), bak());
}

void ReviewTest::groups_in_order_of_space_freed()
{
    const QString root = model_tree();
    // Listed smallest first: the review's order is its own.
    auto plan =
        plan_of({root + "/e1", root + "/e2", root + "/b.txt", root + "/xx/b.txt", root + "/link-b.txt",
                 root + "/x1/c.dat", root + "/x2/c.dat", root + "/a.bin", root + "/sub/a.bin", root + "/longer/a.bin"},
                report(), bak());
    QVERIFY(plan);
    PlanModel model;
    // Attached before the plan is set, so the tester also watches the change from an empty model
    // to a full one, and later back. In QtTest mode a broken model rule counts as a failure of
    // this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.set_plan(plan);

    // Largest freed first; the empty files free nothing and come last.
    const QStringList expected_groups{"3 个相同文件，每个 4.0 KB", "2 个相同文件，每个 100 B",
                                      "3 个相同文件，每个 10 B", "2 个相同文件，每个 0 B"};
    // Copies that move times their size: 2 * 4.0 KB for a.bin, 1 * 100 B for c.dat. The third
    // group has three files of 10 B but frees 10 B and not 20, because one of the three is a link
    // to the kept file.
    const QStringList expected_freed{"可腾出 8.0 KB", "可腾出 100 B", "可腾出 10 B", "可腾出 0 B"};
    const QList<int> expected_files{3, 2, 3, 2};
    QCOMPARE(model.rowCount(), expected_groups.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex group = model.index(row, PlanModel::PathColumn);
        QCOMPARE(group.data().toString(), expected_groups[row]);
        QCOMPARE(model.index(row, PlanModel::FateColumn).data().toString(), expected_freed[row]);
        QCOMPARE(model.rowCount(group), expected_files[row]);
        // A cell in any column names its group by the group's cell in column 0, which is what the
        // views of Qt expect of a tree model.
        QCOMPARE(model.parent(model.index(0, PlanModel::FateColumn, group)), group);
        // Column 0 alone has children. A child below the second column as well would show the same
        // files through two parents.
        QVERIFY(!model.index(0, 0, model.index(row, PlanModel::FateColumn)).isValid());
        // group_of() and group_index() must undo each other, although the rows are sorted by space
        // freed and the report listed the groups in the opposite order.
        QCOMPARE(model.index(row, 0), model.group_index(model.group_of(group)));
    }

    // Taking the plan away must empty the model while the tester is still attached, so the removal
    // is checked against the model rules as well.
    model.set_plan(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void ReviewTest::file_texts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fate");
    QTest::addColumn<bool>("bold");

    // The fate shows the backup folder with the platform's separators, so the expected text is
    // converted the same way.
    const QString moves = "移走 → " + QDir::toNativeSeparators(bak());
    QTest::newRow("shortest path kept") << "a.bin"
                                        << "保留（路径最短）" << true;
    QTest::newRow("longer path moves") << "longer/a.bin" << moves << false;
    // Equal path lengths, so the later time wins: 2021-06-30 for x2 against 2020-01-01 for x1,
    // which moves in the next row.
    QTest::newRow("equally short, newest kept") << "x2/c.dat"
                                                << "保留（路径同样短，修改时间最新）" << true;
    QTest::newRow("equally short, older moves") << "x1/c.dat" << moves << false;
    // Not bold, although it stays: bold marks the one file the group is kept as, and the link
    // merely leads to it. The empty file in the next row is plain for a like reason, as its group
    // has no kept file to mark.
    QTest::newRow("link to the kept file stays") << "link-b.txt"
                                                 << "保留在原处（与保留的文件是同一个文件）" << false;
    QTest::newRow("empty file stays") << "e2"
                                      << "保留在原处（空文件）" << false;
}

void ReviewTest::file_texts()
{
    QFETCH(QString, file);
    QFETCH(QString, fate);
    QFETCH(bool, bold);

    const QString root = model_tree();
    auto plan = model_tree_plan(root);
    QVERIFY(plan);
    PlanModel model;
    model.set_plan(plan);

    const QString path = root + "/" + file;
    QCOMPARE(fate_of(model, path), fate);
    // The report's local time to the second (a link shows its target's).
    QCOMPARE(row_of(model, path, PlanModel::ModifiedColumn).data().toString(),
             QFileInfo(path).lastModified().toString("yyyy-MM-dd HH:mm:ss"));
    // A row that gives no font yields a default QFont here, which is not bold, so the one
    // comparison serves both kinds of row.
    QCOMPARE(row_of(model, path).data(Qt::FontRole).value<QFont>().bold(), bold);
}

void ReviewTest::refused_keep_shows_its_line_and_changes_nothing()
{
    const QString root = model_tree();
    // The smallest group that has a kept file, a copy that moves and a link. It has to hold the
    // copy too, so that a later choice can succeed.
    auto plan = plan_of({root + "/b.txt", root + "/xx/b.txt", root + "/link-b.txt"}, report(), bak());
    QVERIFY(plan);
    ReviewView view(nullptr);
    view.set_plan(plan);
    const QString totals = view.totals_label->text();
    // b.txt is kept and its link stays with it, which leaves xx/b.txt as the one file to move,
    // with its 10 bytes.
    QCOMPARE(totals, QString("将整理 1 组，移走 1 个文件，腾出 10 B"));

    // The action is enabled on a link, as act_on() requires; the refusal comes from triggering it
    // and shows in the notice.
    act_on(view, root + "/link-b.txt", view.keep_file_action);

    QVERIFY(!view.notice_label->text().isEmpty());
    QVERIFY(!view.notice_label->text().contains('\n'));
    // The kept file and the totals are both compared with their state before, so a refusal that
    // had changed half of the choice would be noticed.
    QCOMPARE(fate_of(*view.model, root + "/b.txt"), QString("保留（路径最短）"));
    QCOMPARE(view.totals_label->text(), totals);

    // The next choice that goes through clears the refusal.
    act_on(view, root + "/xx/b.txt", view.keep_file_action);
    QCOMPARE(view.notice_label->text(), QString());
    QCOMPARE(fate_of(*view.model, root + "/xx/b.txt"), QString("保留（由你选定）"));
    // Choosing one file to keep turns the former kept file into a copy that moves, so the group
    // still keeps exactly one of the two.
    QCOMPARE(fate_of(*view.model, root + "/b.txt"), "移走 → " + QDir::toNativeSeparators(bak()));
}

// A refusal names the file: however long its path, the line shows to its end, and the
// window keeps its width.
void ReviewTest::notice_on_a_long_path_shows_whole_in_the_window()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    // Three folder names of 60 characters each give a path of more than 180 characters, with
    // hardly a place to break it. A label that asked for the width of the whole line would push
    // the window wider.
    const QString deep = root + "/" + QString(60, 'd') + "/" + QString(60, 'e') + "/" + QString(60, 'f');
    write_file(root + "/a.txt", "same");
    write_file(deep + "/a.txt", "same");
    QVERIFY(QFile::link(root + "/a.txt", deep + "/link.txt"));

    DuplicateFileCleaner window;
    // Set before the scan, because the plan shown in the review is made at its end. Without it the
    // backups would go to the folder the program picks by itself.
    window.set_backup_folder_for_tests([bak = bak().toStdString()](const std::string&) { return bak; });
    window.show();
    scan(window, root);
    // Measured when the scan is over and before the notice appears, so a difference later on can
    // be put down to the notice.
    const int width = window.width();
    ReviewView& view = *window.review_view;

    act_on(view, deep + "/link.txt", view.keep_file_action);
    QTest::qWait(50);  // the layout settles
    // The end of the sentence is still in the label's text, so the path was not cut by shortening
    // the string; whether it also fits on screen is measured below.
    QVERIFY(view.notice_label->text().endsWith("是符号链接"));
    QVERIFY(view.notice_label->isVisible());
    QCOMPARE(window.width(), width);
    // Laid out as the label lays it out, the line fits the label's room.
    const QRect room = view.notice_label->contentsRect();
    // The measurement must follow the label's own setting: with wrapping the text may use several
    // lines, without it the whole text needs the width of a single line.
    const int flags = view.notice_label->wordWrap() ? Qt::TextWordWrap : 0;
    // The height of 100000 stands for no limit, so the result tells how high the wrapped text is.
    // A piece that cannot be broken makes the result wider than the room, which is why both width
    // and height are compared.
    const QRect needed = QFontMetrics(view.notice_label->font())
                             .boundingRect(QRect(0, 0, room.width(), 100000), flags, view.notice_label->text());
    QVERIFY2(
        needed.width() <= room.width() && needed.height() <= room.height(),
        qPrintable(
            QString("%1x%2 in %3x%4").arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height())));

    // The next choice that goes through takes the line away.
    act_on(view, root + "/a.txt", view.leave_group_action);
    // Hidden and not merely emptied, so the line gives its room back to the review.
    QVERIFY(!view.notice_label->isVisible());
}

void ReviewTest::leaving_is_taken_back_by_the_same_entry()
{
    const QString root = model_tree();
    auto plan = plan_of({root + "/a.bin", root + "/sub/a.bin", root + "/longer/a.bin"}, report(), bak());
    QVERIFY(plan);
    ReviewView view(nullptr);
    view.set_plan(plan);
    const QString all = view.totals_label->text();
    // a.bin has the shortest path and is kept; the other two copies move, 2 * 4096 bytes.
    QCOMPARE(all, QString("将整理 1 组，移走 2 个文件，腾出 8.0 KB"));
    const QString moves = "移走 → " + QDir::toNativeSeparators(bak());

    act_on(view, root + "/sub/a.bin", view.leave_file_action);
    QCOMPARE(view.totals_label->text(), QString("将整理 1 组，移走 1 个文件，腾出 4.0 KB"));
    // The entry's text depends on the current row, which act_on() has just set: on a file already
    // left in place it offers to take that back.
    QCOMPARE(view.leave_file_action->text(), QString("取消保留在原处"));
    act_on(view, root + "/sub/a.bin", view.leave_group_action);
    // Leaving the group takes in the copy that would still have moved, and a group in which
    // nothing moves is no longer counted as one to tidy.
    QCOMPARE(view.totals_label->text(), QString("将整理 0 组，移走 0 个文件，腾出 0 B"));
    QCOMPARE(view.leave_group_action->text(), QString("取消整组保留在原处"));
    // This file was never left by itself. It shows the user's choice because its whole group was
    // left, so taking the group back must return it to moving.
    QCOMPARE(fate_of(*view.model, root + "/longer/a.bin"), QString("保留在原处（由你选择保留）"));

    // Taken back in the other order: the group first, and the copy left on its own stays left.
    act_on(view, root + "/sub/a.bin", view.leave_group_action);
    QCOMPARE(view.leave_group_action->text(), QString("整组保留在原处"));
    QCOMPARE(fate_of(*view.model, root + "/longer/a.bin"), moves);
    // The choice for one file and the choice for its group are kept apart. If leaving the group
    // had overwritten the file's own mark, sub/a.bin would move again at this point.
    QCOMPARE(fate_of(*view.model, root + "/sub/a.bin"), QString("保留在原处（由你选择保留）"));
    act_on(view, root + "/sub/a.bin", view.leave_file_action);
    QCOMPARE(fate_of(*view.model, root + "/sub/a.bin"), moves);
    QCOMPARE(view.leave_file_action->text(), QString("保留在原处"));
    // With both choices taken back the totals must be those from before the first one, so nothing
    // of either choice is left behind.
    QCOMPARE(view.totals_label->text(), all);
}

void ReviewTest::every_cell_a_choice_changes_is_announced_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("action");

    // This row changes two files at once: sub/a.bin becomes the kept one and a.bin becomes a copy
    // that moves.
    QTest::newRow("keep another file") << "sub/a.bin"
                                       << "keep";
    QTest::newRow("leave a copy") << "longer/a.bin"
                                  << "leave file";
    QTest::newRow("leave a group") << "x1/c.dat"
                                   << "leave group";
    // The folder xx holds no other file of the tree, so preferring it makes xx/b.txt the kept file
    // in place of the shorter b.txt.
    QTest::newRow("prefer a folder that changes a kept file") << "xx/b.txt"
                                                              << "prefer";
    // The kept file stays, for another reason.
    QTest::newRow("prefer the kept file's own folder") << "x2/c.dat"
                                                       << "prefer";
}

// A view repaints only the cells it is told of: whatever a choice changes, in any group,
// must be announced, or the review shows the old fate until something else repaints it.
void ReviewTest::every_cell_a_choice_changes_is_announced()
{
    QFETCH(QString, file);
    QFETCH(QString, action);

    const QString root = model_tree();
    auto plan = model_tree_plan(root);
    QVERIFY(plan);
    ReviewView view(nullptr);
    QAbstractItemModelTester tester(view.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    view.set_plan(plan);
    // The data rows can hold no action, since the actions exist only once a view has been made, so
    // the rows name them. An unknown name makes at() throw and ends the test.
    const std::map<QString, QAction*> actions{{"keep", view.keep_file_action},
                                              {"leave file", view.leave_file_action},
                                              {"leave group", view.leave_group_action},
                                              {"prefer", view.prefer_folder_action}};

    const std::map<QPersistentModelIndex, QString> before = shown_cells(*view.model);
    // Made after set_plan() and the first snapshot, so it catches the signals of the one choice
    // that follows and none from filling the model.
    QSignalSpy changes(view.model, &QAbstractItemModel::dataChanged);
    act_on(view, root + "/" + file, actions.at(action));

    const std::map<QPersistentModelIndex, QString> after = shown_cells(*view.model);
    int changed = 0;
    for (const auto& [cell, shown] : after) {
        if (before.at(cell) == shown) continue;
        ++changed;
        // The failure message names the row by its first cell and gives the new content, since the
        // changed cell may lie in another group than the chosen file.
        QVERIFY2(announced(changes, cell), qPrintable(cell.sibling(cell.row(), 0).data().toString() + ": " + shown));
    }
    // Without this a choice that changed nothing would pass, as the loop above would have had no
    // cell to check.
    QVERIFY(changed > 0);
}

// A path may be cut in its middle, but a file's time and what the clean does with it never:
// in the kept file's bold either.
void ReviewTest::times_and_fates_show_whole()
{
    const QString root = model_tree();
    // The backup folder as the program names it; nothing moves here.
    auto plan = plan_of({root + "/a.bin", root + "/longer/a.bin", root + "/x1/c.dat", root + "/x2/c.dat",
                         root + "/b.txt", root + "/xx/b.txt", root + "/link-b.txt", root + "/e1", root + "/e2"},
                        report(), QDir::toNativeSeparators("/bak"));
    QVERIFY(plan);
    ReviewView view(nullptr);
    // A fixed size makes the column widths comparable from run to run, and leaves the path column
    // too little room to let everything show whole by chance.
    view.resize(800, 400);
    view.set_plan(plan);
    // The room the style leaves around a cell's text.
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view.tree_view) + 1);

    std::set<QString> fates;
    for (int group = 0; group < view.model->rowCount(); ++group) {
        const QModelIndex parent = view.model->index(group, 0);
        for (int file = 0; file < view.model->rowCount(parent); ++file) {
            for (int column : {PlanModel::ModifiedColumn, PlanModel::FateColumn}) {
                const QModelIndex cell = view.model->index(file, column, parent);
                const QVariant font = cell.data(Qt::FontRole);
                // The cell's font may set no more than its weight. resolve() fills in the rest
                // from the tree's font, so a bold text is measured in the size and family it is
                // drawn with, and bold is as a rule the wider.
                const QFontMetrics metrics(font.isValid() ? font.value<QFont>().resolve(view.tree_view->font())
                                                          : view.tree_view->font());
                QVERIFY2(metrics.horizontalAdvance(cell.data().toString()) + margins
                             <= view.tree_view->header()->sectionSize(column),
                         qPrintable(cell.data().toString()));
            }
            // Gathered to make sure at the end that the tree produced every kind of fate, as a
            // width check on a text that never appeared would prove nothing.
            fates.insert(view.model->index(file, PlanModel::FateColumn, parent).data().toString());
        }
    }
    // Kept for two reasons, moving, and staying for two: among them the longest reason.
    QCOMPARE(fates.size(), std::size_t{5});
}

void ReviewTest::open_folder_asks_the_desktop_for_the_files_folder()
{
    const QString root = model_tree();
    auto plan = plan_of({root + "/a.bin", root + "/sub/a.bin"}, report(), bak());
    QVERIFY(plan);
    ReviewView view(nullptr);
    view.set_plan(plan);

    // Sends file addresses to opened() instead of the desktop, so the test opens no file manager
    // and can see what was asked for.
    QDesktopServices::setUrlHandler("file", this, "opened");
    opened_urls_.clear();
    act_on(view, root + "/sub/a.bin", view.open_folder_action);
    act_on(view, root + "/a.bin", view.open_folder_action);
    // Taken back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the handler in place for later tests.
    QDesktopServices::unsetUrlHandler("file");

    // The folder is expected and not the file itself, in the order of the two actions. The second
    // file lies right in the root, so its folder is the root without a trailing separator.
    QCOMPARE(opened_urls_, (QList<QUrl>{QUrl::fromLocalFile(root + "/sub"), QUrl::fromLocalFile(root)}));
}

void ReviewTest::steered_clean_moves_exactly_what_the_review_showed()
{
    // A tree of its own, because this clean really moves files and the shared tree must stay whole
    // for the other tests.
    QTemporaryDir tree;
    const QString root = tree.path();
    // Eleven files in four groups, one for each kind of choice: one.dat gets a file chosen by
    // hand, two.dat is left as a group, four.dat has a copy left alone, and three.dat and four.dat
    // are changed by the preferred folder q.
    write_file(root + "/p/one.dat", "one");
    write_file(root + "/q/one.dat", "one");
    write_file(root + "/qq/one.dat", "one");
    write_file(root + "/two.dat", "two two");
    write_file(root + "/p/two.dat", "two two");
    write_file(root + "/three.dat", "three three");
    write_file(root + "/q/three.dat", "three three");
    write_file(root + "/four.dat", "four four four");
    write_file(root + "/q/four.dat", "four four four");
    write_file(root + "/r/four.dat", "four four four");
    write_file(root + "/s/four.dat", "four four four");

    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests([bak = bak().toStdString()](const std::string&) { return bak; });
    window.show();
    scan(window, root);
    ReviewView& view = *window.review_view;
    QCOMPARE(window.result_tabs->currentWidget(), static_cast<QWidget*>(&view));
    QCOMPARE(view.model->rowCount(), 4);

    // Another file kept; a whole group left; one copy left; a folder preferred.
    act_on(view, root + "/qq/one.dat", view.keep_file_action);
    QCOMPARE(fate_of(*view.model, root + "/qq/one.dat"), QString("保留（由你选定）"));
    act_on(view, root + "/p/two.dat", view.leave_group_action);
    QCOMPARE(fate_of(*view.model, root + "/p/two.dat"), QString("保留在原处（由你选择保留）"));
    act_on(view, root + "/s/four.dat", view.leave_file_action);
    QCOMPARE(view.leave_file_action->text(), QString("取消保留在原处"));
    act_on(view, root + "/q/three.dat", view.prefer_folder_action);
    // The folder q holds files of three groups, but one.dat was decided by hand before and is not
    // changed, so the notice counts three.dat and four.dat.
    QCOMPARE(view.notice_label->text(), QString("已在 2 组中改为保留此文件夹中的文件"));
    QCOMPARE(fate_of(*view.model, root + "/q/four.dat"), QString("保留（在优先保留的文件夹中）"));
    // The file chosen by hand stays chosen; the group shown first among those changed is current.
    QCOMPARE(fate_of(*view.model, root + "/qq/one.dat"), QString("保留（由你选定）"));
    const std::size_t current = view.model->group_of(view.tree_view->currentIndex());
    QVERIFY(current == view.model->group_of(row_of(*view.model, root + "/q/four.dat"))
            || current == view.model->group_of(row_of(*view.model, root + "/q/three.dat")));
    // An index without a parent is a group's own row, so the view ends up on the group and not on
    // one of its files.
    QCOMPARE(view.tree_view->currentIndex().parent(), QModelIndex());

    // Taken before the clean, since the review is empty after it. The same set is later compared
    // with the files that are really gone.
    const std::set<QString> moving = shown_moving(*view.model);
    const std::set<QString> expected_moving{root + "/p/one.dat", root + "/q/one.dat", root + "/three.dat",
                                            root + "/four.dat", root + "/r/four.dat"};
    QCOMPARE(moving, expected_moving);
    // Added up while the files are still in place: 3 + 3 for one.dat, 11 for three.dat and 14 + 14
    // for four.dat, 45 bytes in all.
    std::uint64_t bytes = 0;
    for (const QString& path : moving) bytes += QFileInfo(path).size();
    const QString totals = view.totals_label->text();
    QCOMPARE(
        totals,
        QString("将整理 3 组，移走 5 个文件，腾出 %1").arg(QString::fromStdString(velkaro::texts::size_text(bytes))));

    // The number for the log line is read from the review and not fixed, because the file its left
    // group would have kept may show another reason. The two copies left by hand are certain,
    // hence at least 2.
    int left_by_user = 0;
    for (const char* path : {"/two.dat", "/p/two.dat", "/s/four.dat"}) {
        if (fate_of(*view.model, root + path) == "保留在原处（由你选择保留）") ++left_by_user;
    }
    QVERIFY(left_by_user >= 2);

    // The checks right below run before the test returns to the event loop, so they see the window
    // as it is while the clean is under way.
    window.clean_btn->click();
    // Nothing may change under the run.
    QVERIFY(!view.keep_file_action->isEnabled());
    QVERIFY(!view.leave_group_action->isEnabled());
    QVERIFY(!view.prefer_folder_action->isEnabled());
    // Runs the event loop until the scan button is enabled again, which is the sign that the clean
    // has ended; the disk may be looked at only after that.
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);

    std::set<QString> gone;
    for (const char* path : {"/p/one.dat", "/q/one.dat", "/qq/one.dat", "/two.dat", "/p/two.dat", "/three.dat",
                             "/q/three.dat", "/four.dat", "/q/four.dat", "/r/four.dat", "/s/four.dat"}) {
        if (!QFileInfo::exists(root + path)) gone.insert(root + path);
    }
    // Compared as whole sets, so the test fails for a file that moved without being shown as well
    // as for one that was shown and stayed.
    QCOMPARE(gone, moving);
    // Two files named one.dat and two named four.dat end up in the same folder. Five files there
    // mean that none was written over another of the same name.
    QCOMPARE(QDir(bak()).entryList(QDir::Files).size(), static_cast<int>(moving.size()));
    QVERIFY(window.log_area->toPlainText().contains(
        QString("[温馨提示] 按你的选择，%1 个文件保留在原处，不作处理\n").arg(left_by_user)));

    // The files of the plan have moved: the review empties, the plan is let go, and the log
    // is what shows.
    QCOMPARE(view.model->rowCount(), 0);
    QVERIFY(!window.plan_);
    QCOMPARE(window.result_tabs->currentWidget(), static_cast<QWidget*>(window.log_area));
}

void ReviewTest::report_saved_again_drops_the_choices()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    write_file(root + "/a.txt", "same");
    write_file(root + "/x/a.txt", "same");

    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests([bak = bak().toStdString()](const std::string&) { return bak; });
    window.show();
    scan(window, root);
    // By the rules a.txt would be kept for its shorter path and x/a.txt would move. Leaving the
    // group makes the plan in the window differ from what the report alone gives.
    act_on(*window.review_view, root + "/x/a.txt", window.review_view->leave_group_action);
    QCOMPARE(window.review_view->totals_label->text(), QString("将整理 0 组，移走 0 个文件，腾出 0 B"));

    // Saved again by a spreadsheet program: the same rows in a new file under the old name.
    const QString copy = report() + ".saved";
    QVERIFY(QFile::copy(report(), copy));
    // QFile::rename() does not replace an existing file, so the old report has to go first.
    QVERIFY(QFile::remove(report()));
    QVERIFY(QFile::rename(copy, report()));

    window.clean_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);

    QVERIFY(window.log_area->toPlainText().contains(
        "[温馨提示] qv.xlsx 在检索之后被改动过，已按它重新计划，检索结果中所做的选择未被采用\n"));
    // Planned again from the report alone: the rules' choice, the group left no more.
    QVERIFY(QFileInfo::exists(root + "/a.txt"));
    // Had the earlier choice still been in force, this file would have stayed in its place.
    QVERIFY(!QFileInfo::exists(root + "/x/a.txt"));
    QVERIFY(QFileInfo::exists(bak() + "/a.txt"));
}

// Supplies main() with the application object that widgets need and runs the slots of the class.
// The .moc file has to be included after it because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_MAIN(ReviewTest)
#include "ReviewTest.moc"
