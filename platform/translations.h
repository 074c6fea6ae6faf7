#pragma once

#include <QStringList>

class QTranslator;

namespace platform {

// Where Qt's Russian translations are looked for: the "translations" folder beside the
// executable first (where the Windows zip carries them), then Qt's own translations folder
// (Debian's qt6-translations-l10n on Linux).
QStringList qtTranslationFolders();

// Makes Qt's own texts Russian (the file and print dialogs, the print preview, the edit boxes'
// context menu) with qtbase_ru.qm from the first of the folders that holds it. Returns the
// translator installed, which the application object owns; null when no folder holds the file,
// and Qt's texts then stay English as they were: the program works without them.
QTranslator* installQtTranslations(const QStringList& folders = qtTranslationFolders());

} // namespace platform
