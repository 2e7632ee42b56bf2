#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppAvatar;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QToolButton;
class QWidget;
class TextField;

// Pieces shared by the add/edit forms shown over the window (customer, item).
namespace FormSheet {

// The heading row: an icon, the bold title and a close button named "closeButton".
QWidget *header(const QString &iconName, const QString &title, QToolButton **close);

// The borderless scroll area the form's column sits in (no horizontal bar).
QScrollArea *scrollArea();

// The body of a sheet: the header and a divider over the form's column (20 px in, 12 px
// between rows) in its scroll area. `footer` closes the column.
struct Frame {
    QVBoxLayout *outer = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *formHost = nullptr;
    QVBoxLayout *form = nullptr;
};
Frame frame(QWidget *sheet, const QString &iconName, const QString &title, QToolButton **close);
// Ends the form's column and gives the footer row, under a divider, for the sheet's buttons.
QHBoxLayout *footer(const Frame &frame);

// Checks every field, all of them showing their errors; the first that fails takes the focus.
bool validateAll(const QList<TextField *> &fields);

// A text field with this object name, label and leading icon (none when empty), kept in
// `fields` under its name.
TextField *namedField(QHash<QString, TextField *> &fields, const QString &name, const QString &label,
                      const QString &iconName);

// A 110 px round picture with a camera button ("pickPhoto") at its lower right and a
// remove button ("removePhoto") at its upper right.
struct PhotoPicker {
    QWidget *host = nullptr;
    AppAvatar *avatar = nullptr;
    QToolButton *camera = nullptr;
    QToolButton *remove = nullptr;
};
PhotoPicker photoPicker();

// Removing is offered for a newly picked photo, or for a stored picture that was not removed
// (an empty photo path means "removed").
bool offersRemove(const std::optional<QString> &photoPath, const std::optional<QString> &storedUrl);
// The picker shows the local photo, else the stored picture unless it was removed.
void showPhoto(const PhotoPicker &picker, const std::optional<QString> &photoPath,
               const std::optional<QString> &storedUrl);

// Asks for an image and keeps it, at most ImageUtils::kPhotoEdge a side, under `folder` named
// `<prefix>_<ms>`. None when the choice was cancelled, the picture was refused or `context` has gone.
QCoro::Task<std::optional<QString>> pickAndKeepPhoto(QWidget *context, QString folder, QString prefix);
// The same, handing the kept photo's path to `take` while `sheet` is still there.
QCoro::Task<void> pickPhotoFor(QWidget *sheet, QString folder, QString prefix, std::function<void(QString)> take);
// The picked file kept as ImageUtils::preparePicked() makes it (at most `edge` a side) under
// `folder` named `<prefix>_<ms>`. A file that cannot be read or used as a picture is refused with
// a message over `context`, and nothing is stored.
std::optional<QString> keepPickedPicture(QWidget *context, const QString &file, int edge, const QString &folder,
                                         const QString &prefix);

} // namespace FormSheet
