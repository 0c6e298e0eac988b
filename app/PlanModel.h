#pragma once

#include <QAbstractItemModel>
#include <QFont>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "clean/CleaningPlan.h"

namespace velkaro::app {

// The plan of a clean as a tree for the review: one row per group of identical files, one
// child row per file of the group. Every text is read from the plan when the view asks for
// it, so a million files cost no more than the plan itself and a row order per group.
//
// Groups that free something come first, largest first; groups of which nothing moves
// follow in the plan's order, so that why a file stays can be looked up there as well. The
// order is fixed when the plan is set: steering a group changes its texts, never where it
// stands, so the row under the user's pointer does not jump away.
class PlanModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column : int { PathColumn, ModifiedColumn, FateColumn, ColumnCount };
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    explicit PlanModel(QObject* parent = nullptr);

    // Shows this plan (none: an empty tree).
    void set_plan(std::shared_ptr<clean::CleaningPlan> plan);
    const std::shared_ptr<clean::CleaningPlan>& plan() const { return plan_; }

    // The plan's group of a row (a group row or one of its files), or none.
    std::size_t group_of(const QModelIndex& index) const;
    // The plan's file of a file row, or none for a group row.
    std::size_t file_of(const QModelIndex& index) const;
    QModelIndex group_index(std::size_t group) const;
    QModelIndex file_index(std::size_t group, std::size_t file, int column = PathColumn) const;

    // After the user steered the plan: these groups' rows show their new fates. A group keeps
    // its files in one order whatever the user chooses, so no row moves.
    void groups_changed(const std::vector<std::size_t>& groups);

    // What the plan does with one file, as the review shows it.
    static QString fate_text(const clean::CleaningPlan& plan, std::size_t group, std::size_t file);
    static QString modified_text(const clean::CleaningPlan& plan, std::size_t group, std::size_t file);
    static QString path_text(std::string_view path);
    // Every text of the fate column but a move's, whose folder is the plan's own: the widest
    // of them sets the column's width.
    static QStringList fixed_fate_texts();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVariant group_data(std::size_t group, int column, int role) const;
    QVariant file_data(std::size_t group, std::size_t file, int column, int role) const;

    std::shared_ptr<clean::CleaningPlan> plan_;
    // A kept file's font, made once: data() is asked for it in every painted cell of the row.
    QFont kept_font_;
    // The plan's group of each top-level row, and the row of each of the plan's groups.
    std::vector<std::uint32_t> group_of_row_;
    std::vector<std::uint32_t> row_of_group_;
};

}  // namespace velkaro::app
