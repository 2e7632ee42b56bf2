/*
 * Builds the sheet for adding or editing an item and turns its typed texts into a stored record.
 * open() puts the sheet in an overlay and waits until the `closed` signal finishes it. The
 * constructor registers the fields by name, fills in start values and installs an application-wide
 * key filter that gathers scanner input for the barcode. save() validates, waits for a complete
 * profile, then reads the fields and adds or updates the item. The chosen unit and photo path live
 * in members beside the widgets, so code that changes them must also refresh what is shown.
 */
#include "screens/items/item_dialog.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "providers/app_providers.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/home/profile_gate.h"
#include "screens/items/item_list_screen.h"
#include "services/storage/database_helper.h"
#include "widgets/gone_record.h"
#include "utils/format.h"
#include "widgets/app_avatar.h"
#include "widgets/form_sheet.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "widgets/section_card.h"
#include "widgets/snack_bar.h"
#include "widgets/success_popup.h"
#include "widgets/text_field.h"
#include "widgets/palette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Palette::kPrimary;

// Price, quantity and stock keep what is typed or pasted, never cut; the one amount reader reads
// them, to a thousandth, and the checks refuse what it cannot read.
void numberInput(TextField *field)
{
    // The hint only suggests a keyboard to input methods; it filters nothing, so letters can still
    // arrive and the reading code has to cope with them.
    field->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
}

// Validators and save() share this reader, so a text that passes a check gives the same number
// when stored. The result is empty when the text cannot be read.
std::optional<double> readNumber(const QString &text)
{
    return Numbers::parseAmount(text, nullptr, Numbers::kRateDecimals);
}

