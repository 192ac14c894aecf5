#include "app/MainWindowLayout.h"

#include <QEvent>
#include <QMainWindow>
#include <QWidget>

#include <algorithm>

namespace gleaner {
namespace {

constexpr int FormWidth = 926;
constexpr int FormHeightPaneHidden = 431;
constexpr int FormHeightPaneShown = 680;

// The form's controls: the list's frame and the list grow; the bar, the status and the buttons
// follow the list's bottom edge (the buttons also the right edge); the pane's frame and the pane
// follow below and take the pane's share.
// clang-format off
constexpr FormPlace Places[] = {
    {u"分组框1", {9, 2, 897, 312}, 0, 1, 0, 1, 0},
    {u"超级列表框1", {19, 18, 877, 288}, 0, 1, 0, 1, 0},
    {u"进度条1", {40, 318, 840, 24}, 0, 1, 1, 0, 0},
    {u"标签2", {23, 350, 249, 26}, 0, 1, 1, 0, 0},
    {u"显示网页", {321, 352, 91, 24}, 1, 0, 1, 0, 0},
    {u"导出execl", {429, 352, 64, 24}, 1, 0, 1, 0, 0},
    {u"发布", {504, 352, 64, 24}, 1, 0, 1, 0, 0},
    {u"发布配置", {575, 352, 64, 24}, 1, 0, 1, 0, 0},
    {u"编辑规则", {653, 352, 64, 24}, 1, 0, 1, 0, 0},
    {u"采集", {732, 352, 83, 24}, 1, 0, 1, 0, 0},
    {u"选择框1", {831, 352, 70, 24}, 1, 0, 1, 0, 0},
    {u"分组框2", {10, 390, 896, 202}, 0, 1, 1, 0, 1},
    {u"超文本浏览框1", {28, 409, 864, 176}, 0, 1, 1, 0, 1},
};
// clang-format on

} // namespace

Growth GrowthFor(QSize windowSize, bool paneShown) {
    Growth growth;
    growth.dx = std::max(0, windowSize.width() - FormWidth);
    const int dy = std::max(0, windowSize.height() - (paneShown ? FormHeightPaneShown : FormHeightPaneHidden));
    // With the pane shown the list and the pane share the extra height; hidden, it is the list's.
    growth.listDy = paneShown ? dy / 2 : dy;
    growth.paneDy = dy - growth.listDy;
    return growth;
}

QRect PlaceFor(const FormPlace& form, const Growth& growth) {
    const QRect& p = form.place;
    return QRect(p.x() + form.moveX * growth.dx, p.y() + form.moveY * growth.listDy, p.width() + form.growX * growth.dx,
                 p.height() + form.growY * growth.listDy + form.growYPane * growth.paneDy);
}

MainWindowLayout::MainWindowLayout(QWidget* content, QWidget* pane) : QObject(content), content_(content), pane_(pane) {
    content_->installEventFilter(this);
    pane_->installEventFilter(this);
}

void MainWindowLayout::Apply() {
    // The form's heights count the menu bar above the content area (and nothing else: a panel
    // docked above the content takes its own room).
    const auto* main = qobject_cast<const QMainWindow*>(content_->parentWidget());
    const int menuBar = main && main->menuWidget() ? main->menuWidget()->height() : content_->y();
    const QSize window(content_->width(), menuBar + content_->height());
    const Growth growth = GrowthFor(window, !pane_->isHidden());
    for (const FormPlace& form : Places) {
        if (auto* control = content_->findChild<QWidget*>(QString::fromUtf16(form.name), Qt::FindDirectChildrenOnly))
            control->setGeometry(PlaceFor(form, growth));
    }
}

bool MainWindowLayout::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == content_ && type == QEvent::Resize) ||
        (watched == pane_ && (type == QEvent::ShowToParent || type == QEvent::HideToParent)))
        Apply();
    return QObject::eventFilter(watched, event);
}

} // namespace gleaner
