/*
 * Builds a help page in two languages and the combo box that switches between them. Two fixed
 * Guide values hold the wording; rebuild() turns the current one into a column of labels, and a
 * change of language throws that column away and builds another instead of relabelling it. Control
 * runs both ways between the combo box and setHindi(): picking an entry calls setHindi(), and
 * setHindi() moves the combo box, with the _isHindi flag ending the loop. The font depends on the
 * language too, so rebuild() sets the screen's font before the labels copy it.
 */
#include "screens/home/how_to_use_screen.h"

#include "pdf/fonts.h"
#include "widgets/icons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QColor kHeading(0xF5, 0x9E, 0x0B);

const QString kDevanagari = QStringLiteral("Noto Sans Devanagari");

// The theme's typeface with Noto Sans Devanagari (bundled), so Hindi draws real glyphs on
// machines without a Devanagari font of their own. Hindi text asks the Devanagari family
// first: Latin letters, which it lacks, still come from the theme's families.
QFont guideFont(bool hindi)
{
    // Loading comes first so that the bundled family is there by the time a font naming it is
    // measured or drawn.
    pdf::Fonts::ensureLoaded();
    QFont f = QApplication::font();
    QStringList families = f.families();
    // With an empty list the single family name stands in, so that setFamilies() below does not
    // drop the theme's typeface.
    if (families.isEmpty())
        families << f.family();
    // Taken out before it is put back, so the family is listed once and its place depends on the
    // language alone: from {A, B}, Hindi gives {Devanagari, A, B} and English {A, B, Devanagari}.
    families.removeAll(kDevanagari);
    if (hindi)
        families.prepend(kDevanagari);
    else
        families.append(kDevanagari);
    f.setFamilies(families);
    return f;
}

