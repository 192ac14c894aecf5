#include "config/ui/RuleEditorWindow.h"

#include "config/FileIo.h"
#include "config/SettingsFile.h"
#include "config/TaggedText.h"
#include "config/ui/RuleForm.h"
#include "config/ui/RuleTesterWindow.h"
#include "text/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextDocument>

#include <cerrno>

namespace gleaner {
namespace {

// The edit box keeps one paragraph per line and drops the line-end characters; the text goes in
// with "\n" only and comes back as the document's raw text, which keeps non-breaking spaces.
QString DocumentText(const QPlainTextEdit& edit) {
    QString text = edit.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

RuleEditorWindow::PickerOpener& Opener() {
    static RuleEditorWindow::PickerOpener opener;
    return opener;
}

} // namespace

void RuleEditorWindow::SetPickerOpener(PickerOpener opener) { Opener() = std::move(opener); }

void RuleEditorWindow::ApplyPickedRule(const QString& key, const QString& value) {
    tabs_->setCurrentIndex(0);
    form_->SetValue(key, value);
}

void RuleEditorWindow::ApplyPickedField(int column, const QString& name, const QString& rule) {
    tabs_->setCurrentIndex(0);
    form_->SetField(column, name, rule);
}

QString RuleEditorWindow::FirstPageUrl() const {
    const Text text = FromUtf16(CurrentText().toStdU16String());
    Text url = Trim(TaggedField(text, "第一页网址"_t));
    if (url.empty())
        url = TaggedField(text, "采集网址前面"_t) + NumberText(TextToInt(TaggedField(text, "起始页"_t))) +
              TaggedField(text, "采集网址结尾"_t);
    return QString::fromStdU16String(ToUtf16(url)).trimmed();
}

RuleEditorWindow::RuleEditorWindow(std::string programDir, QWidget* parent)
    : QWidget(parent, Qt::Window), programDir_(std::move(programDir)), rulesPath_(JoinPath(programDir_, "采集配置.txt")) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("RuleEditorWindow"));
    setWindowTitle(QStringLiteral("编辑规则"));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("规则页签"));
    tabs_->setGeometry(19, 12, 772, 300);
    form_ = new RuleForm();
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("表单"));
    scroll->setWidgetResizable(true);
    scroll->setWidget(form_);
    tabs_->addTab(scroll, QStringLiteral("表单"));
    edit_ = new QPlainTextEdit();
    edit_->setObjectName(QStringLiteral("编辑框1"));
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tabs_->addTab(edit_, QStringLiteral("文本"));
    connect(tabs_, &QTabWidget::currentChanged, this, &RuleEditorWindow::TabChanged);
    // A rule's 测试 tries the rules as the form has them now.
    form_->SetTestHandler([this](const QString&) { OpenRuleTester(this, CurrentText(), programDir_); });

    saveButton_ = new QPushButton(QStringLiteral("保存"), this);
    saveButton_->setObjectName(QStringLiteral("按钮1"));
    saveButton_->setGeometry(380, 314, 112, 32);
    connect(saveButton_, &QPushButton::clicked, this, &RuleEditorWindow::Save);

    // The text as it stands, saved or not, tried on the first list page.
    auto* testButton = new QPushButton(QStringLiteral("测试规则"), this);
    testButton->setObjectName(QStringLiteral("测试规则"));
    testButton->setGeometry(510, 314, 112, 32);
    connect(testButton, &QPushButton::clicked, this, [this] { OpenRuleTester(this, CurrentText(), programDir_); });

    if (Opener()) {
        auto* pick = new QPushButton(QStringLiteral("可视化选取"), this);
        pick->setObjectName(QStringLiteral("可视化选取"));
        pick->setGeometry(640, 314, 112, 32);
        connect(pick, &QPushButton::clicked, this, [this] {
            if (Opener())
                Opener()(*this, FirstPageUrl());
        });
    }

    move(50, 50);
    resize(814, 377);
    Load();
}

