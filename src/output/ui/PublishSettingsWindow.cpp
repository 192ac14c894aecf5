/*
 * A window that edits the publish settings kept in the program directory. The constructor lays out
 * fixed-position controls for the DedeCMS form plus a second block for WordPress, then Load fills
 * every control from LoadPublishSettings, and ShowTarget shows or hides the WordPress block by the
 * chosen target. Save reads the boxes, checks the values the chosen target needs, writes them with
 * SavePublishSettings and closes the window; a refused value keeps the window open, focuses its
 * field and reports through messageSink_ when one is set, else through a message box.
 * TestConnection runs TestWordPressConnection on a detached thread and posts its verdict back to
 * the GUI thread.
 */
#include "output/ui/PublishSettingsWindow.h"

#include "output/PublishSettings.h"
#include "output/WordPressTarget.h"
#include "text/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <limits>
#include <thread>

namespace gleaner {
namespace {

// Text and QString meet through UTF-16 in both directions.
QString Shown(const Text& text) { return QString::fromStdU16String(ToUtf16(text)); }
Text Typed(const QString& text) { return FromUtf16(text.toStdU16String()); }

// Label, Edit and Switch each make a child of parent, which owns and later deletes it, with the
// given object name and fixed geometry.
QLabel* Label(QWidget* parent, const char16_t* name, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf16(name));
    label->setGeometry(place);
    return label;
}

QLineEdit* Edit(QWidget* parent, const char16_t* name, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf16(name));
    edit->setGeometry(place);
    // The default cap of 32767 characters would cut a longer stored value on the next save.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QCheckBox* Switch(QWidget* parent, const char16_t* name, const QString& text, const QRect& place) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromUtf16(name));
    box->setGeometry(place);
    return box;
}

} // namespace

