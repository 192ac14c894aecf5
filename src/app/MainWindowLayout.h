#pragma once
// Where the main window's controls stand as the window grows. At the form's size every control
// stands at its form place; a larger window gives the extra height to the result list (shared
// with the browser pane while it is shown) and the extra width to the list, the pane, the bar and
// the status text, while the status, the bar and the buttons keep their row below the list. A
// window smaller than the form clips the controls; nothing shrinks below its form size.

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace gleaner {

/// How much a control moves and grows for the window's growth: the form place plus dx (the extra
/// width) times the x factors and the list's or the pane's share of the extra height.
struct FormPlace {
    const char16_t* name; // objectName
    QRect place;          // in the content area, at the form's size
    int moveX, growX;     // 0 or 1: times dx
    int moveY, growY;     // 0 or 1: times the list's share
    int growYPane;        // 0 or 1: times the pane's share
};

/// The list's and the pane's shares of the extra height for a content area of that size (the
/// menu bar's height counted in, as the form counts it).
struct Growth {
    int dx = 0;
    int listDy = 0;
    int paneDy = 0;
};
Growth GrowthFor(QSize windowSize, bool paneShown);
QRect PlaceFor(const FormPlace& form, const Growth& growth);

class MainWindowLayout final : public QObject {
    Q_OBJECT
public:
    /// content: the central widget holding the named controls; pane: the browser pane, whose being
    /// shown changes the shares. Lays out again whenever either changes.
    MainWindowLayout(QWidget* content, QWidget* pane);
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_;
    QWidget* pane_;
};

} // namespace gleaner
