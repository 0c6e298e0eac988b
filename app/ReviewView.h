#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

#include "clean/CleaningPlan.h"

class QAction;
class QLabel;
class QModelIndex;
class QPoint;
class QToolButton;
class QTreeView;

namespace velkaro::app {

class PlanModel;

// The plan of the next clean, group by group, before anything moves, and the user's say in
// it: which file of a group stays, which copies or groups stay where they are, and a folder
// whose files are kept first. The totals under the tree are the plan's own, so they are
// what the clean will move; every change shows in them at once.
// The widget fields are public so that tests can drive the real view.
class ReviewView : public QWidget {
    Q_OBJECT

public:
    explicit ReviewView(QWidget* parent);

    // Shows this plan and lets the user steer it (none: an empty view).
    void set_plan(std::shared_ptr<clean::CleaningPlan> plan);
    // Off while a scan or a clean runs: the plan must not change under a run.
    void set_steering_enabled(bool enabled);

    QLabel* totals_label = nullptr;
    QTreeView* tree_view = nullptr;
    // One line: why a choice was refused, or what it changed.
    QLabel* notice_label = nullptr;
    PlanModel* model = nullptr;

    QAction* keep_file_action = nullptr;
    QAction* leave_file_action = nullptr;
    QAction* leave_group_action = nullptr;
    QAction* prefer_folder_action = nullptr;
    QAction* open_folder_action = nullptr;

    // "将整理 {g} 组，移走 {c} 个文件，腾出 {size}"
    static QString totals_text(const clean::CleaningPlan& plan);

private:
    void keep_file();
    void leave_file();
    void leave_group();
    void prefer_folder();
    void open_folder();
    void show_context_menu(const QPoint& position);
    // Enables the actions that apply to the current row, each captioned for what it would do.
    void update_actions();
    void show_totals();
    void show_notice(const QString& text);
    std::size_t current_group() const;
    std::size_t current_file() const;

    bool steering_enabled_ = true;
    std::vector<QToolButton*> buttons_;
};

}  // namespace velkaro::app
