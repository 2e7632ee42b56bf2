/*
 * Gives a dialog a plain look by resetting its palette and then setting a style sheet on the
 * dialog itself. Qt prefers a widget's own sheet to an inherited one when both set the same
 * property, and the sheet reaches the dialog's children too.
 */
#include "widgets/system_dialog.h"

#include <QStyle>
#include <QWidget>

namespace SystemDialog {

// Rule order and the split paddings matter. The general field rule sets 5px on the right, then
// later rules widen it to 24px for combo boxes and 20px for spin boxes to leave room for their
// buttons. The focus rule names only top, bottom and left, so a focused combo box keeps its 24px.
QString plainStyleSheet()
{
    // Every property the app's sheet sets on these kinds of widget is set back here, so
    // nothing of the app's shapes is left over.
    return QStringLiteral(R"QSS(
QWidget { color: #1F2937; }
QLabel, QCheckBox, QRadioButton, QGroupBox { background: transparent; font-size: 13px; }
QPushButton, QToolButton {
  background: #F9FAFB; color: #1F2937; border: 1px solid #C4C8CE; border-radius: 4px;
  padding: 4px 12px; font-size: 13px; font-weight: normal; min-height: 18px;
}
QPushButton { min-width: 64px; }
QToolButton { padding: 3px; }
QPushButton:hover, QToolButton:hover { background: #EEF2F7; }
QPushButton:default { border: 1px solid #2563EB; }
QPushButton:disabled, QToolButton:disabled { background: #F3F4F6; color: #9CA3AF; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QDateEdit, QTimeEdit, QSpinBox, QDoubleSpinBox {
  background: white; border: 1px solid #C4C8CE; border-radius: 3px; padding: 3px 5px;
  font-size: 13px; selection-background-color: #2563EB; min-height: 18px;
}
QComboBox, QComboBox:focus { padding-right: 24px; }
QAbstractSpinBox, QAbstractSpinBox:focus { padding-right: 20px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QDateEdit:focus,
QTimeEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid #2563EB; padding-top: 3px; padding-bottom: 3px; padding-left: 5px; }
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 22px; border: none; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 18px; border: none; margin: 0; }
QAbstractSpinBox::up-button { subcontrol-position: top right; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; }
QAbstractSpinBox::up-arrow, QAbstractSpinBox::down-arrow { width: 10px; height: 10px; }
QTreeView, QListView, QTableView { background: white; border: 1px solid #C4C8CE; font-size: 13px; }
QHeaderView::section { background: #F3F4F6; border: none; border-right: 1px solid #E5E7EB; padding: 3px 6px; }
QScrollArea { background: transparent; border: none; }
)QSS");
}

void prepare(QWidget *dialog)
{
    // A null dialog is accepted and ignored.
    if (!dialog)
        return;
    dialog->setPalette(dialog->style()->standardPalette());
    // This replaces any sheet set earlier on the dialog itself.
    dialog->setStyleSheet(plainStyleSheet());
}

} // namespace SystemDialog
