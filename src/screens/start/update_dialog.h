#pragma once

#include "services/shell/version_check_service.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <functional>

class QWidget;

// The dialog that announces a newer version: title, message, optional changelog, "Update"
// (opens the store or the web site) and, unless the update is compulsory, "Cancel". Texts
// from the cloud are shown as plain text. A compulsory update keeps the dialog open, with a
// way to quit the app.
namespace UpdateDialog {
// Completes when the dialog closes.
QCoro::Task<void> show(QWidget *context, VersionCheckResult result, UpdateDialogTexts texts, bool isAndroid);
// Where "Update" leads: the store listing on Android, the web site elsewhere.
QUrl updateUrl(bool isAndroid);
// What "Quit" does (tests replace it); by default the application quits.
void setQuitHandler(std::function<void()> quit);
// Installs the dialog as the version check's presenter, over the given window.
void install(QWidget *context);
} // namespace UpdateDialog