// Makes the labels of the page body. The label has no parent yet: it gets one when the layout it
// is put in belongs to the page widget, which then deletes it, so a caller must place the result
// in such a layout.
QLabel *text(const QString &s, const QFont &base, int pixelSize, int weight = 400, const QColor &color = {})
{
    auto *l = new QLabel(s);
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    // Wrapping lets a long sentence grow in height as the page narrows instead of forcing the page
    // wider.
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text stops the label from guessing at markup and keeps the line breaks that separate
    // the joined tips, which rich text would fold into spaces.
    l->setTextFormat(Qt::PlainText);
    // The default color argument is an invalid QColor, which leaves the theme's text color in
    // place; kHeading gives "color: #f59e0b;".
    if (color.isValid())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

// Step titles and lines carry no numbers or bullets, because rebuild() adds them: a step inserted
// here renumbers those after it. The tips do carry their own bullets.
HowToUseScreen::Guide makeEnglish()
{
    HowToUseScreen::Guide g;
    g.title = QStringLiteral("How to Use");
    g.welcome = QStringLiteral("Welcome to Tamrivo!");
    g.introduction = QStringLiteral("The ultimate solution for invoicing, inventory, and business management. "
                                    "Here is how to use the latest features:");
    g.featuresHeading = QStringLiteral("Key Features Guide");
    g.steps = {
        {QStringLiteral("Business Profile & Setup"),
         {QStringLiteral("Go to Drawer > Profile to set Shop Name, Logo, Address, and Digital Signature."),
          QStringLiteral("Information set here will automatically appear on all your invoices."),
          QStringLiteral("Add GSTIN and Bank Details for professional billing.")}},
        {QStringLiteral("Create Standard Invoice"),
         {QStringLiteral("Tap \"+ Create Invoice\" on the Home Screen."),
          QStringLiteral("Select Business Type (Shop, Hotel, etc.)."),
          QStringLiteral("Fill Customer Details & Add Items."),
          QStringLiteral("Use \"Save & Add More\" for bulk entry."),
          QStringLiteral("Best for: Detailed bills with full customer info.")}},
        {QStringLiteral("Fast Bill (POS Mode)"),
         {QStringLiteral("Tap \"Fast Bill\" on the Home Screen."),
          QStringLiteral("Designed for speed: Barcode Scanner support available."),
          QStringLiteral("Direct \"Save & Print\" via Bluetooth/Thermal Printer."),
          QStringLiteral("Customer details are optional - perfect for counter sales.")}},
        {QStringLiteral("GST & Business Invoices"),
         {QStringLiteral("Select \"Business Invoice\" from home to create professional GST Invoices."),
          QStringLiteral("Supports Bill of Supply, Cash Memo, and Tax Invoices."),
          QStringLiteral("Automatic GST calculation (CGST, SGST, IGST).")}},
        {QStringLiteral("Estimates (Quotations)"),
         {QStringLiteral("Create professional estimates from the Drawer or Home."),
          QStringLiteral("Share with clients for approval via WhatsApp/Email."),
          QStringLiteral("One-tap \"Convert to Invoice\" once the estimate is approved.")}},
        {QStringLiteral("Inventory & Stock Tracking"),
         {QStringLiteral("Enable \"Track Stock\" when adding/editing items."),
          QStringLiteral("Set \"Low Stock Alert\" to get notified when items are running out."),
          QStringLiteral("Stock deducts automatically when you create a bill."),
          QStringLiteral("View total stock value and low stock items in Reports.")}},
        {QStringLiteral("Khata & WhatsApp Reminders"),
         {QStringLiteral("Manage credit/debit for customers in \"Khata\" tab."),
          QStringLiteral("Send dynamic Payment Reminder images with UPI QR codes directly on WhatsApp."),
          QStringLiteral("View transaction history and filter by date range."),
          QStringLiteral("Sort by Balance (High to Low) to track your dues.")}},
        {QStringLiteral("PDF Templates & UPI QR"),
         {QStringLiteral("Choose from 25+ professional templates including Modern, 3D (Gold, Onyx, etc.), "
                         "and Thermal formats."),
          QStringLiteral("Automatic UPI QR Code generated on every invoice for easy payments."),
          QStringLiteral("QR Logic: Scans for \"Paid Amount\" if partial payment exists, else \"Total Amount\".")}},
        {QStringLiteral("Reports & Analytics"),
         {QStringLiteral("Access \"Reports\" from the Drawer to track your business growth."),
          QStringLiteral("View Sales Charts, Top Customers, and Top Selling Items."),
          QStringLiteral("Monitor inventory value and low stock alerts in one place.")}},
        {QStringLiteral("Sync, Backup & Offline"),
         {QStringLiteral("Sign in with Google to sync your data securely to the cloud."),
          QStringLiteral("Works offline! Data syncs automatically when you are back online."),
          QStringLiteral("Restore data instantly on any new device.")}},
        {QStringLiteral("App Lock & Security"),
         {QStringLiteral("Enable App Lock (PIN/Biometric) from Drawer > App Lock."),
          QStringLiteral("Protects your business records from unauthorized access.")}},
        {QStringLiteral("View, Edit & Delete"),
         {QStringLiteral("Tap any invoice to view/edit details."),
          QStringLiteral("Swipe left to delete quickly, or long-press for batch delete."),
          QStringLiteral("Use \"History\" tab to filter by Paid/Due status.")}},
        {QStringLiteral("Extra Tools"),
         {QStringLiteral("Full-screen Calculator available in bottom bar and drawer."),
          QStringLiteral("Barcode Scanner for rapid item entry in bills."),
          QStringLiteral("Switch between English and Hindi anytime in Settings or here.")}},
    };
    g.tipsHeading = QStringLiteral("Tips & Tricks");
    // The five tips become one string with four line breaks, shown by a single label. A tip that
    // wraps therefore continues under its bullet, unlike a step line, which has its bullet in a
    // separate label.
    g.tips = QStringList{
        QStringLiteral("• Use the \"Barcode Scanner\" in Fast Bill for rapid entry."),
        QStringLiteral("• Long-press invoice cards to delete multiple bills at once."),
        QStringLiteral("• Mark customers as \"Favorite\" to see them at the top of your list."),
        QStringLiteral("• Check \"Reports\" weekly to track your business performance."),
        QStringLiteral("• Setup your Digital Signature in Profile for professional touch."),
    }.join(QLatin1Char('\n'));
    g.helpHeading = QStringLiteral("Need Help?");
    g.help = QStringLiteral("If you have questions or feedback, use the \"Contact Us\" option in the drawer "
                            "or email support.");
    return g;
}

// Has the same thirteen steps in the same order as makeEnglish(), but not line for line: the
// second step has four lines here and five there. Nothing pairs the two guides by index, so their
// lengths may differ.
HowToUseScreen::Guide makeHindi()
{
    HowToUseScreen::Guide g;
    g.title = QStringLiteral("कैसे उपयोग करें");
    g.welcome = QStringLiteral("Tamrivo में आपका स्वागत है!");
    g.introduction = QStringLiteral("इनवॉइसिंग, इन्वेंट्री और बिज़नेस मैनेजमेंट का बेहतरीन समाधान। "
                                    "यहाँ सभी फीचर्स की जानकारी दी गई है:");
    g.featuresHeading = QStringLiteral("प्रमुख फीचर्स गाइड");
    g.steps = {
        {QStringLiteral("बिज़नेस प्रोफाइल सेटअप"),
         {QStringLiteral("ड्रॉअर > Profile में जाकर दुकान का नाम, लोगो, पता और डिजिटल सिग्नेचर सेट करें।"),
          QStringLiteral("यहाँ सेट की गई जानकारी आपके सभी इनवॉइस पर अपने आप आ जाएगी।"),
          QStringLiteral("प्रोफेशनल बिलिंग के लिए GSTIN और बैंक डिटेल्स भी जोड़ें।")}},
        {QStringLiteral("स्टैंडर्ड इनवॉइस बनाएं"),
         {QStringLiteral("होम स्क्रीन पर \"+ Create Invoice\" टैप करें।"),
          QStringLiteral("बिज़नेस टाइप चुनें (दुकान, होटल, आदि)।"),
          QStringLiteral("ग्राहक विवरण भरें और आइटम्स जोड़ें।"),
          QStringLiteral("\"Save & Add More\" का उपयोग जल्दी बिल बनाने के लिए करें।")}},
        {QStringLiteral("फास्ट बिल (POS Mode)"),
         {QStringLiteral("होम स्क्रीन पर \"Fast Bill\" टैप करें।"),
          QStringLiteral("तेज़ी के लिए डिज़ाइन किया गया: बारकोड स्कैनर सपोर्ट उपलब्ध।"),
          QStringLiteral("ब्लूटूथ/थर्मल प्रिंटर से सीधा \"Save & Print\" करें।"),
          QStringLiteral("ग्राहक विवरण भरना वैकल्पिक है - काउंटर सेल के लिए बेहतरीन।")}},
        {QStringLiteral("GST और बिज़नेस इनवॉइस"),
         {QStringLiteral("प्रोफेशनल GST इनवॉइस बनाने के लिए होम से \"Business Invoice\" चुनें।"),
          QStringLiteral("इसमें बिल ऑफ सप्लाई, कैश मेमो और टैक्स इनवॉइस का सपोर्ट है।"),
          QStringLiteral("ऑटोमैटिक GST कैलकुलेशन (CGST, SGST, IGST) की सुविधा।")}},
        {QStringLiteral("एस्टिमेट्स (Quotations)"),
         {QStringLiteral("ड्रॉअर या होम से प्रोफेशनल एस्टिमेट बनाएं।"),
          QStringLiteral("अप्रूवल के लिए ग्राहकों को व्हाट्सऐप या ईमेल पर शेयर करें।"),
          QStringLiteral("अप्रूव होने पर एक टैप में \"Convert to Invoice\" करें।")}},
        {QStringLiteral("इन्वेंट्री और स्टॉक ट्रैकिंग"),
         {QStringLiteral("आइटम जोड़ते समय \"Track Stock\" इनेबल करें।"),
          QStringLiteral("स्टॉक खत्म होने पर सूचना पाने के लिए \"Low Stock Alert\" सेट करें।"),
          QStringLiteral("बिल बनाने पर स्टॉक अपने आप कम हो जाता है।"),
          QStringLiteral("कुल स्टॉक वैल्यू और कम स्टॉक वाले आइटम्स रिपोर्ट्स में देखें।")}},
        {QStringLiteral("खाता और व्हाट्सऐप रिमाइंडर"),
         {QStringLiteral("ग्राहकों का उधार/जमा \"Khata\" टैब में मैनेज करें।"),
          QStringLiteral("व्हाट्सऐप पर पेमेंट रिमाइंडर इमेज और UPI QR कोड भेजें।"),
          QStringLiteral("ट्रांज़ैक्शन हिस्ट्री देखें और डेट फिल्टर का उपयोग करें।"),
          QStringLiteral("बकाया राशि ट्रैक करने के लिए बैलेंस (High to Low) से सॉर्ट करें।")}},
        {QStringLiteral("PDF टेम्पलेट्स और UPI QR"),
         {QStringLiteral("25+ प्रोफेशनल टेम्पलेट्स (मॉडर्न, 3D - गोल्ड, ओनिक्स, आदि) और थर्मल फॉर्मेट में से चुनें।"),
          QStringLiteral("हर इनवॉइस पर पेमेंट के लिए ऑटोमैटिक UPI QR कोड जेनरेट होता है।"),
          QStringLiteral("QR लॉजिक: अगर कुछ पेमेंट हुआ है तो QR \"Paid Amount\" का होगा, वरना \"Total Amount\" का।")}},
        {QStringLiteral("रिपोर्ट्स और एनालिटिक्स"),
         {QStringLiteral("बिज़नेस ग्रोथ ट्रैक करने के लिए ड्रॉअर से \"Reports\" एक्सेस करें।"),
          QStringLiteral("सेल्स चार्ट्स, टॉप कस्टमर्स और सबसे ज़्यादा बिकने वाले आइटम्स देखें।"),
          QStringLiteral("इन्वेंट्री वैल्यू और लो-स्टॉक अलर्ट एक ही जगह देखें।")}},
        {QStringLiteral("सिंक, बैकअप और ऑफलाइन"),
         {QStringLiteral("क्लाउड सिंक के लिए गूगल से साइन-इन करें।"),
          QStringLiteral("यह ऑफलाइन भी काम करता है! इंटरनेट आने पर डेटा अपने आप सिंक हो जाता है।"),
          QStringLiteral("नए डिवाइस पर डेटा तुरंत रिस्टोर करें।")}},
        {QStringLiteral("ऐप लॉक (सुरक्षा)"),
         {QStringLiteral("ड्रॉअर > App Lock से पिन या बायोमेट्रिक लॉक इनेबल करें।"),
          QStringLiteral("आपके बिज़नेस रिकॉर्ड्स को अनधिकृत एक्सेस से सुरक्षित रखता है।")}},
        {QStringLiteral("इनवॉइस देखें और मैनेज करें"),
         {QStringLiteral("डिटेल्स देखने या एडिट करने के लिए इनवॉइस पर टैप करें।"),
          QStringLiteral("डिलीट करने के लिए बाएं स्वाइप करें, या बल्क डिलीट के लिए लॉन्ग-प्रेस करें।"),
          QStringLiteral("Paid/Due बिल देखने के लिए \"History\" टैब का उपयोग करें।")}},
        {QStringLiteral("अन्य टूल्स"),
         {QStringLiteral("बॉटम बार और ड्रॉअर में फुल-स्क्रीन कैलकुलेटर उपलब्ध है।"),
          QStringLiteral("तेज़ आइटम एंट्री के लिए बारकोड स्कैनर का उपयोग करें।"),
          QStringLiteral("सेटिंग्स या यहाँ से कभी भी इंग्लिश और हिंदी भाषा बदलें।")}},
    };
    g.tipsHeading = QStringLiteral("टिप्स और ट्रिक्स");
    g.tips = QStringList{
        QStringLiteral("• तेज़ एंट्री के लिए Fast Bill में \"बारकोड स्कैनर\" का उपयोग करें।"),
        QStringLiteral("• कई बिल एक साथ डिलीट करने के लिए इनवॉइस कार्ड को लॉन्ग-प्रेस करें।"),
        QStringLiteral("• पसंदीदा ग्राहकों को ऊपर देखने के लिए उन्हें \"Favorite\" मार्क करें।"),
        QStringLiteral("• बिज़नेस परफॉरमेंस ट्रैक करने के लिए हर हफ्ते \"Reports\" चेक करें।"),
        QStringLiteral("• प्रोफेशनल टच के लिए प्रोफाइल में अपना डिजिटल सिग्नेचर सेट करें।"),
    }.join(QLatin1Char('\n'));
    g.helpHeading = QStringLiteral("सहायता चाहिए?");
    g.help = QStringLiteral("अगर आपके कोई सवाल या सुझाव हैं, तो ड्रॉअर के \"Contact Us\" विकल्प या ईमेल से संपर्क करें।");
    return g;
}

// Shared by sizeHint() and paintEvent(), so the width reserved for the icon and the width drawn
// stay equal.
constexpr int kIconSize = 24;

} // namespace

