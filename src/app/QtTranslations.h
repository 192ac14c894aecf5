#pragma once
// Qt's own texts (dialog buttons, file dialogs, context menus, the browser's menus) in Chinese,
// from the translations Qt ships (Debian's qt6-translations-l10n).

class QCoreApplication;

namespace gleaner {

/// Installs Qt's zh_CN catalogs on the application; the translators belong to it. Returns false
/// when Qt's base catalog was not found (Qt's texts then stay English; nothing else changes).
bool InstallQtTranslations(QCoreApplication& app);

} // namespace gleaner