// An empty programDir falls back to the executable's directory. WA_DeleteOnClose makes close() in
// Save destroy the window, which is why TestConnection guards its reply with a QPointer.
PublishSettingsWindow::PublishSettingsWindow(const std::string& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window),
      programDir_(programDir.empty() ? QCoreApplication::applicationDirPath().toStdString() : programDir) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PublishSettingsWindow"));
    setWindowTitle(QStringLiteral("发布配置"));

    Label(this, u"标签1", QStringLiteral("后台网址"), {16, 16, 56, 40});
    address_ = Edit(this, u"后台网址编辑框", {83, 20, 309, 32});
    Label(this, u"标签5", QStringLiteral("如：http://127.0.0.1/dede"), {402, 16, 160, 40});
    Label(this, u"标签2", QStringLiteral("后台账号"), {16, 64, 56, 40});
    account_ = Edit(this, u"后台账号编辑框", {83, 68, 125, 32});
    Label(this, u"标签3", QStringLiteral("后台密码"), {218, 64, 56, 40});
    password_ = Edit(this, u"后台密码编辑框", {285, 68, 125, 32});
    password_->setEchoMode(QLineEdit::Password);
    Label(this, u"标签4", QStringLiteral("栏目ID"), {422, 64, 42, 40});
    columnId_ = Edit(this, u"栏目ID编辑框", {468, 68, 40, 32});
    Label(this, u"标签6", QStringLiteral("内容标签"), {16, 112, 56, 40});
    tags_ = Edit(this, u"内容标签编辑框", {83, 116, 213, 32});
    Label(this, u"标签7", QStringLiteral("内容关键字"), {308, 112, 68, 40});
    keywords_ = Edit(this, u"内容关键字编辑框", {381, 116, 214, 32});
    Label(this, u"标签8", QStringLiteral("是否发布"), {17, 164, 56, 40});

    // A drop-down list: only "否" and "是" can be chosen, so a save writes one of them or nothing.
    publish_ = new QComboBox(this);
    publish_->setObjectName(QStringLiteral("组合框1"));
    publish_->setGeometry(88, 176, 64, 20);
    publish_->addItem(QStringLiteral("否"));
    publish_->addItem(QStringLiteral("是"));

    saveButton_ = new QPushButton(QStringLiteral("保存"), this);
    saveButton_->setObjectName(QStringLiteral("按钮1"));
    saveButton_->setGeometry(385, 163, 128, 40);
    // Save's bool result is dropped when it runs from the button.
    connect(saveButton_, &QPushButton::clicked, this, &PublishSettingsWindow::Save);

    // The later switches, in the row below the form's controls; named after their keys.
    onlyNew_ = Switch(this, u"只发布新内容", QStringLiteral("只发布未发布过的文章"), {16, 210, 180, 24});
    publishAfterRun_ = Switch(this, u"采集后发布", QStringLiteral("采集完成后自动发布"), {206, 210, 170, 24});
    remotePictures_ = Switch(this, u"下载远程图片", QStringLiteral("下载远程图片"), {386, 210, 130, 24});

    // Where the articles go; WordPress's own values below, shown only for it.
    Label(this, u"标签9", QStringLiteral("发布目标"), {166, 170, 56, 28});
    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("发布目标"));
    target_->setGeometry(226, 172, 120, 24);
    target_->addItem(QStringLiteral("DedeCMS"));
    target_->addItem(QStringLiteral("WordPress"));
    // wp records a control in wordPressControls_ so ShowTarget can toggle the whole WordPress
    // block, and it returns the control so it can wrap a Label call.
    auto wp = [this](QWidget* control) {
        wordPressControls_.append(control);
        return control;
    };
    wp(Label(this, u"标签10", QStringLiteral("WordPress网址"), {16, 244, 100, 32}));
    wpAddress_ = Edit(this, u"WordPress网址", {120, 246, 272, 28});
    wp(wpAddress_);
    wp(Label(this, u"标签11", QStringLiteral("如：https://example.com"), {402, 244, 200, 32}));
    wp(Label(this, u"标签12", QStringLiteral("用户"), {16, 284, 40, 32}));
    wpUser_ = Edit(this, u"WordPress用户", {60, 286, 120, 28});
    wp(wpUser_);
    wp(Label(this, u"标签13", QStringLiteral("应用密码"), {190, 284, 56, 32}));
    wpPassword_ = Edit(this, u"应用密码", {250, 286, 220, 28});
    wpPassword_->setEchoMode(QLineEdit::Password);
    wp(wpPassword_);
    wp(Label(this, u"标签14", QStringLiteral("分类"), {480, 284, 30, 32}));
    category_ = Edit(this, u"分类", {512, 286, 90, 28});
    category_->setToolTip(QStringLiteral("分类的ID或名称；名称不存在时，有权限则自动创建"));
    wp(category_);
    wp(Label(this, u"标签15", QStringLiteral("文章状态"), {16, 324, 56, 32}));
    postStatus_ = new QComboBox(this);
    postStatus_->setObjectName(QStringLiteral("文章状态"));
    postStatus_->setGeometry(76, 328, 70, 24);
    postStatus_->addItems({QStringLiteral("发布"), QStringLiteral("草稿"), QStringLiteral("待审")});
    wp(postStatus_);
    // The four column boxes share a row: each label sits at x and its box 46 pixels to the right,
    // for example the title label at 156 and its box at 202; the member pointer is filled through
    // box.
    const struct {
        const char16_t* label;
        const char16_t* name;
        QString text;
        int x;
        QLineEdit** box;
    } columns[] = {{u"标签16", u"标题列", QStringLiteral("标题列"), 156, &titleColumn_},
                   {u"标签17", u"正文列", QStringLiteral("正文列"), 256, &bodyColumn_},
                   {u"标签18", u"时间列", QStringLiteral("时间列"), 356, &timeColumn_},
                   {u"标签19", u"标签列", QStringLiteral("标签列"), 456, &tagColumn_}};
    for (const auto& c : columns) {
        wp(Label(this, c.label, c.text, {c.x, 324, 44, 32}));
        *c.box = Edit(this, c.name, {c.x + 46, 326, 40, 28});
        wp(*c.box);
    }
    timeColumn_->setToolTip(QStringLiteral("该列的日期时间作为文章时间；0 为不设"));
    tagColumn_->setToolTip(QStringLiteral("该列的文字（逗号分隔）作为文章标签；0 为不设"));
    testButton_ = new QPushButton(QStringLiteral("测试连接"), this);
    testButton_->setObjectName(QStringLiteral("测试连接"));
    testButton_->setGeometry(16, 366, 100, 32);
    wp(testButton_);
    verdict_ = Label(this, u"测试结果", QString(), {126, 362, 480, 40});
    verdict_->setWordWrap(true);
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wp(verdict_);
    connect(testButton_, &QPushButton::clicked, this, &PublishSettingsWindow::TestConnection);
    // This is connected after target_'s items exist; since Load may leave the index unchanged at 0
    // and so emit nothing, Load also calls ShowTarget itself.
    connect(target_, &QComboBox::currentIndexChanged, this, &PublishSettingsWindow::ShowTarget);

    move(50, 50);
    // The DedeCMS height; ShowTarget grows it to 410 when WordPress is chosen.
    resize(619, 241);
    Load();
}

