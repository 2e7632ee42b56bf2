/*
 * Lays out the payment card: paid and due amounts, the payment mode and the two save buttons. The
 * chosen mode is copied into _paymentMode, which validateForm and _buildCurrentInvoice read in
 * place of the combo box. setSaving switches both buttons without a null check, so this card has
 * to exist before a save starts.
 */
#include "screens/billing/invoice_form_screen.h"
#include "screens/billing/invoice_item_row.h"

#include "screens/billing/bill_form_kit.h"

#include "platform/async.h"
#include "widgets/section_card.h"

#include <QComboBox>
#include <QPushButton>

SectionCard *InvoiceFormScreen::buildPaymentCard()
{
    auto *card = new SectionCard(QStringLiteral("Payment Details"), QStringLiteral("payments"), bodyColumn());
    card->setObjectName(QStringLiteral("paymentCard"));
    QVBoxLayout *col = card->content();
    col->setSpacing(16);
    placeField(col, QStringLiteral("paidAmount"));
    placeField(col, QStringLiteral("dueAmount"));
    m_paymentModeCombo = new FormCombo;
    m_paymentModeCombo->setObjectName(QStringLiteral("paymentMode"));
    m_paymentModeCombo->addItems({QStringLiteral("Cash"), QStringLiteral("Online"), QStringLiteral("No")});
    // activated fires for a choice made by the user, not for a change made in code. Code that
    // selects a mode itself must set _paymentMode as well.
    connect(m_paymentModeCombo, &QComboBox::activated, this,
            [this](int i) { _paymentMode = m_paymentModeCombo->itemText(i); });
    col->addWidget(BillForm::dropdownField(QStringLiteral("Payment Mode"), m_paymentModeCombo));
    col->addSpacing(8);
    m_saveButton = BillForm::iconButton(QStringLiteral("Save Bill"), QStringLiteral("check_circle"), Qt::white);
    m_saveButton->setObjectName(QStringLiteral("saveBill"));
    m_saveButton->setMinimumHeight(48);
    connect(m_saveButton, &QPushButton::clicked, this, &InvoiceFormScreen::saveBill);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_saveButton);
    // The doubled ampersand shows as one; a single one would turn the next character into a
    // shortcut key.
    m_saveAndAddMore = BillForm::iconButton(QStringLiteral("Save && Add More Bill"), QStringLiteral("playlist_add"),
                                  QColor(0x25, 0x63, 0xEB), "outlined");
    m_saveAndAddMore->setObjectName(QStringLiteral("saveAndAddMore"));
    m_saveAndAddMore->setMinimumHeight(48);
    // Only for new bills: on a stored bill the next bill would be written over the edited one.
    m_saveAndAddMore->setVisible(!isEditingStored());
    connect(m_saveAndAddMore, &QPushButton::clicked, this,
            [this] { Async::startDetached(_saveAndAddMore(), QStringLiteral("Error saving bill")); });
    buttons->addWidget(m_saveAndAddMore);
    col->addLayout(buttons);
    return card;
}
