#include "app/ReviewView.h"

#include <QAction>
#include <QByteArray>
#include <QDesktopServices>
#include <QFont>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

#include "app/PlanModel.h"
#include "platform/PathRules.h"
#include "texts/CleaningTexts.h"

namespace velkaro::app {

namespace {

// The biggest groups open at once: enough to see how the review reads, few enough that a
// plan of twenty thousand groups shows at once.
constexpr int groups_opened_at_start = 20;

QString local_folder_name(const std::string& folder)
{
#ifdef Q_OS_WIN
    return QString::fromStdString(folder);
#else
    // A name that is not UTF-8 reaches the file manager with its own bytes.
    return QFile::decodeName(QByteArray::fromStdString(folder));
#endif
}

}  // namespace

ReviewView::ReviewView(QWidget* parent) : QWidget(parent)
{
    model = new PlanModel(this);

    totals_label = new QLabel(this);
    totals_label->setTextFormat(Qt::PlainText);

    tree_view = new QTreeView(this);
    tree_view->setModel(model);
    // A million rows: every row as high as the first.
    tree_view->setUniformRowHeights(true);
    // The rows say what they are (a group's line, a path, a time, what the clean does), so
    // no header takes their room.
    tree_view->setHeaderHidden(true);
    tree_view->setTextElideMode(Qt::ElideMiddle);
    tree_view->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_view->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = tree_view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(PlanModel::PathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(PlanModel::ModifiedColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(PlanModel::FateColumn, QHeaderView::Interactive);
    // Measured in bold, as a kept file's row is shown: its time and what the clean does with
    // a file, the longest reason too, are never cut short.
    QFont bold = tree_view->font();
    bold.setBold(true);
    const QFontMetrics bold_metrics(bold);
    header->resizeSection(PlanModel::ModifiedColumn,
                          bold_metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24);
    int fate_width = 0;
    for (const QString& fate : PlanModel::fixed_fate_texts()) {
        fate_width = std::max(fate_width, bold_metrics.horizontalAdvance(fate));
    }
    header->resizeSection(PlanModel::FateColumn, fate_width + 24);

    notice_label = new QLabel(this);
    notice_label->setTextFormat(Qt::PlainText);
    // A refusal names its file: a long path wraps onto a further line in the window's
    // width instead of widening the window or losing its end.
    notice_label->setWordWrap(true);
    notice_label->setVisible(false);

    keep_file_action = new QAction(QStringLiteral("保留此文件"), this);
    leave_file_action = new QAction(QStringLiteral("保留在原处"), this);
    leave_group_action = new QAction(QStringLiteral("整组保留在原处"), this);
    prefer_folder_action = new QAction(QStringLiteral("优先保留此文件夹中的文件"), this);
    open_folder_action = new QAction(QStringLiteral("打开所在文件夹"), this);
    connect(keep_file_action, &QAction::triggered, this, &ReviewView::keep_file);
    connect(leave_file_action, &QAction::triggered, this, &ReviewView::leave_file);
    connect(leave_group_action, &QAction::triggered, this, &ReviewView::leave_group);
    connect(prefer_folder_action, &QAction::triggered, this, &ReviewView::prefer_folder);
    connect(open_folder_action, &QAction::triggered, this, &ReviewView::open_folder);

    // The buttons stand at the right, under the column that shows what the plan does.
    auto* button_row = new QHBoxLayout();
    button_row->addStretch(1);
    for (QAction* action :
         {keep_file_action, leave_file_action, leave_group_action, prefer_folder_action, open_folder_action}) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button_row->addWidget(button);
        buttons_.push_back(button);
    }

    // The tree fills the tab from its top edge; the totals and the choices follow below it,
    // just above the clean button that acts on them.
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_view, 1);
    layout->addWidget(totals_label);
    layout->addWidget(notice_label);
    layout->addLayout(button_row);
    setLayout(layout);

    connect(tree_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &ReviewView::update_actions);
    connect(model, &QAbstractItemModel::modelReset, this, &ReviewView::update_actions);
    connect(tree_view, &QWidget::customContextMenuRequested, this, &ReviewView::show_context_menu);
    set_plan(nullptr);
}

void ReviewView::set_plan(std::shared_ptr<clean::CleaningPlan> plan)
{
    model->set_plan(std::move(plan));
    for (int row = 0; row < std::min(groups_opened_at_start, model->rowCount()); ++row) {
        tree_view->expand(model->index(row, 0));
    }
    show_notice({});
    show_totals();
    update_actions();
}

void ReviewView::set_steering_enabled(bool enabled)
{
    steering_enabled_ = enabled;
    update_actions();
}

QString ReviewView::totals_text(const clean::CleaningPlan& plan)
{
    return QStringLiteral("将整理 %1 组，移走 %2 个文件，腾出 %3")
        .arg(plan.groups_to_clean())
        .arg(plan.copies_to_move())
        .arg(QString::fromStdString(texts::size_text(plan.bytes_to_free())));
}

std::size_t ReviewView::current_group() const
{
    return model->group_of(tree_view->currentIndex());
}

std::size_t ReviewView::current_file() const
{
    return model->file_of(tree_view->currentIndex());
}

void ReviewView::keep_file()
{
    const std::size_t group = current_group();
    const std::size_t file = current_file();
    if (!steering_enabled_ || file == PlanModel::none) return;
    const clean::KeepRefusal refused = model->plan()->keep_file(group, file);
    model->groups_changed({group});
    show_notice(
        QString::fromStdString(texts::keep_refusal_line(std::string(model->plan()->path(group, file)), refused)));
    show_totals();
}

void ReviewView::leave_file()
{
    const std::size_t group = current_group();
    const std::size_t file = current_file();
    if (!steering_enabled_ || file == PlanModel::none) return;
    const bool left = model->plan()->fate(group, file) == clean::FileFate::LeftByUser;
    model->plan()->leave_file(group, file, !left);
    model->groups_changed({group});
    show_notice({});
    show_totals();
}

void ReviewView::leave_group()
{
    const std::size_t group = current_group();
    if (!steering_enabled_ || group == PlanModel::none) return;
    model->plan()->leave_group(group, !model->plan()->group_left(group));
    model->groups_changed({group});
    show_notice({});
    show_totals();
}

void ReviewView::prefer_folder()
{
    const std::size_t group = current_group();
    const std::size_t file = current_file();
    if (!steering_enabled_ || file == PlanModel::none) return;
    const std::string folder =
        platform::PathRules::native().parent_folder(std::string(model->plan()->path(group, file)));
    clean::CleaningPlan& plan = *model->plan();
    // A group whose kept file lies in the folder already keeps it, now because of the folder:
    // its text changes as well, though the plan does not count the group as changed.
    std::vector<std::size_t> touched;
    const std::vector<std::size_t> changed = plan.prefer_folder(folder, &touched);
    model->groups_changed(touched);
    show_notice(QStringLiteral("已在 %1 组中改为保留此文件夹中的文件").arg(changed.size()));
    show_totals();
    if (changed.empty()) return;
    // The changed group that stands highest in the review.
    QModelIndex first;
    for (std::size_t one : changed) {
        const QModelIndex row = model->group_index(one);
        if (!first.isValid() || row.row() < first.row()) first = row;
    }
    tree_view->expand(first);
    tree_view->setCurrentIndex(first);
    tree_view->scrollTo(first);
}

void ReviewView::open_folder()
{
    const std::size_t group = current_group();
    const std::size_t file = current_file();
    if (file == PlanModel::none) return;
    // The file manager is asked through the desktop; no shell ever sees the path.
    const std::string folder =
        platform::PathRules::native().parent_folder(std::string(model->plan()->path(group, file)));
    QDesktopServices::openUrl(QUrl::fromLocalFile(local_folder_name(folder)));
}

void ReviewView::show_context_menu(const QPoint& position)
{
    const QModelIndex index = tree_view->indexAt(position);
    if (!index.isValid()) return;
    tree_view->setCurrentIndex(index);
    QMenu menu(this);
    if (model->file_of(index) != PlanModel::none) {
        menu.addAction(keep_file_action);
        menu.addAction(leave_file_action);
        menu.addAction(leave_group_action);
        menu.addSeparator();
        menu.addAction(prefer_folder_action);
        menu.addAction(open_folder_action);
    } else {
        menu.addAction(leave_group_action);
    }
    menu.exec(tree_view->viewport()->mapToGlobal(position));
}

void ReviewView::update_actions()
{
    const std::size_t group = model->plan() ? current_group() : PlanModel::none;
    const std::size_t file = group == PlanModel::none ? PlanModel::none : current_file();
    const bool on_file = file != PlanModel::none;
    const clean::FileFate fate = on_file ? model->plan()->fate(group, file) : clean::FileFate::Kept;
    const bool group_left = group != PlanModel::none && model->plan()->group_left(group);
    // A file left on its own, not with its whole group, can be taken back on its own.
    const bool file_left = on_file && fate == clean::FileFate::LeftByUser && !group_left;

    keep_file_action->setEnabled(steering_enabled_ && on_file && fate != clean::FileFate::Kept);
    leave_file_action->setText(file_left ? QStringLiteral("取消保留在原处") : QStringLiteral("保留在原处"));
    leave_file_action->setEnabled(steering_enabled_ && on_file && (fate == clean::FileFate::Moves || file_left));
    leave_group_action->setText(group_left ? QStringLiteral("取消整组保留在原处") : QStringLiteral("整组保留在原处"));
    leave_group_action->setEnabled(steering_enabled_ && group != PlanModel::none);
    prefer_folder_action->setEnabled(steering_enabled_ && on_file);
    open_folder_action->setEnabled(on_file);
}

void ReviewView::show_totals()
{
    totals_label->setText(model->plan() ? totals_text(*model->plan()) : QString());
    update_actions();
}

void ReviewView::show_notice(const QString& text)
{
    notice_label->setText(text);
    notice_label->setVisible(!text.isEmpty());
}

}  // namespace velkaro::app
