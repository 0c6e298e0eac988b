/*
 * Presents a cleaning plan as a two-level tree for a Qt view: groups of identical files at the
 * top, the files of each group below. Rows follow the plan's order by space freed, and two tables,
 * built together in set_plan, translate between a group's number in the plan and its row. An index
 * holds no pointer, only a number that tells a group row from a file row and leads back to the
 * parent. Cell texts are made from the shared plan whenever the view asks, so a change in the plan
 * shows once groups_changed has announced it.
 */
#include "app/PlanModel.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>

#include <string>
#include <utility>

#include "platform/Utf8.h"
#include "texts/CleaningTexts.h"

namespace velkaro::app {

namespace {

using clean::CleaningPlan;
using clean::FileFate;
using clean::KeptBecause;

// Group rows carry this id; a file row carries its group's row plus one.
constexpr quintptr group_row_id = 0;

QString size_text(std::uint64_t bytes)
{
    return QString::fromStdString(texts::size_text(bytes));
}

// Every reason the review gives, in one place.
QString kept_reason(KeptBecause because)
{
    switch (because) {
    case KeptBecause::ShortestPath: return QStringLiteral("路径最短");
    case KeptBecause::NewestOfEquallyShort: return QStringLiteral("路径同样短，修改时间最新");
    case KeptBecause::ChosenByUser: return QStringLiteral("由你选定");
    case KeptBecause::InPreferredFolder: return QStringLiteral("在优先保留的文件夹中");
    }
    return {};
}

// Kept and Moves give an empty text, because fate_text words those two itself and never asks here.
QString stay_reason(FileFate fate)
{
    switch (fate) {
    case FileFate::EmptyFile: return QStringLiteral("空文件");
    case FileFate::InBackupFolder: return QStringLiteral("在备份目录中");
    case FileFate::HiddenSystem: return QStringLiteral("系统隐藏文件");
    case FileFate::SymbolicLink: return QStringLiteral("符号链接");
    case FileFate::SameFileAsKept: return QStringLiteral("与保留的文件是同一个文件");
    case FileFate::OtherNamesStay: return QStringLiteral("另有硬链接留在原处");
    case FileFate::Changed: return QStringLiteral("检索后已改动");
    case FileFate::Unreadable: return QStringLiteral("无法读取");
    case FileFate::LeftByUser: return QStringLiteral("由你选择保留");
    case FileFate::Kept:
    case FileFate::Moves: break;
    }
    return {};
}

}  // namespace

PlanModel::PlanModel(QObject* parent) : QAbstractItemModel(parent)
{
    // Only the weight is set: the view's own font gives the rest.
    kept_font_.setBold(true);
}

// Takes a null plan too: both tables are then empty, the model has no rows, and the range checks
// on the tables keep the other methods from reaching into the missing plan.
void PlanModel::set_plan(std::shared_ptr<clean::CleaningPlan> plan)
{
    beginResetModel();
    plan_ = std::move(plan);
    group_of_row_.clear();
    row_of_group_.clear();
    if (plan_) {
        const std::size_t groups = plan_->group_count();
        group_of_row_ = plan_->groups_by_space_freed();
        group_of_row_.reserve(groups);
        // The largest 32-bit value marks a group that has no row yet.
        row_of_group_.assign(groups, static_cast<std::uint32_t>(-1));
        for (std::size_t row = 0; row < group_of_row_.size(); ++row) {
            row_of_group_[group_of_row_[row]] = static_cast<std::uint32_t>(row);
        }
        // Groups the ordered list leaves out go to the end, in plan order, so that each group has
        // a row. With four groups and the list {2, 0}, row_of_group_ starts as {1, -1, 0, -1};
        // groups 1 and 3 then get rows 2 and 3, and group_of_row_ ends as {2, 0, 1, 3}.
        for (std::size_t group = 0; group < groups; ++group) {
            if (row_of_group_[group] != static_cast<std::uint32_t>(-1)) continue;
            row_of_group_[group] = static_cast<std::uint32_t>(group_of_row_.size());
            group_of_row_.push_back(static_cast<std::uint32_t>(group));
        }
    }
    endResetModel();
}

std::size_t PlanModel::group_of(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this) return none;
    // A group row is looked up by its own row, a file row by the id it carries: id 4 means the
    // group at row 3.
    const std::size_t row = index.internalId() == group_row_id ? static_cast<std::size_t>(index.row())
                                                               : static_cast<std::size_t>(index.internalId() - 1);
    return row < group_of_row_.size() ? group_of_row_[row] : none;
}