// ---- LanguageDropDown ----

LanguageDropDown::LanguageDropDown(QWidget *parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("languageDropDown"));
    setAccessibleName(QStringLiteral("Language"));
    setCursor(Qt::PointingHandCursor);
    // Neither a click nor Tab gives the box keyboard focus; paintEvent() draws no mark that would
    // show it.
    setFocusPolicy(Qt::NoFocus);
    // The popup list is drawn by its own view, not by paintEvent(), so it needs its own
    // dark-on-white colors; the white text suits only the bar.
    view()->setStyleSheet(QStringLiteral("color: #1F2937; background: white;"));
}

// Measures every entry, not just the current one, so the box keeps its width when the language
// changes. As minimumSizeHint() returns the same size, a layout does not squeeze the text under
// the icon.
QSize LanguageDropDown::sizeHint() const
{
    QFont f = font();
    // The pixel size must match the one in paintEvent(), or the measured width would not fit the
    // drawn text.
    f.setPixelSize(16);
    const QFontMetrics fm(f);
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    // Text, a gap of 4, then the icon: a widest entry of 50 pixels gives 50 + 4 + 24 = 78 by 48.
    return QSize(widest + 4 + kIconSize, 48);
}

// Replaces the base class's painting entirely, so any hover, pressed or disabled look would have
// to be drawn here. Opening the popup is still the base class's work.
void LanguageDropDown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(Qt::white);
    // The reverse of the sum in sizeHint(): at 78 by 48 the text gets the first 50 pixels, and the
    // icon starts at x 54 and y 12.
    const QRect textRect(0, 0, width() - kIconSize - 4, height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, currentText());
    const QPixmap icon = Icons::icon(QStringLiteral("language"), Qt::white, kIconSize).pixmap(kIconSize, kIconSize);
    p.drawPixmap(width() - kIconSize, (height() - kIconSize) / 2, icon);
}