void PublishSettingsWindow::ShowTarget() {
    // Index 1 is WordPress, following the order of the addItem calls above.
    const bool wordPress = target_->currentIndex() == 1;
    for (QWidget* control : wordPressControls_)
        control->setVisible(wordPress);
    // The form keeps its own size for DedeCMS; WordPress's part adds rows below it.
    resize(width(), wordPress ? 410 : 241);
}

// Shared by TestConnection and Save: the target's text, every WordPress box and the picture
// switch, copied as typed without checks.
void PublishSettingsWindow::TakeWordPressValues(PublishSettings& s) const {
    s.target = Typed(target_->currentText());
    s.wpAddress = Typed(wpAddress_->text());
    s.wpUser = Typed(wpUser_->text());
    s.wpPassword = Typed(wpPassword_->text());
    s.category = Typed(category_->text());
    s.postStatus = Typed(postStatus_->currentText());
    s.titleColumn = Typed(titleColumn_->text());
    s.bodyColumn = Typed(bodyColumn_->text());
    s.timeColumn = Typed(timeColumn_->text());
    s.tagColumn = Typed(tagColumn_->text());
    s.remotePictures = SwitchText(remotePictures_->isChecked());
}

// The values are read when the button is clicked; the thread gets its own copy of s, so later
// edits do not change a test already running.
void PublishSettingsWindow::TestConnection() {
    PublishSettings s;
    TakeWordPressValues(s);
    testButton_->setEnabled(false);
    verdict_->setText(QStringLiteral("正在连接……"));
    // The network may take long: the window stays usable, and a window closed meanwhile is left be.
    QPointer<PublishSettingsWindow> self(this);
    // Only the copied settings and the QPointer cross to the thread; the widgets are touched only
    // in the lambda queued on qApp, which runs on the GUI thread, where a window deleted meanwhile
    // shows up as a null self and the verdict is dropped.
    std::thread([self, s] {
        const QString verdict = Shown(TestWordPressConnection(s));
        QMetaObject::invokeMethod(
            qApp,
            [self, verdict] {
                if (!self)
                    return;
                self->verdict_->setText(verdict);
                self->testButton_->setEnabled(true);
            },
            Qt::QueuedConnection);
    }).detach();
}

void PublishSettingsWindow::Load() {
    const PublishSettings s = LoadPublishSettings(programDir_);
    address_->setText(Shown(s.backendAddress));
    account_->setText(Shown(s.account));
    password_->setText(Shown(s.password));
    columnId_->setText(Shown(s.columnId));
    tags_->setText(Shown(s.tags));
    keywords_->setText(Shown(s.keywords));
    // The stored text selects the item that bears it; any other text selects none.
    publish_->setCurrentIndex(publish_->findText(Shown(s.publish), Qt::MatchExactly | Qt::MatchCaseSensitive));
    onlyNew_->setChecked(SwitchOn(s.onlyNew));
    publishAfterRun_->setChecked(SwitchOn(s.publishAfterRun));
    remotePictures_->setChecked(SwitchOn(s.remotePictures));
    target_->setCurrentIndex(TargetOf(s) == PublishTargetKind::WordPress ? 1 : 0);
    wpAddress_->setText(Shown(s.wpAddress));
    wpUser_->setText(Shown(s.wpUser));
    wpPassword_->setText(Shown(s.wpPassword));
    category_->setText(Shown(s.category));
    // Unlike publish_, an unknown status falls back to the first item, 发布.
    const int status = postStatus_->findText(Shown(Trim(s.postStatus)), Qt::MatchExactly | Qt::MatchCaseSensitive);
    postStatus_->setCurrentIndex(status < 0 ? 0 : status);
    titleColumn_->setText(Shown(s.titleColumn));
    bodyColumn_->setText(Shown(s.bodyColumn));
    timeColumn_->setText(Shown(s.timeColumn));
    tagColumn_->setText(Shown(s.tagColumn));
    // Called here as well because setCurrentIndex above emits nothing when the index stays 0.
    ShowTarget();
}

