#pragma once

#include "models/item.h"
#include "widgets/form_sheet.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class AppAvatar;
class ItemProvider;
class ProfileProvider;
class QComboBox;
class QPushButton;
class QToolButton;
class TextField;

// The sheet that adds a catalogue item or edits one: name, price, HSN/SAC, default
// quantity and unit (a custom unit under "Other"), stock, low-stock level, barcode (typed,
// or from a scanner that types a code and Enter) and photo.
class ItemDialog : public QFrame {
    Q_OBJECT
public:
    static const QStringList &units();
    // Stock is tracked unless both the stock and the low-stock texts are empty or zero.
    static bool tracksStock(const QString &stockText, const QString &alertText);

    // `scanBuffer` gathers a scanner's burst of characters until its Enter moves them into
    // the barcode; it is emptied when the sheet opens and when it closes.
    ItemDialog(std::optional<Item> editing, ItemProvider *items, ProfileProvider *profile,
               std::shared_ptr<QStringList> scanBuffer, QWidget *parent = nullptr);
    ~ItemDialog() override;

    // Shows the sheet over the window of `context` and completes when it has closed.
    static QCoro::Task<void> open(QWidget *context, std::optional<Item> editing,
                                  std::shared_ptr<QStringList> scanBuffer = nullptr);

    // ---- State, for tests ----
    // Fields: "name", "price", "hsn", "quantity", "customUnit", "stock", "lowStock", "barcode".
    TextField *field(const QString &name) const { return m_fields.value(name); }
    QComboBox *unitCombo() const { return m_unit; }
    // The unit that will be stored (a stored unit outside the list stays until changed).
    const QString &chosenUnit() const { return m_chosenUnit; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }
    QToolButton *cameraButton() const { return m_photo.camera; }
    QToolButton *removePhotoButton() const { return m_photo.remove; }
    const std::optional<QString> &photoPath() const { return m_photoPath; }
    bool isSaving() const { return m_saving; }
    void setOpener(QWidget *opener) { m_opener = opener; }

    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> save();

    QSize sizeHint() const override;

    // A scanner types faster than any person: characters at most this far apart, Enter
    // included, and at least this many of them, make a code.
    static constexpr qint64 kScanGapMs = 30;
    static constexpr int kScanMinLength = 3;
    static bool isScannerBurst(int length, qint64 gapMs);

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The item being edited was deleted on another counter: said over the window, and closed.
    void closeGone();
    void refreshPhoto();
    void applyUnit();
    bool validate();

    std::optional<Item> m_editing;
    QPointer<ItemProvider> m_items;
    QPointer<ProfileProvider> m_profile;
    QPointer<QWidget> m_opener;
    std::shared_ptr<QStringList> m_scanBuffer;
    std::optional<QString> m_photoPath;
    QString m_chosenUnit;
    bool m_saving = false;
    qint64 m_lastScanKeyMs = 0;

    QHash<QString, TextField *> m_fields;
    QWidget *m_form = nullptr;
    QWidget *m_customBlock = nullptr;
    QComboBox *m_unit = nullptr;
    FormSheet::PhotoPicker m_photo;
    QToolButton *m_close = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};
