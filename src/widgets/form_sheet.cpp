/*
 * Builds the common parts of a form sheet and runs its choice of photo. A sheet calls frame()
 * first, adds its rows to the returned column, then calls footer(), which puts the column into the
 * scroll area and returns the row for the buttons. For photos, pickPhotoFor() awaits
 * pickAndKeepPhoto(), which awaits the file picker and passes the file to keepPickedPicture() to
 * be read, prepared and stored. A photo path has three states throughout: absent for no new
 * choice, empty for removed, otherwise the picked file.
 */
#include "widgets/form_sheet.h"

#include "platform/clock.h"
#include "utils/image_utils.h"
#include "widgets/app_avatar.h"
#include "widgets/file_picker.h"
#include "widgets/icons.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/text_field.h"
#include "widgets/palette.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Palette::kPrimary;

QToolButton *roundButton(const QString &icon, const QColor &background, const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setIcon(Icons::icon(icon, Qt::white, 18));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(34, 34);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    // The radius of 17 is half the fixed side of 34, which turns the square button into a circle.
    b->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid white; border-radius: 17px; }")
                         .arg(background.name()));
    return b;
}

} // namespace

namespace FormSheet {

TextField *namedField(QHash<QString, TextField *> &fields, const QString &name, const QString &label,
                      const QString &iconName)
{
    // Made without a parent; the caller's layout has to take it in.
    auto *f = new TextField(label);
    f->setObjectName(name);
    if (!iconName.isEmpty())
        f->setLeadingIcon(iconName);
    // A second field under the same name replaces the first in this table, though the first widget
    // still exists.
    fields.insert(name, f);
    return f;
}

QWidget *header(const QString &iconName, const QString &title, QToolButton **close)
{
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 12, 12);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::icon(iconName, kPrimary, 24).pixmap(24, 24));
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: #1F2937;"));
    auto *closeButton = new QToolButton;
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setIcon(Icons::icon(QStringLiteral("close"), QColor(0x6B, 0x72, 0x80), 22));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    headerRow->addWidget(icon);
    headerRow->addWidget(titleLabel, 1);
    headerRow->addWidget(closeButton);
    *close = closeButton;
    return header;
}

namespace {
// Passes a change in the form's size up to the sheet's layout.
class FormGrowth : public QObject {
public:
    // The area is also the parent, so the filter is deleted with it and m_area stays valid for the
    // filter's whole life.
    explicit FormGrowth(QScrollArea *area) : QObject(area), m_area(area) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // updateGeometry() makes the layout around the area ask for its size hint again. The event
        // itself is let through, as the viewport still has to handle it.
        if (event->type() == QEvent::LayoutRequest)
            m_area->updateGeometry();
        return false;
    }

private:
    QScrollArea *m_area;
};
} // namespace

QScrollArea *scrollArea()
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area asks for its form's height, so a sheet grows when fields appear while the window
    // has room, and scrolls only when it has not.
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // The filter sits on the viewport, not the area, because the form becomes the viewport's child
    // and its layout requests are posted there.
    scroll->viewport()->installEventFilter(new FormGrowth(scroll));
    return scroll;
}

Frame frame(QWidget *sheet, const QString &iconName, const QString &title, QToolButton **close)
{
    Frame f;
    f.outer = new QVBoxLayout(sheet);
    f.outer->setContentsMargins(0, 0, 0, 0);
    f.outer->setSpacing(0);
    f.outer->addWidget(header(iconName, title, close));
    f.outer->addWidget(makeDivider());
    f.scroll = scrollArea();
    // Neither the scroll area nor this host has a parent yet; both join the sheet only in
    // footer().
    f.formHost = new QWidget;
    f.form = new QVBoxLayout(f.formHost);
    f.form->setContentsMargins(20, 16, 20, 16);
    f.form->setSpacing(12);
    return f;
}

QHBoxLayout *footer(const Frame &frame)
{
    // The stretch takes the spare height and keeps the rows at the top. Rows appended after this
    // call would land below it.
    frame.form->addStretch();
    frame.scroll->setWidget(frame.formHost);
    // Stretch 1 gives the form all the spare height, while the header and the button row keep
    // their own.
    frame.outer->addWidget(frame.scroll, 1);
    frame.outer->addWidget(makeDivider());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 12, 20, 16);
    frame.outer->addLayout(row);
    return row;
}