// The field takes the focus before the message, so the user lands on the value to correct.
void PublishSettingsWindow::Refuse(QWidget* field, const QString& text) {
    field->setFocus();
    if (messageSink_)
        messageSink_(text);
    else
        QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok);
}

// Only the chosen target's values are checked; a refusal returns before anything is written.
bool PublishSettingsWindow::Save() {
    PublishSettings s;
    TakeWordPressValues(s);
    if (TargetOf(s) == PublishTargetKind::WordPress) {
        // DedeCMS's boxes are kept as typed; WordPress's address and columns must be usable.
        s.backendAddress = Typed(address_->text());
        s.columnId = Typed(columnId_->text());
        // The same value is passed as input and output, so the normalised address replaces the
        // typed one.
        if (!NormaliseBackendAddress(s.wpAddress, s.wpAddress)) {
            Refuse(wpAddress_, QStringLiteral("WordPress网址须是以 http:// 或 https:// 开头的网址，如 https://example.com"));
            return false;
        }
        // An empty box passes; otherwise the trimmed text must be an integer from 0 to 15, so " 3
        // " passes and "16" or "a" is refused, though the saved text is the untrimmed one read
        // earlier.
        for (QLineEdit* column : {titleColumn_, bodyColumn_, timeColumn_, tagColumn_}) {
            const QString typed = column->text().trimmed();
            bool number = false;
            const int value = typed.toInt(&number);
            if (!typed.isEmpty() && (!number || value < 0 || value > 15)) {
                Refuse(column, QStringLiteral("列号须是 0 到 15 的整数"));
                return false;
            }
        }
    } else {
        // For DedeCMS, the address and column id must normalise, and their normalised forms are
        // what gets saved.
        if (!NormaliseBackendAddress(Typed(address_->text()), s.backendAddress)) {
            Refuse(address_, QStringLiteral("后台网址须是以 http:// 或 https:// 开头的网址，如 http://127.0.0.1/dede"));
            return false;
        }
        if (!NormaliseColumnId(Typed(columnId_->text()), s.columnId)) {
            Refuse(columnId_, QStringLiteral("栏目ID须是正整数，如 1"));
            return false;
        }
        // An untouched WordPress part leaves the file as DedeCMS alone wrote it.
        if (Trim(s.wpAddress).empty() && Trim(s.wpUser).empty() && s.wpPassword.empty() && Trim(s.category).empty() &&
            Trim(s.titleColumn).empty() && Trim(s.bodyColumn).empty() && Trim(s.timeColumn).empty() &&
            Trim(s.tagColumn).empty())
            s = PublishSettings{.backendAddress = s.backendAddress, .columnId = s.columnId};
    }
    // These fields are saved alike for both targets, after either branch.
    s.account = Typed(account_->text());
    s.password = Typed(password_->text());
    s.tags = Typed(tags_->text());
    s.keywords = Typed(keywords_->text());
    s.publish = publish_->currentIndex() < 0 ? Text() : Typed(publish_->currentText());
    s.onlyNew = SwitchText(onlyNew_->isChecked());
    s.publishAfterRun = SwitchText(publishAfterRun_->isChecked());
    s.remotePictures = SwitchText(remotePictures_->isChecked());
    // The window closes even when the write failed; the result only reaches callers of Save.
    const bool written = SavePublishSettings(programDir_, s);
    close();
    return written;
}

} // namespace gleaner
