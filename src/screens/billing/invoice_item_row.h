#pragma once

#include "models/invoice.h"
#include "services/billing/catalogue_merge.h"
#include "services/billing/invoice_totals.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <QComboBox>
class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TextField;

// A label over a control (a drop-down, the amount box), in the look of the text fields; in
// `box` when given (the control already made inside it), else in a new one.
QWidget *labelledControl(const QString &label, QWidget *control, QWidget *box = nullptr);

// The form's drop-down: the theme's field box with an expand arrow drawn at its end.
class FormCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    // The open menu's greatest height; its window is made when it first opens, not with the box.
    void setMaxPopupHeight(int height) { m_maxPopupHeight = height; }
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maxPopupHeight = QWIDGETSIZE_MAX;
};

// The card in which one item line of the invoice form is edited: description, quantity,
// unit (with a free custom unit), price, the computed amount and, on GST bills, the line's
// GST rate and HSN/SAC code. Its fields hold the row's texts; every change is reported
// back to the form, which recomputes the line and the totals.
class InvoiceItemRow : public QFrame {
    Q_OBJECT
public:
    // The units of ordinary bills; "Other" means the custom unit names it.
    static const QStringList &units();

    InvoiceItemRow(const InvoiceItem &line, bool showGst, QWidget *parent = nullptr);
    // A row whose parts are made later: until then it is an empty card as large as `standIn`
    // (a made row of the same look) and answers its texts from the line. Asking for any of
    // its parts, or makeParts(), makes them; so a long bill's form opens without making the
    // lines out of sight.
    InvoiceItemRow(const InvoiceItem &line, bool showGst, InvoiceItemRow *standIn, QWidget *parent);

    bool hasParts() const { return m_description != nullptr; }
    void makeParts();

    void setIndex(int index);
    int index() const { return m_index; }
    // The amount box; redrawn only when the value changes.
    void setAmount(double amount);
    double amount() const { return m_amount; }
    QString unit() const;
    // Selects a unit; a unit the list lacks is added so a stored value is never lost.
    void setUnit(const QString &unit);
    bool showsGst() const { return m_showGst; }
    // Fast Bill's card: quantity and unit three fifths to two, the item-name hint, a grey
    // amount box 42 px high.
    void useCounterLayout();
    QGridLayout *quantityLine() const { return made()->m_quantityLine; }
    // The row's texts, amounts written plainly ("1,000" as "1000") for the figures.
    InvoiceTotals::RowTexts texts() const;
    // Checks the quantity and price; the first field that fails, or null.
    TextField *validate();

    TextField *descriptionField() const { return made()->m_description; }
    TextField *quantityField() const { return made()->m_quantity; }
    TextField *priceField() const { return made()->m_price; }
    TextField *customUnitField() const { return made()->m_customUnit; }
    TextField *gstField() const { return made()->m_gst; }
    TextField *hsnField() const { return made()->m_hsn; }
    QComboBox *unitCombo() const { return made()->m_unit; }
    QLabel *amountLabel() const { return made()->m_amountLabel; }
    QLabel *badge() const { return made()->m_badge; }
    QToolButton *removeButton() const { return made()->m_remove; }
    QLabel *dragHandle() const { return made()->m_handle; }

    // Starting texts of a line's fields.
    static QString quantityText(double quantity);
    static QString priceText(double price);

    // The form's lines with the quantity and price texts their rows show, for merging a
    // catalogue pick into the form.
    static QList<CatalogueMerge::Row> mergeRows(const QList<InvoiceItem> &lines, const QList<InvoiceItemRow *> &rows);
    // Shows a line a catalogue pick added: its quantity as `screen` writes it, and its price.
    void showPickedLine(const InvoiceItem &line, CatalogueMerge::Screen screen);

signals:
    // A typed change in any of the row's texts.
    void edited();
    void unitChosen(const QString &unit);
    void removeRequested();
    void partsMade();

protected:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // The texts the row's fields start with.
    struct Shown {
        QString description, quantity, customUnit, price, gst, hsn;
    };
    static Shown shown(const InvoiceItem &line);
    InvoiceItemRow *made() const;

    InvoiceItem m_line; // as given; what a row without parts answers from
    int m_index = 0;
    double m_amount = 0;
    bool m_showGst;
    QPointer<InvoiceItemRow> m_standIn;
    mutable QSize m_standInSize;
    QLabel *m_badge = nullptr;
    QToolButton *m_remove = nullptr;
    QLabel *m_handle = nullptr;
    TextField *m_description = nullptr;
    TextField *m_quantity = nullptr;
    FormCombo *m_unit = nullptr;
    QGridLayout *m_quantityLine = nullptr;
    TextField *m_customUnit = nullptr;
    TextField *m_price = nullptr;
    QLabel *m_amountLabel = nullptr;
    TextField *m_gst = nullptr;
    TextField *m_hsn = nullptr;
};

// The column of item rows, as tall as its rows; each row's handle drags it to a new place.
class ItemRowList : public QWidget {
    Q_OBJECT
public:
    explicit ItemRowList(QWidget *parent = nullptr);

    QList<InvoiceItemRow *> rows() const { return m_rows; }
    void append(InvoiceItemRow *row);
    // Removes and deletes the row.
    void remove(int index);
    void move(int from, int to);
    void clear();

    // The place a drag ending at y (in the list's coordinates) reports: the number of rows,
    // the dragged one included, whose middle lies above y.
    int dropPosition(int y) const;

signals:
    // Old place and the reported new place, which counts the moved row itself.
    void reorderRequested(int from, int to);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void renumber();
    void makePartsSoon();
    // Makes the parts of rows still without them for a few milliseconds, those in sight first,
    // then again on the next pass of the event loop until every row has its parts.
    void makeSomeParts();
    void makeRowsInSight();

    bool m_partsQueued = false;
    bool m_watchedScroll = false;
    QVBoxLayout *m_column;
    QList<InvoiceItemRow *> m_rows;
    QPointer<InvoiceItemRow> m_dragged;
    QPoint m_pressAt;
    bool m_dragging = false;
    QWidget *m_indicator;
};
