#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace gleaner {
namespace {

bool Install(QCoreApplication& app, const QString& folder, const char* name) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromLatin1(name), folder) && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace

bool InstallQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_zh_CN" names the catalogs of every Qt module; it fails as a whole when one of them is
    // missing, and then the base module's catalog alone carries the dialogs' texts.
    const bool base = Install(app, folder, "qt_zh_CN") || Install(app, folder, "qtbase_zh_CN");
    Install(app, folder, "qtwebengine_zh_CN"); // the browser pane's context menu
    return base;
}

} // namespace gleaner