bool validateAll(const QList<TextField *> &fields)
{
    bool valid = true;
    for (TextField *f : fields) {
        // validate() stands left of && so that it runs for every field, even after a failure;
        // swapped round, later fields would not show their errors. If the second and third of
        // three fields fail, the second gets the focus. An empty list is valid.
        if (!f->validate() && valid) {
            valid = false;
            f->editor()->setFocus();
        }
    }
    return valid;
}

PhotoPicker photoPicker()
{
    PhotoPicker p;
    p.host = new QWidget;
    p.host->setFixedSize(110, 110);
    p.avatar = new AppAvatar(QString(), 55, 40, p.host);
    p.avatar->setGeometry(0, 0, 110, 110);
    p.camera = roundButton(QStringLiteral("photo_camera"), kPrimary, QStringLiteral("Pick Photo"));
    p.camera->setObjectName(QStringLiteral("pickPhoto"));
    p.camera->setParent(p.host);
    // The buttons are placed by hand, here at (76, 76), which holds because the host's size is
    // fixed. They join the host after the avatar and so lie on top of it.
    p.camera->move(110 - 34, 110 - 34);
    p.remove = roundButton(QStringLiteral("close"), QColor(0xEF, 0x44, 0x44), QStringLiteral("Remove Photo"));
    p.remove->setObjectName(QStringLiteral("removePhoto"));
    p.remove->setParent(p.host);
    p.remove->move(110 - 34, 0);
    return p;
}

bool offersRemove(const std::optional<QString> &photoPath, const std::optional<QString> &storedUrl)
{
    const bool hasUrl = storedUrl && !storedUrl->isEmpty();
    // With a stored URL, an absent path gives true and an empty path gives false. A picked path
    // such as "/a.png" gives true with or without a URL.
    return (photoPath && !photoPath->isEmpty()) || (!photoPath && hasUrl);
}

void showPhoto(const PhotoPicker &picker, const std::optional<QString> &photoPath,
               const std::optional<QString> &storedUrl)
{
    picker.avatar->setLocalPhotoPath(photoPath);
    // For a removed photo the URL is withheld too, or the avatar could still show the stored
    // picture.
    const bool removed = photoPath && photoPath->isEmpty();
    picker.avatar->setPhotoUrl(removed ? std::nullopt : storedUrl);
    picker.remove->setVisible(offersRemove(photoPath, storedUrl));
}

// The strings and the callback are taken by value because they are used after the wait, when the
// caller's own may be gone.
QCoro::Task<void> pickPhotoFor(QWidget *sheet, QString folder, QString prefix, std::function<void(QString)> take)
{
    QPointer<QWidget> alive(sheet);
    const std::optional<QString> saved = co_await pickAndKeepPhoto(sheet, folder, prefix);
    if (alive && saved)
        take(*saved);
}

QCoro::Task<std::optional<QString>> pickAndKeepPhoto(QWidget *context, QString folder, QString prefix)
{
    QPointer<QWidget> alive(context);
    const std::optional<QString> picked = co_await FilePicker::pickImage(context, QStringLiteral("Select photo"));
    // `context` is needed again below to show messages, so it must have outlived the dialog before
    // going on.
    if (!alive || !picked || picked->isEmpty())
        co_return std::nullopt;
    co_return keepPickedPicture(context, *picked, ImageUtils::kPhotoEdge, folder, prefix);
}

// Each step runs only if the one before it succeeded, so a file that cannot be opened or prepared
// never reaches saveLocally().
std::optional<QString> keepPickedPicture(QWidget *context, const QString &file, int edge, const QString &folder,
                                         const QString &prefix)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        SnackBar::showError(context, QStringLiteral("Picture not added"), in.errorString());
        return std::nullopt;
    }
    QString why;
    const std::optional<QByteArray> bytes = ImageUtils::preparePicked(in.readAll(), edge, &why);
    if (!bytes) {
        SnackBar::showError(context, QStringLiteral("Picture not added"), why);
        return std::nullopt;
    }
    // Only "_%1" goes through arg(), so a percent sign in the prefix stays as it is. Prefix "item"
    // at 5000 ms gives "item_5000"; the same prefix within the same millisecond gives the same
    // name.
    const std::optional<QString> saved = ImageUtils::saveLocally(*bytes, folder, prefix + QStringLiteral("_%1").arg(Clock::nowMs()));
    if (!saved)
        SnackBar::showError(context, QStringLiteral("Picture not added"), QStringLiteral("It could not be stored on this device"));
    return saved;
}

} // namespace FormSheet
