// gleaner: the desktop program. Start-up order: the browser's flags, the application, the program
// folder as current directory, the process-wide objects, the main window; the exit does not wait
// for runs that are still going.

#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "browser/CookieBridge.h"
#include "browser/PickerWindow.h"
#include "collect/LoginCookies.h"
#include "browser/WebEnginePane.h"
#include "collect/ResultList.h"
#include "config/CollectionSettings.h"
#include "config/ProgramFolder.h"
#include "config/ui/RuleEditorWindow.h"
#include "http/CookieStore.h"
#include "http/CurlHandle.h"
#include "page/PageAutomation.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Chromium's sandbox cannot start for root; only then is it switched off, and the user is told.
void AllowBrowserAsRoot() {
    if (::geteuid() != 0)
        return;
    std::string flags;
    if (const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))
        flags = current;
    if (flags.find("--no-sandbox") == std::string::npos)
        flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    std::fputs("gleaner: running as root, so the browser pane runs without its sandbox (--no-sandbox)\n", stderr);
}

// "--dir DIR" or "--dir=DIR" among the arguments Qt left, made absolute; empty when not given.
std::string NamedFolder(const QStringList& args, bool& missing) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString named;
        if (args[i] == QLatin1String("--dir")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return missing = true, std::string();
            named = args[i + 1];
        } else if (args[i].startsWith(QLatin1String("--dir="))) {
            named = args[i].mid(6);
        } else {
            continue;
        }
        return QDir(named).absolutePath().toStdString();
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    AllowBrowserAsRoot();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the main window's Closed ends the program
    gleaner::InstallQtTranslations(app);

    bool missing = false;
    const std::string named = NamedFolder(QCoreApplication::arguments(), missing);
    const gleaner::ProgramFolder folder =
        missing ? gleaner::ProgramFolder{{}, false, false, "--dir needs a folder"}
                : gleaner::ChooseProgramFolder(gleaner::ProgramFolderPlaceOfProcess(
                      named, QCoreApplication::applicationDirPath().toStdString()));
    if (folder.path.empty()) {
        std::fprintf(stderr, "gleaner: %s\n", folder.error.c_str());
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("网页采集器"), QString::fromStdString(folder.error));
        return 1;
    }
    const QString programDir = QString::fromStdString(folder.path);
    QDir::setCurrent(programDir);
    gleaner::ProcessSettings().Reset();
    gleaner::ProcessPageAutomation();
    gleaner::InitCurl(); // before any run can start a request
    // The rule editor's "可视化选取": the picker on the rules' first list page, writing back into it.
    gleaner::RuleEditorWindow::SetPickerOpener([](gleaner::RuleEditorWindow& editor, const QString& url) {
        const QUrl page = QUrl::fromUserInput(url);
        if (url.isEmpty() || !page.isValid()) {
            QMessageBox::information(&editor, QStringLiteral("可视化选取"), QStringLiteral("采集网址为空"));
            return;
        }
        QPointer<gleaner::RuleEditorWindow> target(&editor);
        gleaner::PickerWindow::Target writeBack;
        writeBack.setRule = [target](const QString& key, const QString& value) {
            if (target)
                target->ApplyPickedRule(key, value);
        };
        writeBack.setField = [target](int column, const QString& name, const QString& rule) {
            if (target)
                target->ApplyPickedField(column, name, rule);
        };
        (new gleaner::PickerWindow(page, std::move(writeBack), &editor))->show();
    });

    // The rows live as long as the process: detached runs may still append after the window closed.
    static gleaner::ResultList results;
    auto* window = new gleaner::MainWindow(programDir.toStdString(), results);
    // Unowned on purpose, like the rows: runs still going at the exit may call them.
    window->SetBrowserPane(new gleaner::WebEnginePane(window->BrowserView()));
    // The logins kept from earlier sessions, before the bridge hands the store to the pane.
    gleaner::LoadLoginCookies(programDir.toStdString(), gleaner::ProcessCookieStore());
    new gleaner::CookieBridge(window->BrowserView()->page()->profile(), gleaner::ProcessCookieStore());
    QObject::connect(window, &gleaner::MainWindow::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window->show();
    if (folder.created) { // the first start of an installed program: say where its files are
        if (auto* status = window->findChild<QLabel*>(QStringLiteral("标签2"))) {
            status->setText(QStringLiteral("程序文件夹：") + programDir);
            status->setToolTip(programDir);
        }
    }
    const int status = app.exec();

    // Runs on detached threads may still be working and touching process-wide objects; ending here
    // without destructors keeps them from meeting a half-destroyed world. Every file is written
    // through a temporary sibling and a rename, so none is left cut.
    std::fflush(nullptr);
    std::_Exit(status);
}