// ---- HowToUseScreen ----

const HowToUseScreen::Guide &HowToUseScreen::english()
{
    static const Guide g = makeEnglish();
    return g;
}

// Kept like english(), but rebuild() asks for it only once Hindi is chosen, so opening the page
// does not build it.
const HowToUseScreen::Guide &HowToUseScreen::hindi()
{
    static const Guide g = makeHindi();
    return g;
}

// The base class gets an empty title because rebuild(), called last, sets the one for the
// language.
HowToUseScreen::HowToUseScreen(QWidget *parent) : PageScaffold(QString(), parent)
{
    setObjectName(QStringLiteral("howToUse"));
    appBar()->setBarHeight(80);

    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(8, 0, 0, 0); // the bar keeps 8 at its end
    m_language = new LanguageDropDown;
    // The Devanagari-first font stays in both languages, since the list shows the Hindi entry even
    // while the page is in English.
    m_language->setFont(guideFont(true));
    // The order is fixed: the handler below and setHindi() both take index 0 as English and 1 as
    // Hindi.
    m_language->addItem(QStringLiteral("English"));
    m_language->addItem(QStringLiteral("हिन्दी"));
    row->addWidget(m_language);
    appBar()->addActionWidget(holder);
    // Connected after the entries are added, because adding the first one to an empty combo box
    // makes it current and emits this signal.
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that no entry is current, which says nothing about the language.
        if (index >= 0)
            setHindi(index == 1);
    });

    setBodyMargins(20, 20, 20, 20);
    // No automatic gaps: rebuild() places each vertical gap itself, so the distances on the page
    // are exactly the ones written there.
    body()->setSpacing(0);
    body()->setAlignment(Qt::Alignment());
    rebuild();
}

