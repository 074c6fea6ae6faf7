#pragma once

#include "platform/dialogs.h"
#include "platform/locale.h"
#include "store/dataset.h"

#include <QString>

namespace platform {

// Built once at start-up and handed to every window: the program folder (the executable's
// folder, with a trailing separator), the locale services with today's date, and the dialog
// services. Tests build one with a temporary folder, a fixed date and recording dialogs.
struct Session
{
    QString programFolder;
    LocaleServices locale;
    DialogServices* dialogs = nullptr;

    store::Environment storeEnvironment() const { return {programFolder, locale.textFormat()}; }
};

} // namespace platform