// Gives `none` for a group row, which is how data() tells the two levels apart.
std::size_t PlanModel::file_of(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == group_row_id) return none;
    return static_cast<std::size_t>(index.row());
}

QModelIndex PlanModel::group_index(std::size_t group) const
{
    if (group >= row_of_group_.size()) return {};
    return createIndex(static_cast<int>(row_of_group_[group]), PathColumn, group_row_id);
}

QModelIndex PlanModel::file_index(std::size_t group, std::size_t file, int column) const
{
    // The table's size is checked first: without a plan it is 0, so plan_ is not dereferenced.
    if (group >= row_of_group_.size() || file >= plan_->file_count(group)) return {};
    return createIndex(static_cast<int>(file), column, static_cast<quintptr>(row_of_group_[group]) + 1);
}

// Takes group numbers of the plan, not rows. Only cell contents are announced: a group keeps its
// row even if the space it frees has changed, and the order is made anew only by set_plan.
void PlanModel::groups_changed(const std::vector<std::size_t>& groups)
{
    if (!plan_) return;
    for (std::size_t group : groups) {
        const QModelIndex row = group_index(group);
        if (!row.isValid()) continue;
        Q_EMIT dataChanged(row, row.siblingAtColumn(ColumnCount - 1));
        const std::size_t files = plan_->file_count(group);
        // With no files, files - 1 would wrap around to a huge number.
        if (files == 0) continue;
        // A second signal, because the cells of one dataChanged must share a parent. It spans all
        // files of the group, from the first cell to the last.
        Q_EMIT dataChanged(file_index(group, 0), file_index(group, files - 1, ColumnCount - 1));
    }
}

QString PlanModel::path_text(std::string_view path)
{
    // As the log shows it: a name's control characters and bytes that are not UTF-8 as \xHH.
    return QString::fromStdString(platform::shown_path(path));
}

