#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "platform/printer_transport.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QWidget>
#include <functional>

class AppAvatar;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QTimer;

// One bill of the invoice list with its actions. The wide form (windows wider than 800)
// offers Download, Print, Reminder and Edit; the narrow one Call, WhatsApp, Share and a sheet
// of more actions. Its PDFs are always the default A4 invoice.
class InvoiceListCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    InvoiceListCard(const Invoice &invoice, bool isSelected, bool isSelectionMode, bool wide,
                    std::function<void()> onToggleSelect, QWidget *parent = nullptr);

    const Invoice &invoice() const { return m_invoice; }
    bool isSelected() const { return m_isSelected; }
    bool isWide() const { return m_wide; }
    bool isProcessing() const { return _isProcessing; }
    // Action buttons by their tooltips ("Download", "Print", "Reminder", "Edit", "Call",
    // "WhatsApp", "Share", "More"); none when the form does not offer it.
    QAbstractButton *action(const QString &name) const { return m_actions.value(name); }
    QStringList actionNames() const { return m_actionOrder; }
    QCheckBox *checkBox() const { return m_check; }
    // "name", "phone", "number", "badge", "date", "count", "total"
    QLabel *label(const QString &name) const { return m_labels.value(name); }
    QStringList chipTexts() const { return m_chips; }
    AppAvatar *avatar() const { return m_avatar; }
    QWidget *veil() const { return m_veil; }

    void tap();
    void longPress();

    // Entries of the more-actions sheet, in order.
    static QStringList moreActions();
    static QString printerPickerTitle() { return QStringLiteral("Select Printer"); }

    // The actions (the buttons and the sheet start them).
    QCoro::Task<void> _handleAction(std::function<QCoro::Task<void>()> action);
    QCoro::Task<QByteArray> _generatePdf();
    QCoro::Task<void> download();
    QCoro::Task<void> print();
    QCoro::Task<void> reminder();
    QCoro::Task<void> share();
    void call();
    void viewDetails();
    void edit();
    QCoro::Task<void> _showMoreActions();
    QCoro::Task<void> _handleBluetoothPrint();
    QCoro::Task<void> _showPrinterPicker(ShopProfile profile);
    QCoro::Task<void> _confirmDelete();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setProcessing(bool on);
    void refreshAvatar();
    QAbstractButton *addAction(const QString &icon, const QString &name, const QColor &color);
    void startGuarded(QCoro::Task<void> (InvoiceListCard::*action)());
    ShopProfile loadProfile();

    Invoice m_invoice;
    bool m_isSelected;
    bool m_isSelectionMode;
    bool m_wide;
    std::function<void()> m_onToggleSelect;
    bool _isProcessing = false;
    bool m_longPressed = false;
    QTimer *m_longPress;
    QCheckBox *m_check = nullptr;
    AppAvatar *m_avatar = nullptr;
    QWidget *m_veil = nullptr;
    QHash<QString, QAbstractButton *> m_actions;
    QStringList m_actionOrder;
    QHash<QString, QLabel *> m_labels;
    QStringList m_chips;
};
