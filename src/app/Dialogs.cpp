/*
 * Puts the window's modal prompts behind hooks. Each prompt first looks at a function-local static
 * hook (recorder, yes/no answerer, text answerer); when one is installed it gets the text and its
 * result is returned with no dialog shown, otherwise a QMessageBox or QInputDialog runs modally.
 * The statics are created on first use and shared by every call. SaveFileDialog pops queued
 * answers before showing a QFileDialog; both paths go through Resolve, which makes the path
 * absolute, clamps the type index, lets ResolveExportFile complete the suffix and pick the format,
 * and remembers the file's folder for the next dialog.
 */
#include "app/Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace gleaner {
namespace {

std::function<void(const QString&)>& Recorder() {
    static std::function<void(const QString&)> recorder;
    return recorder;
}

} // namespace

void ShowMessageBox(QWidget* parent, const QString& text) {
    if (Recorder()) {
        Recorder()(text);
        return;
    }
    // The title is the title of the parent's top-level window; a null parent gives an empty title.
    const QString title = parent ? parent->window()->windowTitle() : QString();
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void SetMessageBoxRecorder(std::function<void(const QString&)> recorder) {
    Recorder() = std::move(recorder);
}

namespace {

std::function<bool(const QString&)>& Answerer() {
    static std::function<bool(const QString&)> answerer;
    return answerer;
}

} // namespace

bool AskYesNo(QWidget* parent, const QString& text) {
    if (Answerer())
        return Answerer()(text);
    // The box starts with no standard buttons so the captions are exactly 是 and 否; 否 is the
    // default, so Enter answers no.
    QMessageBox box(QMessageBox::Question, parent ? parent->window()->windowTitle() : QString(), text,
                    QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    box.setDefaultButton(box.addButton(QStringLiteral("否"), QMessageBox::NoRole));
    box.exec();
    // Any way of closing the box other than clicking 是 (Escape, the close button) gives false.
    return box.clickedButton() == yes;
}

void SetQuestionAnswerer(std::function<bool(const QString&)> answerer) { Answerer() = std::move(answerer); }

namespace {

std::function<std::optional<QString>(const QString&, const QString&)>& TextAnswerer() {
    static std::function<std::optional<QString>(const QString&, const QString&)> answerer;
    return answerer;
}

} // namespace

std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label, const QString& preset) {
    if (TextAnswerer())
        return TextAnswerer()(label, preset);
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, preset, &ok);
    // Cancel gives nullopt, while an accepted empty line gives an empty string, so callers can
    // tell them apart.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> AskText(QWidget* parent, const QString& label, const QString& preset) {
    return AskText(parent, parent ? parent->window()->windowTitle() : QString(), label, preset);
}

void SetTextAnswerer(std::function<std::optional<QString>(const QString& label, const QString& preset)> answerer) {
    TextAnswerer() = std::move(answerer);
}

SaveFileDialog::SaveFileDialog(QWidget* owner, const QString& startFolder)
    : QObject(owner), owner_(owner), folder_(QFileInfo(startFolder).absoluteFilePath()) {
    setObjectName(QStringLiteral("通用对话框1"));
}

QStringList SaveFileDialog::NameFilters() {
    return {QStringLiteral("Excel 工作簿 (*.xlsx)"), QStringLiteral("Excel 97-2003 工作簿 (*.xls)"),
            QStringLiteral("CSV UTF-8 (*.csv)")};
}

std::optional<ExportFileChoice> SaveFileDialog::Resolve(const QString& typed, int typeIndex) {
    // An empty path means cancel, which is how SetNextAnswer lets a test cancel.
    if (typed.isEmpty())
        return std::nullopt;
    std::string file = QFileInfo(typed).absoluteFilePath().toStdString();
    // A type index of -1 (indexOf finding no filter) becomes 0, the xlsx format; anything above
    // the last filter becomes the CSV one.
    const auto type = static_cast<ExportFormat>(std::clamp(typeIndex, 0, static_cast<int>(NameFilters().size()) - 1));
    ExportFileChoice choice;
    // ResolveExportFile may change file, adding the format's suffix, so choice.file is taken from
    // it afterwards.
    choice.format = ResolveExportFile(file, type);
    choice.file = QString::fromStdString(file);
    // The folder is remembered for queued answers as well as dialog answers.
    folder_ = QFileInfo(choice.file).absolutePath();
    return choice;
}

std::optional<ExportFileChoice> SaveFileDialog::AskExportFile() {
    if (!answers_.empty()) {
        // Queued answers are used first in, first out, one per call.
        const auto [path, typeIndex] = answers_.front();
        answers_.pop_front();
        return Resolve(path, typeIndex);
    }
    // Qt's dialog leaves the current directory alone; it starts where the last export went.
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(folder_);
    dialog.setNameFilters(NameFilters());
    dialog.selectNameFilter(NameFilters().front());
    // The overwrite prompt is on by default; the folder must exist for the dialog to accept.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString typed = dialog.selectedFiles().front();
    auto choice = Resolve(typed, static_cast<int>(NameFilters().indexOf(dialog.selectedNameFilter())));
    // The dialog asked about the name as typed; a suffix added here names another file.
    if (choice && QFileInfo(choice->file) != QFileInfo(typed) && QFileInfo::exists(choice->file)) {
        const QString question = QStringLiteral("%1 已存在。\n要替换它吗？").arg(QFileInfo(choice->file).fileName());
        if (QMessageBox::question(owner_, owner_ ? owner_->window()->windowTitle() : QString(), question) !=
            QMessageBox::Yes)
            return std::nullopt;
    }
    return choice;
}

} // namespace gleaner
