#pragma once

#include "models/invoice_template.h"

#include <QFrame>

class QComboBox;
class QLabel;
class QToolButton;
class TextField;

// The editing card of one business invoice line: description, HSN/SAC, quantity, unit, rate,
// discount, GST rate, and the read-only GST amount and total the form's steps write back.
class BusinessItemCard : public QFrame {
    Q_OBJECT
public:
    BusinessItemCard(int position, const invoice_template::InvoiceItem &line, QWidget *parent = nullptr);

    // The three figures the GST step refreshes: rate without "%", GST amount, total.
    void refresh(const invoice_template::InvoiceItem &line);
    // Checks quantity, rate and discount; the first field that fails, or null.
    TextField *validate();

    QLabel *badge() const { return m_badge; }
    TextField *descriptionField() const { return m_description; }
    TextField *hsnSacField() const { return m_hsn; }
    TextField *quantityField() const { return m_quantity; }
    QComboBox *unitCombo() const { return m_unit; }
    TextField *rateField() const { return m_rate; }
    TextField *discountField() const { return m_discount; }
    TextField *gstRateField() const { return m_gstRate; }
    TextField *gstAmountField() const { return m_gstAmount; }
    TextField *totalField() const { return m_total; }
    QToolButton *deleteButton() const { return m_delete; }

signals:
    void descriptionEdited(const QString &text);
    void hsnSacEdited(const QString &text);
    void quantityEdited(const QString &text);
    void unitChosen(const QString &unit);
    void rateEdited(const QString &text);
    void discountEdited(const QString &text);
    void gstRateEdited(const QString &text);
    void removeRequested();

private:
    QLabel *m_badge;
    TextField *m_description;
    TextField *m_hsn;
    TextField *m_quantity;
    QComboBox *m_unit;
    TextField *m_rate;
    TextField *m_discount;
    TextField *m_gstRate;
    TextField *m_gstAmount;
    TextField *m_total;
    QToolButton *m_delete;
};
