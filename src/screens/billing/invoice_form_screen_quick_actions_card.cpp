/*
 * Builds a card of shortcut buttons and connects each to an action of the form. The buttons are
 * made in a loop from a table and looked up again by object name for wiring, so a name has to be
 * the same in both places. The printing, saving and sharing actions are coroutines started
 * detached with a message for failure, while Clear is an ordinary call. ActionGrid uses no layout:
 * it works out the button positions on each resize and reports the height they need for a given
 * width.
 */
#include "screens/billing/invoice_form_screen.h"

#include "screens/billing/bill_form_kit.h"

#include "platform/async.h"
#include "widgets/section_card.h"

#include <QPushButton>

namespace {

// Buttons in lines of three (two when narrower than 480), spread across the width.
class ActionGrid : public QWidget {
public:
    static constexpr int kGap = 12;
    static constexpr int kButtonHeight = 48;

    // Setting the parent makes the grid own the button and lets findChild reach it later.
    // updateGeometry tells the surrounding layout that the needed height may have changed.
    void add(QPushButton *b)
    {
        b->setParent(this);
        m_buttons << b;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int perLine = width >= 480 ? 3 : 2;
        // Rounds up to whole lines. Six buttons at width 500 give (6 + 2) / 3 = 2 lines and 2 * 48
        // + 12 = 108 pixels; at width 400 they give 3 lines and 168. An empty grid has no lines
        // and height 0.
        const int lines = int((m_buttons.size() + perLine - 1) / perLine);
        return lines * kButtonHeight + std::max(0, lines - 1) * kGap;
    }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // This must stay the same rule as in heightForWidth, or the buttons would need a different
        // height from the one reported.
        const int perLine = width() >= 480 ? 3 : 2;
        const int w = (width() - (perLine - 1) * kGap) / perLine;
        for (int i = 0; i < m_buttons.size(); ++i) {
            const int line = i / perLine, col = i % perLine;
            m_buttons[i]->setGeometry(col * (w + kGap), line * (kButtonHeight + kGap), w, kButtonHeight);
        }
    }

private:
    QList<QPushButton *> m_buttons;
};

} // namespace

SectionCard *InvoiceFormScreen::buildQuickActionsCard()
{
    auto *card = new SectionCard(QStringLiteral("Quick Actions"), QStringLiteral("flash_on"), bodyColumn());
    card->setObjectName(QStringLiteral("quickActionsCard"));
    auto *grid = new ActionGrid;
    struct Action {
        const char *name;
        const char *text;
        const char *icon;
        QColor color;
    };
    const QColor blue(0x1E, 0x3A, 0x8A), green(0x16, 0x65, 0x34), red(0xDC, 0x26, 0x26);
    const Action actions[] = {{"quickBluetooth", "Bluetooth", "bluetooth", blue}, {"quickPrint", "Print", "print", blue},
                              {"quickDownload", "Download", "download", blue},    {"quickShare", "Share", "share", blue},
                              {"quickWhatsApp", "WhatsApp", "brand:f232", green},       {"quickClear", "Clear", "clear", red}};
    for (const Action &a : actions) {
        QPushButton *b = BillForm::iconButton(QString::fromLatin1(a.text), QString::fromLatin1(a.icon), a.color);
        b->setObjectName(QString::fromLatin1(a.name));
        // The action's colour serves for the text and, at low opacity, for the background. A
        // disabled button turns grey whatever its action.
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1,%2,%3,20); color: %4; border: none;"
                                        " border-radius: 12px; font-weight: 600; }"
                                        "QPushButton:disabled { color: #9CA3AF; background: #F3F4F6; }")
                             .arg(a.color.red())
                             .arg(a.color.green())
                             .arg(a.color.blue())
                             .arg(a.color.name()));
        grid->add(b);
    }
    // The button must already be in the grid, as the result of findChild goes straight to connect.
    // The click handler keeps the bare pointer to the message, so that has to be a string literal,
    // which lives as long as the program.
    auto wire = [this, grid](const char *name, QCoro::Task<void> (InvoiceFormScreen::*action)(), const char *what) {
        connect(grid->findChild<QPushButton *>(QString::fromLatin1(name)), &QPushButton::clicked, this,
                [this, action, what] { Async::startDetached((this->*action)(), QString::fromLatin1(what)); });
    };
    wire("quickBluetooth", &InvoiceFormScreen::_bluetoothPrintFromForm, "Error printing to Bluetooth");
    wire("quickPrint", &InvoiceFormScreen::_printPdfFromForm, "Error printing invoice");
    wire("quickDownload", &InvoiceFormScreen::_downloadPdfFromForm, "Error saving PDF");
    wire("quickShare", &InvoiceFormScreen::_sharePdfFromForm, "Error sharing invoice");
    wire("quickWhatsApp", &InvoiceFormScreen::_sharePdfWhatsAppFromForm, "Error sharing to WhatsApp");
    connect(grid->findChild<QPushButton *>(QStringLiteral("quickClear")), &QPushButton::clicked, this,
            &InvoiceFormScreen::_clearForm);
    card->content()->addWidget(grid);
    return card;
}
