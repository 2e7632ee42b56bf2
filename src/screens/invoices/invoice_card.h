#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "widgets/card_list_view.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>

// What the card of one bill in the invoice list says. The wide form (windows wider than 800)
// offers Download, Print, Reminder and Edit, the item count, the first three descriptions and
// the phone; the narrow one Call (with a phone), WhatsApp, Share and More.
struct InvoiceCardFace {
    QString name;
    QString phone;  // wide form with a phone only
    QString number; // "#" and the number, marked when another bill carries it too
    bool duplicate = false;
    QString badge;  // "PAID" for a paid bill, "OVERPAID ₹10.00" (to return) beyond it, else empty
    QString date;   // "dd MMM, yyyy"
    QString count;  // wide form only: "1 Item", "n Items"
    QString total;  // "₹" and two decimals
    QStringList chips;
    QStringList actions;

    static InvoiceCardFace of(const Invoice &invoice, bool wide, bool duplicate = false);
};

// Paints the invoice list's cards and names their controls: the action buttons by their
// labels and, in selection mode, "check".
class InvoiceCardDelegate : public CardDelegate {
    Q_OBJECT
public:
    explicit InvoiceCardDelegate(QObject *parent = nullptr);

    // The screen's state the cards show.
    bool wide = false;
    bool selectionMode = false;
    QSet<qint64> selected;
    QSet<qint64> processing;
    QSet<QString> disabledActions;

    // What the card of this bill says now.
    InvoiceCardFace faceOf(const Invoice &invoice) const;
    // The client's photo for the avatar (null: the person icon).
    std::function<QImage(const Invoice &invoice, int edge)> photo;

    int cardHeight(const QModelIndex &index, int width) const override;
    int cardForm() const override { return (wide ? 1 : 0) | (selectionMode ? 2 : 0); }
    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool hovered) const override;
    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override;
    QRect zoneRect(const QRect &card, const QModelIndex &index, const QString &zone) const override;

private:
    struct Geometry;
    Geometry geometry(const QRect &card, const InvoiceCardFace &face) const;
};

// What the invoice list's cards do. Each takes the screen it runs for (messages are shown there
// while it is open) and reads the shop profile afresh; PDFs are always the default A4 invoice.
namespace InvoiceCardActions {
// Runs an action under the card's guard (one at a time per card, the card veiled meanwhile).
using Guard = std::function<QCoro::Task<void>(std::function<QCoro::Task<void>()> action)>;

ShopProfile loadProfile();
QCoro::Task<QByteArray> pdfBytes(Invoice invoice);
QCoro::Task<void> download(QPointer<QWidget> host, Invoice invoice);
QCoro::Task<void> print(QPointer<QWidget> host, Invoice invoice);
QCoro::Task<void> reminder(QPointer<QWidget> host, Invoice invoice);
QCoro::Task<void> share(QPointer<QWidget> host, Invoice invoice);
void call(QWidget *host, const Invoice &invoice);
void viewDetails(QWidget *host, const Invoice &invoice);
void edit(QWidget *host, const Invoice &invoice);

// Entries of the more-actions sheet, in order.
QStringList moreActions();
QString printerPickerTitle();
QCoro::Task<void> showMoreActions(QPointer<QWidget> host, Invoice invoice, Guard guard);
QCoro::Task<void> bluetoothPrint(QPointer<QWidget> host, Invoice invoice, Guard guard);
QCoro::Task<void> showPrinterPicker(QPointer<QWidget> host, Invoice invoice, Guard guard);
QCoro::Task<void> confirmDelete(QPointer<QWidget> host, Invoice invoice);
} // namespace InvoiceCardActions