void RuleEditorWindow::Load() {
    // A file there that cannot be read (too large, no permission) is shown as a problem and cannot
    // be saved over: an empty box saved would lose it. A folder or a FIFO in its place holds no text
    // to lose: the box starts empty, saying why, and a save says whether it could take the place.
    Bytes probe;
    const FileProblem state = ReadRegularFile(rulesPath_, probe, kLargestSettingsFile);
    if (state != FileProblem::None && state != FileProblem::Missing)
        edit_->setPlaceholderText(QString::fromStdU16String(ToUtf16(SettingsFileProblem(rulesPath_))));
    if (state == FileProblem::TooLarge || state == FileProblem::Unreadable) {
        edit_->setReadOnly(true);
        saveButton_->setEnabled(false);
        form_->setEnabled(false);
        tabs_->setCurrentIndex(1); // where the problem shows
        return;
    }
    const SettingsText file = ReadSettingsFile(rulesPath_); // missing: empty
    encoding_ = file.encoding;
    // A code-page file comes back byte for byte; the others as their text re-encoded.
    loadedBytes_ = EncodeSettingsText(file.text, encoding_);
    const QString text = QString::fromStdU16String(ToUtf16(file.text));
    // Files from the rules' home system end their lines in "\r\n"; so does a new file.
    crlf_ = text.contains(QStringLiteral("\r\n")) || !text.contains(QLatin1Char('\n'));
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Long files lay out far faster without wrapping.
    if (shown.size() > 1'000'000)
        edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setPlainText(shown);
    loadedText_ = DocumentText(*edit_);
    form_->Load(loadedText_);
}

QString RuleEditorWindow::CurrentText() const {
    return shownTab_ == 0 ? form_->Apply(DocumentText(*edit_)) : DocumentText(*edit_);
}

void RuleEditorWindow::TabChanged(int index) {
    // Each tab starts from what the other one left.
    if (shownTab_ == 0 && index != 0) {
        const QString text = form_->Apply(DocumentText(*edit_));
        if (text != DocumentText(*edit_))
            edit_->setPlainText(text);
    } else if (shownTab_ != 0 && index == 0) {
        form_->Load(DocumentText(*edit_));
    }
    shownTab_ = index;
}

void RuleEditorWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The tabs grow with the window; the buttons stay below them.
    const int height = std::max(120, event->size().height() - 77);
    tabs_->setGeometry(19, 12, std::max(200, event->size().width() - 42), height);
    saveButton_->move(380, height + 14);
    if (auto* test = findChild<QPushButton*>(QStringLiteral("测试规则")))
        test->move(510, height + 14);
    if (auto* pick = findChild<QPushButton*>(QStringLiteral("可视化选取")))
        pick->move(640, height + 14);
}

bool RuleEditorWindow::Save() {
    if (!saveButton_->isEnabled())
        return false; // the file could not be read; it stays as it is
    if (shownTab_ == 0) {
        if (const QStringList problems = form_->Problems(); !problems.isEmpty()) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("编辑规则"),
                                        QStringLiteral("表单中有不能用的值，未保存：\n") + problems.join(QLatin1Char('\n')),
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("表单有误"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return false;
        }
    }
    const QString text = CurrentText();
    std::string bytes;
    if (text == loadedText_) {
        bytes = loadedBytes_;
    } else {
        QString written = text;
        if (crlf_)
            written.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        bytes = EncodeSettingsText(FromUtf16(written.toStdU16String()), encoding_);
    }
    if (!WriteWholeFile(rulesPath_, bytes)) {
        // The edits stay in the box, so the user can free the place and save again.
        const Text reason = FileErrorReason(errno);
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("编辑规则"),
                            QStringLiteral("保存失败：采集配置.txt ") + QString::fromStdU16String(ToUtf16(reason)),
                            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("保存失败"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    close();
    return true;
}

} // namespace gleaner