void HowToUseScreen::setHindi(bool hindi)
{
    if (hindi == _isHindi)
        return;
    // The flag changes before the combo box does. Moving the box emits its signal and calls this
    // method again; that inner call finds the flag already equal and returns, so the page is built
    // once. In the other order it would be built twice.
    _isHindi = hindi;
    m_language->setCurrentIndex(hindi ? 1 : 0);
    rebuild();
}

// Reads the labels back in the order rebuild() recorded them, without the app bar's title. English
// gives 63 entries, 43 of them step lines; Hindi gives 62.
QStringList HowToUseScreen::texts() const
{
    QStringList out;
    for (const QLabel *l : m_texts)
        out << l->text();
    return out;
}

// Deleting the old page also deletes its labels and takes it out of the body's layout; on the
// first call the pointer is null and the delete does nothing. The fixed guides are only read, so
// switching back and forth loses nothing.
void HowToUseScreen::rebuild()
{
    const Guide &g = _isHindi ? hindi() : english();
    setFont(guideFont(_isHindi));
    appBar()->setTitle(g.title);

    // The language's texts on a fresh page, in place of the other language's.
    delete m_content;
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("guideContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    body()->addWidget(m_content);
    m_content->show();
    // The old pointers refer to labels deleted with the old page, so they must go before texts()
    // can run again.
    m_texts.clear();

    // Read after setFont() above, so the labels inherit the family order of the current language.
    const QFont base = font();
    // Records and places a label in one step, which keeps m_texts in the order seen on the page.
    auto add = [&](QLabel *label) {
        m_texts << label;
        column->addWidget(label);
        return label;
    };
    auto heading = [&](const QString &s) {
        add(text(s, base, 18, 700, kHeading));
        column->addSpacing(8);
    };

    add(text(g.welcome, base, 24, 700));
    column->addSpacing(16);
    add(text(g.introduction, base, 16));
    column->addSpacing(24);
    heading(g.featuresHeading);
    for (int i = 0; i < g.steps.size(); ++i) {
        const Step &step = g.steps.at(i);
        // The number goes in first and the title last, so a percent sign in a title is not taken
        // for a place marker. Index 0 gives "1. Business Profile & Setup".
        add(text(QStringLiteral("%1. %2").arg(i + 1).arg(step.title), base, 16, 700));
        column->addSpacing(4);
        for (const QString &line : step.lines) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            // The bullet has its own label with no stretch, so wrapped text lines up under the
            // first word and not under the bullet. It is left out of m_texts.
            row->addWidget(text(QStringLiteral("• "), base, 16), 0, Qt::AlignTop);
            QLabel *lineLabel = text(line, base, 15);
            // Recorded by hand because add() would put the label straight into the column instead
            // of beside its bullet.
            m_texts << lineLabel;
            row->addWidget(lineLabel, 1);
            // Attaching the row to the column gives both labels the page as their parent.
            column->addLayout(row);
        }
        // Follows the last step too, so the tips heading stands 14 + 24 = 38 pixels below it.
        column->addSpacing(14);
    }
    column->addSpacing(24);
    heading(g.tipsHeading);
    add(text(g.tips, base, 15));
    column->addSpacing(24);
    heading(g.helpHeading);
    add(text(g.help, base, 15));
}
