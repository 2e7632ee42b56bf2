#pragma once

#include <QString>

class QWidget;

// Qt's own dialogs (print, file) are laid out for the platform's plain controls; the app's
// style sheet would give them its tall rounded fields and large blue buttons, which clip
// their texts. These helpers put them back to a plain look.
namespace SystemDialog {
// The plain style sheet the dialogs get; it overrides every rule of the app's sheet.
QString plainStyleSheet();
// Gives the dialog the style's own palette and the plain sheet; call before showing it.
void prepare(QWidget *dialog);
} // namespace SystemDialog