// Prefers the report's own text and falls back on the nanosecond value, shown in local time. Where
// neither is usable, a value that is no number or does not fit 64 bits included, the cell stays
// empty.
QString PlanModel::modified_text(const clean::CleaningPlan& plan, std::size_t group, std::size_t file)
{
    const std::string_view report_text = plan.modified(group, file);
    if (!report_text.empty()) return QString::fromUtf8(report_text.data(), static_cast<int>(report_text.size()));
    const std::string_view exact = plan.modified_ns(group, file);
    if (exact.empty()) return {};
    bool number = false;
    const qint64 nanoseconds = QString::fromLatin1(exact.data(), static_cast<int>(exact.size())).toLongLong(&number);
    if (!number) return {};
    // Whole seconds, rounded down also before 1970, as the report writes them.
    qint64 seconds = nanoseconds / 1000000000;
    // Division truncates toward zero: -1500000000 ns gives -1 with a negative remainder, so one
    // more is taken off to reach -2.
    if (nanoseconds % 1000000000 < 0) --seconds;
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString PlanModel::fate_text(const clean::CleaningPlan& plan, std::size_t group, std::size_t file)
{
    const FileFate fate = plan.fate(group, file);
    switch (fate) {
    case FileFate::Kept: return QStringLiteral("保留（%1）").arg(kept_reason(plan.kept_because(group)));
    case FileFate::Moves:
        return QStringLiteral("移走 → %1")
            .arg(QDir::toNativeSeparators(QString::fromStdString(plan.backup_folder(group))));
    default: return QStringLiteral("保留在原处（%1）").arg(stay_reason(fate));
    }
}

// Lists the texts fate_text can give that do not depend on the plan; the text for Moves is left
// out because it names a folder. The wording is repeated here, so a new reason or a changed phrase
// has to go into both.
QStringList PlanModel::fixed_fate_texts()
{
    QStringList texts;
    for (KeptBecause because : {KeptBecause::ShortestPath, KeptBecause::NewestOfEquallyShort, KeptBecause::ChosenByUser,
                                KeptBecause::InPreferredFolder}) {
        texts << QStringLiteral("保留（%1）").arg(kept_reason(because));
    }
    for (FileFate fate : {FileFate::EmptyFile, FileFate::InBackupFolder, FileFate::HiddenSystem, FileFate::SymbolicLink,
                          FileFate::SameFileAsKept, FileFate::OtherNamesStay, FileFate::Changed, FileFate::Unreadable,
                          FileFate::LeftByUser}) {
        texts << QStringLiteral("保留在原处（%1）").arg(stay_reason(fate));
    }
    return texts;
}

QModelIndex PlanModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount) return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= group_of_row_.size()) return {};
        return createIndex(row, column, group_row_id);
    }
    // Only a group's first cell has children, as rowCount says.
    if (parent.internalId() != group_row_id || parent.column() != PathColumn || parent.model() != this) return {};
    const std::size_t group = group_of(parent);
    if (group == none || static_cast<std::size_t>(row) >= plan_->file_count(group)) return {};
    // The parent's row plus one, so that the first group's files do not get the id of a group row;
    // parent() takes the one off again.
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex PlanModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == group_row_id) return {};
    // Names the first column, the only one under which index() and rowCount() give children.
    return createIndex(static_cast<int>(child.internalId() - 1), PathColumn, group_row_id);
}

int PlanModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return static_cast<int>(group_of_row_.size());
    if (parent.column() != PathColumn || parent.internalId() != group_row_id) return 0;
    const std::size_t group = group_of(parent);
    return group == none ? 0 : static_cast<int>(plan_->file_count(group));
}

int PlanModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant PlanModel::data(const QModelIndex& index, int role) const
{
    const std::size_t group = group_of(index);
    if (group == none) return {};
    const std::size_t file = file_of(index);
    return file == none ? group_data(group, index.column(), role) : file_data(group, file, index.column(), role);
}

// The modified column stays blank for a group, and roles other than the display text are left to
// the view.
QVariant PlanModel::group_data(std::size_t group, int column, int role) const
{
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case PathColumn:
        return QStringLiteral("%1 个相同文件，每个 %2")
            .arg(plan_->file_count(group))
            .arg(size_text(plan_->file_size(group)));
    case FateColumn: return QStringLiteral("可腾出 %1").arg(size_text(plan_->bytes_freed(group)));
    default: return {};
    }
}

QVariant PlanModel::file_data(std::size_t group, std::size_t file, int column, int role) const
{
    const FileFate fate = plan_->fate(group, file);
    switch (role) {
    case Qt::DisplayRole:
        if (column == PathColumn) return path_text(plan_->path(group, file));
        if (column == ModifiedColumn) return modified_text(*plan_, group, file);
        // The fate is the one column left.
        return fate_text(*plan_, group, file);
    case Qt::ToolTipRole: return column == PathColumn ? path_text(plan_->path(group, file)) : QVariant();
    case Qt::FontRole: return fate == FileFate::Kept ? QVariant(kept_font_) : QVariant();
    case Qt::ForegroundRole:
        // Kept and moving files keep the view's normal colour; those that stay for another reason
        // are greyed.
        if (fate == FileFate::Kept || fate == FileFate::Moves) return {};
        return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    default: return {};
    }
}

}  // namespace velkaro::app