// Blank optional texts are stored as absent rather than as empty strings; the constructor turns
// absent back into an empty field.
std::optional<QString> textOrNone(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

// These texts are also the values stored as an item's type. "Other" has to stay in the list,
// because the start selection falls back to it and the custom unit depends on that exact text.
const QStringList &ItemDialog::units()
{
    static const QStringList list = {
        QStringLiteral("Month"), QStringLiteral("Day"), QStringLiteral("Year"), QStringLiteral("Unit"),
        QStringLiteral("Pcs"),   QStringLiteral("Box"), QStringLiteral("Kg"),   QStringLiteral("Gm"),
        QStringLiteral("Ltr"),   QStringLiteral("cm"),  QStringLiteral("Meter"), QStringLiteral("Inc"),
        QStringLiteral("Hrs"),   QStringLiteral("Min"), QStringLiteral("Other")};
    return list;
}

// Stock "0" with an empty alert gives false, while "0" with alert "5", or "2.5" with an empty
// alert, gives true. A stock text that cannot be read counts as zero.
bool ItemDialog::tracksStock(const QString &stockText, const QString &alertText)
{
    const QString stock = stockText.trimmed();
    const QString alert = alertText.trimmed();
    const bool noStock = stock.isEmpty() || readNumber(stock).value_or(0) == 0;
    bool ok = false;
    const qlonglong alertValue = alert.toLongLong(&ok);
    // Digits too many for 64 bits fail the conversion and count as no alert, the same reading
    // save() uses for the stored level.
    const bool noAlert = alert.isEmpty() || !ok || alertValue == 0;
    return !(noStock && noAlert);
}

ItemDialog::ItemDialog(std::optional<Item> editing, ItemProvider *items, ProfileProvider *profile,
                       std::shared_ptr<QStringList> scanBuffer, QWidget *parent)
    : QFrame(parent), m_editing(std::move(editing)), m_items(items), m_profile(profile),
      m_scanBuffer(scanBuffer ? std::move(scanBuffer) : std::make_shared<QStringList>())
{
    setObjectName(QStringLiteral("itemDialog"));
    setStyleSheet(QStringLiteral("QFrame#itemDialog { background: white; border-top-left-radius: 20px; "
                                 "border-top-right-radius: 20px; }"));
    // The path has three states: absent means no local picture was set, an empty string means the
    // photo was removed, and other text names the local picture. save() relies on the difference.
    if (m_editing)
        m_photoPath = m_editing->localImagePath;

    const FormSheet::Frame frame =
        FormSheet::frame(this, m_editing ? QStringLiteral("edit") : QStringLiteral("add"),
                         m_editing ? QStringLiteral("Edit Item") : QStringLiteral("New Item"), &m_close);
    m_form = frame.formHost;
    QVBoxLayout *form = frame.form;

    m_photo = FormSheet::photoPicker();
    auto *box = new QLabel;
    box->setAlignment(Qt::AlignCenter);
    box->setPixmap(Icons::icon(QStringLiteral("inventory_2"), kPrimary, 44).pixmap(44, 44));
    m_photo.avatar->setChild(box);
    form->addWidget(m_photo.host, 0, Qt::AlignHCenter);

    // The name given here is the key that field() looks up. field() returns null for an unknown
    // name and its callers do not check, so renaming a field means changing every lookup too.
    auto makeField = [this](const QString &name, const QString &label, const QString &iconName) {
        return FormSheet::namedField(m_fields, name, label, iconName);
    };
    TextField *name = makeField(QStringLiteral("name"), QStringLiteral("Item Name"), QStringLiteral("inventory_2"));
    name->setHint(QStringLiteral("e.g., Cement, Bricks"));
    name->setValidator([](const QString &t) { return t.trimmed().isEmpty() ? QStringLiteral("Enter item name") : QString(); });
    form->addWidget(name);

    auto *row1 = new QHBoxLayout;
    row1->setSpacing(12);
    TextField *price = makeField(QStringLiteral("price"), QStringLiteral("Price"), QStringLiteral("currency_rupee"));
    numberInput(price);
    price->setValidator([](const QString &t) {
        if (t.trimmed().isEmpty())
            return QStringLiteral("Enter price");
        // This tests whether a number was read, not its value, so a price of 0 is not refused,
        // whereas the quantity must be above 0.
        if (!readNumber(t))
            return QStringLiteral("Invalid price");
        return QString();
    });
    TextField *hsn = makeField(QStringLiteral("hsn"), QStringLiteral("HSN/SAC"), QStringLiteral("qr_code"));
    row1->addWidget(price);
    row1->addWidget(hsn);
    form->addLayout(row1);

    TextField *quantity = makeField(QStringLiteral("quantity"), QStringLiteral("Quantity"), QStringLiteral("numbers"));
    numberInput(quantity);
    quantity->setValidator([](const QString &t) {
        if (t.trimmed().isEmpty())
            return QStringLiteral("Enter quantity");
        const std::optional<double> v = readNumber(t);
        if (!v || *v <= 0)
            return QStringLiteral("Invalid quantity");
        return QString();
    });
    form->addWidget(quantity);

    auto *unitLabel = new QLabel(QStringLiteral("Unit Type"));
    unitLabel->setStyleSheet(QStringLiteral("color: #374151; font-weight: 600;"));
    form->addWidget(unitLabel);
    m_unit = new QComboBox;
    m_unit->setObjectName(QStringLiteral("unitType"));
    m_unit->addItems(units());
    m_unit->setMaxVisibleItems(10);
    // The limit goes on the popup's own window, which encloses the list view.
    m_unit->view()->window()->setMaximumHeight(350);
    form->addWidget(m_unit);

    m_customBlock = new QWidget;
    auto *customCol = new QVBoxLayout(m_customBlock);
    customCol->setContentsMargins(0, 0, 0, 0);
    TextField *custom = makeField(QStringLiteral("customUnit"), QStringLiteral("Custom Unit"), QStringLiteral("straighten"));
    custom->setValidator([](const QString &t) { return t.trimmed().isEmpty() ? QStringLiteral("Enter unit") : QString(); });
    customCol->addWidget(custom);
    form->addWidget(m_customBlock);

    auto *row2 = new QHBoxLayout;
    row2->setSpacing(12);
    TextField *stock = makeField(QStringLiteral("stock"), QStringLiteral("Stock Qty"), QStringLiteral("inventory"));
    numberInput(stock);
    TextField *low = makeField(QStringLiteral("lowStock"), QStringLiteral("Low Stock Alert"), QStringLiteral("warning_amber"));
    // The alert level is a whole number read with toLongLong(), unlike the stock, which may have a
    // fraction.
    low->setInputFilter(InputFilters::digitsOnly());
    low->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    row2->addWidget(stock);
    row2->addWidget(low);
    form->addLayout(row2);
    TextField *barcode = makeField(QStringLiteral("barcode"), QStringLiteral("Barcode"), QStringLiteral("qr_code_scanner"));
    form->addWidget(barcode);

    QHBoxLayout *footer = FormSheet::footer(frame);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setProperty("variant", QStringLiteral("outlined"));
    m_save = new QPushButton(QStringLiteral("Save Item"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    footer->addWidget(m_cancel, 1);
    footer->addWidget(m_save, 1);

    // Enter moves on through the text fields, past the unit drop-down.
    TextField::chain({name, price, hsn, quantity, stock, low, barcode});

    // Start values
    m_chosenUnit = QStringLiteral("Pcs");
    if (m_editing) {
        name->setText(m_editing->description);
        hsn->setText(m_editing->hsnSacCode.value_or(QString()));
        barcode->setText(m_editing->barcode.value_or(QString()));
        price->setText(Numbers::rateText(m_editing->price));
        quantity->setText(Numbers::shortest(m_editing->quantity));
        stock->setText(Numbers::shortest(m_editing->stockQuantity));
        // A missing level becomes empty text rather than "0", so saving it unchanged stores it as
        // missing again.
        low->setText(m_editing->lowStockAlert ? QString::number(*m_editing->lowStockAlert) : QString());
        m_chosenUnit = m_editing->type.value_or(QStringLiteral("Pcs"));
        custom->setText(m_editing->customType.value_or(QString()));
    } else {
        // Left untouched, stock "0" and an empty alert mean that a new item is saved without stock
        // tracking.
        quantity->setText(QStringLiteral("1"));
        stock->setText(QStringLiteral("0"));
    }
    // A stored unit outside the list, say "Bag", shows as "Other" while m_chosenUnit remains
    // "Bag". Saving then keeps "Bag" unless the user picks an entry.
    m_unit->setCurrentText(units().contains(m_chosenUnit) ? m_chosenUnit : QStringLiteral("Other"));
    // `activated` fires only on a user's choice, so setting the combo from code does not overwrite
    // m_chosenUnit.
    connect(m_unit, &QComboBox::activated, this, [this](int index) {
        m_chosenUnit = m_unit->itemText(index);
        if (m_chosenUnit != QLatin1String("Other"))
            field(QStringLiteral("customUnit"))->setText(QString());
        applyUnit();
    });

    connect(m_photo.camera, &QToolButton::clicked, this,
            [this] { Async::startDetached(pickPhoto(), QStringLiteral("Error picking photo")); });
    connect(m_photo.remove, &QToolButton::clicked, this, [this] {
        // An empty string, not an absent value, records the removal; save() then drops the stored
        // image address as well.
        m_photoPath = QString();
        refreshPhoto();
    });
    // Half a code never leads the next sheet's.
    connect(this, &ItemDialog::closed, this, [this] { m_scanBuffer->clear(); });
    connect(m_close, &QToolButton::clicked, this, &ItemDialog::closed);
    connect(m_cancel, &QPushButton::clicked, this, &ItemDialog::closed);
    connect(m_save, &QPushButton::clicked, this, [this] { Async::startDetached(save(), QStringLiteral("Error saving item")); });
    // The start selection above does not run the handler, so the custom unit block gets its first
    // visibility here.
    applyUnit();
    refreshPhoto();
    // Every key pressed anywhere in the sheet passes the scanner listener.
    m_scanBuffer->clear();
    // The filter sits on the application because a focused field consumes its keys before the
    // sheet could see them. The destructor removes it.
    qApp->installEventFilter(this);
    // An item deleted on another device takes its open sheet with it, as screens go.
    if (m_editing) {
        // A new item has no stored record that could disappear, so only edits are followed. The id
        // is copied so that the lookup does not depend on the dialog's members.
        const QString id = m_editing->id;
        GoneRecord::follow(
            this, {QStringLiteral("completed_items")},
            [id] { return DatabaseHelper::instance().getItem(id).has_value(); }, [this] { closeGone(); });
    }
}

ItemDialog::~ItemDialog()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // The buffer may be shared with the caller and outlive the sheet, so it is emptied even if the
    // sheet is destroyed without emitting `closed`.
    m_scanBuffer->clear();
}

QSize ItemDialog::sizeHint() const
{
    // The sheet covers the whole height of the window.
    return {720, 100000};
}

// Eight characters with a gap of 30 ms pass; two characters, or a gap of 31 ms, do not. The gap is
// only the one before Enter, since eventFilter() has already restarted the run at any longer pause
// between characters.
bool ItemDialog::isScannerBurst(int length, qint64 gapMs)
{
    return length >= kScanMinLength && gapMs <= kScanGapMs;
}

// Each path returns false, so keys are only observed and still reach their widget. Scanned
// characters therefore also appear in whichever text field has the focus.
bool ItemDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // Keys for other parts of the application are ignored. isAncestorOf() stops at window borders,
    // so keys typed in the unit drop-down's popup are not counted either.
    if (!w || (w != this && !isAncestorOf(w)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // A held key repeats quickly enough to look like a scanner, so repeats are left out.
    if (key->isAutoRepeat())
        return false;
    // A key that the focused field ignores travels on to its parents: count it once, where it
    // was first delivered (the focused widget, else the sheet itself).
    QWidget *focus = QApplication::focusWidget();
    const bool focusInside = focus && (focus == this || isAncestorOf(focus));
    if (focusInside ? watched != focus : watched != this)
        return false;
    // A scanner counts wherever the focus is: only keys faster than anyone types make a code.
    const qint64 now = Clock::nowMs();
    const qint64 gap = now - m_lastScanKeyMs;
    // The keypad's Enter is not accepted as the end of a code; it falls through to the
    // non-printable case below and clears the run.
    const bool mainEnter = key->key() == Qt::Key_Return && !(key->modifiers() & Qt::KeypadModifier);
    // For example, "8", "9", "0" and Return, each 10 ms apart, leave three entries and a gap of
    // 10, so the barcode becomes "890", replacing its old text. Had Return come 40 ms after the
    // "0", the run would be dropped.
    if (mainEnter) {
        // Only characters that came faster than anyone types, Enter included, make a code.
        if (!m_scanBuffer->isEmpty() && isScannerBurst(int(m_scanBuffer->size()), gap))
            field(QStringLiteral("barcode"))->setText(m_scanBuffer->join(QString()));
        m_scanBuffer->clear();
        return false;
    }
    const QString text = key->text();
    // Keys without printable text, such as Tab or Backspace, break the run, so a code consists of
    // uninterrupted characters.
    if (text.isEmpty() || !text.at(0).isPrint()) {
        m_scanBuffer->clear();
        return false;
    }
    // A pause longer than a scanner's starts a new run.
    if (gap > kScanGapMs)
        m_scanBuffer->clear();
    // One entry is added per key press, which lets the buffer's size serve as the code's length.
    // The time is kept only for gathered characters, so the next gap is measured from the last of
    // them.
    m_scanBuffer->append(text);
    m_lastScanKeyMs = now;
    return false;
}

// The decision follows m_chosenUnit, not the combo's text, since the two differ for a stored unit
// outside the list.
void ItemDialog::applyUnit()
{
    m_customBlock->setVisible(m_chosenUnit == QLatin1String("Other"));
}

// Call this after each change to m_photoPath, as the picture does not follow the member by itself.
void ItemDialog::refreshPhoto()
{
    FormSheet::showPhoto(m_photo, m_photoPath, m_editing ? m_editing->imageUrl : std::nullopt);
}

QCoro::Task<void> ItemDialog::pickPhoto()
{
    co_await FormSheet::pickPhotoFor(this, QStringLiteral("items"), QStringLiteral("item"), [this](QString path) {
        m_photoPath = std::move(path);
        refreshPhoto();
    });
}

bool ItemDialog::validate()
{
    QList<TextField *> checked = {field(QStringLiteral("name")), field(QStringLiteral("price")),
                                  field(QStringLiteral("quantity"))};
    // The custom unit is checked only while its block is visible; otherwise an empty hidden field
    // would block saving.
    if (m_chosenUnit == QLatin1String("Other"))
        checked << field(QStringLiteral("customUnit"));
    return FormSheet::validateAll(checked);
}

QCoro::Task<void> ItemDialog::save()
{
    if (m_saving || !validate())
        co_return;
    // The sheet can be destroyed while this coroutine is suspended, so `self` is tested after each
    // wait before any member is touched.
    QPointer<ItemDialog> self(this);
    // Set before the first wait, so a second click on Save returns at once instead of storing the
    // item twice.
    m_saving = true;
    const bool complete = co_await requireCompleteProfile(
        this, m_profile, QStringLiteral("Please set up your profile before saving items."), m_opener);
    if (!self)
        co_return;
    // The provider pointer becomes null if the provider is destroyed. Resetting the flag lets the
    // user try again.
    if (!complete || !m_items) {
        m_saving = false;
        co_return;
    }
    const auto text = [this](const char *name) { return field(QString::fromLatin1(name))->text().trimmed(); };
    // The fields are read after the profile wait, so the values are those present now. Text that
    // cannot be read becomes 0 for price and stock and 1 for quantity.
    const double price = readNumber(text("price")).value_or(0);
    const double quantity = readNumber(text("quantity")).value_or(1);
    const double stock = readNumber(text("stock")).value_or(0);
    bool alertOk = false;
    const qlonglong alertValue = text("lowStock").toLongLong(&alertOk);
    // A typed "0" is stored as level 0 and an empty text as no level, although tracksStock()
    // treats the two alike.
    const std::optional<qint64> alert = alertOk ? std::optional<qint64>(alertValue) : std::nullopt;
    const bool track = tracksStock(text("stock"), text("lowStock"));
    const QString unit = m_chosenUnit;
    const std::optional<QString> customUnit =
        unit == QLatin1String("Other") ? std::optional<QString>(text("customUnit")) : std::nullopt;
    QString message;
    try {
        if (!m_editing) {
            ItemProvider::NewItem args;
            args.description = text("name");
            args.price = price;
            args.type = unit;
            args.customType = customUnit;
            args.hsnSacCode = textOrNone(text("hsn"));
            args.barcode = textOrNone(text("barcode"));
            args.localImagePath = m_photoPath;
            args.quantity = quantity;
            args.stockQuantity = stock;
            args.lowStockAlert = alert;
            args.trackStock = track;
            m_items->addItem(args);
            message = QStringLiteral("Item Added Successfully");
        } else {
            // The record is built afresh rather than copied from m_editing, so a field added to
            // Item must be carried over here or an edit will reset it to its default.
            Item item;
            item.id = m_editing->id;
            item.isFavorite = m_editing->isFavorite;
            item.description = text("name");
            item.price = price;
            item.type = unit;
            item.customType = customUnit;
            item.hsnSacCode = textOrNone(text("hsn"));
            item.barcode = textOrNone(text("barcode"));
            item.quantity = quantity;
            item.stockQuantity = stock;
            item.lowStockAlert = alert;
            item.trackStock = track;
            item.localImagePath = m_photoPath;
            // Only a removed photo, present but empty, clears the image address. An absent path or
            // a newly picked file keeps the stored one.
            item.imageUrl = m_photoPath && m_photoPath->isEmpty() ? std::nullopt : m_editing->imageUrl;
            item.syncState = QStringLiteral("updated");
            m_items->updateItem(item);
            message = QStringLiteral("Item Updated Successfully");
        }
    } catch (const std::exception &e) {
        // Reset first, so that the sheet can be saved again if it stays open after the error.
        m_saving = false;
        // Deleted meanwhile on another device: closed as its screens close.
        if (m_editing && !DatabaseHelper::instance().getItem(m_editing->id)) {
            closeGone();
            co_return;
        }
        // Nothing was stored: said, and the dialog stays open.
        SnackBar::showError(this, QStringLiteral("Error saving item"), QString::fromUtf8(e.what()));
        co_return;
    }
    // m_saving stays true while the popup is shown, so Save cannot store the item again in the
    // meantime.
    co_await showSuccessPopup(this, message);
    if (!self)
        co_return;
    m_saving = false;
    if (m_opener)
        emit closed();
}

// Needs m_editing to be set, which both callers ensure. The message goes to the opener when there
// is one, because the sheet itself is about to close.
void ItemDialog::closeGone()
{
    GoneRecord::tell(m_opener ? m_opener.data() : this, GoneRecord::deletedElsewhere(m_editing->description, this));
    emit closed();
}

QCoro::Task<void> ItemDialog::open(QWidget *context, std::optional<Item> editing,
                                  std::shared_ptr<QStringList> scanBuffer)
{
    AppProviders *tree = AppProviders::current();
    // Without providers or a context widget the call completes at once and shows nothing.
    if (!tree || !context)
        co_return;
    auto *sheet = new ItemDialog(std::move(editing), tree->get<ItemProvider>(), tree->get<ProfileProvider>(), scanBuffer);
    // save() and closeGone() use the opener for the profile check, for messages and for deciding
    // whether to close after a save, so it is set before the sheet is shown.
    sheet->setOpener(context);
    auto *overlay = new Overlay(context, sheet, Overlay::Placement::Bottom);
    overlay->setDismissible(false);
    overlay->setMaxContentWidth(720);
    // Cancel, the close button, a finished save and closeGone() all end the overlay through this
    // one signal, which in turn lets the wait below complete.
    QObject::connect(sheet, &ItemDialog::closed, overlay, [overlay] { overlay->finish(); });
    // The sheet opens with the focus on Name; the scanner listener hears every field.
    sheet->setFocusPolicy(Qt::StrongFocus);
    co_await Overlay::run(overlay);
}
