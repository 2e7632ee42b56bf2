/*
 * Runs Qt Test checks on the shared widgets: fonts and icons, form fields, paged lists, message
 * bars, overlays, pictures and the PDF preview. The tests build real widgets, feed them clicks,
 * keys or values, and read back geometry, visibility, signals or pixels. Tests that depend on
 * layout, timers or loading wait for the expected state with a polling macro, while a plain
 * compare right after a call demands that the effect be immediate. Functions ending in _data
 * supply the rows for the function of the same base name. All tests share one test environment,
 * whose root directory holds the picture files, and init clears prepared dialog answers and cached
 * pictures between them.
 */
#include "waits.h"

#include "screen_markers.h"
#include "test_env.h"
#include "cloud/cloud_config.h"
#include "platform/app_error.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/widget_kit.h"
#include "platform/pauses.h"
#include "test_main.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QPdfView>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tst_widget_kit {

class TestWidgetKit : public QObject {
    Q_OBJECT

    static QString writePng(const QString &path)
    {
        // The picture is a solid, opaque 8 by 8 square, enough for a loader to decode. The path is
        // handed back so that a caller can write the file and use its path in one expression.
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        img.save(path, "PNG");
        return path;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so a picture
    // cached by one row cannot satisfy the next.
    void init()
    {
        Dialogs::clearAnswers();
        NetworkImageRequest::clearCache();
    }

    void bundledIconFontsDrawTheirGlyphs()
    {
        // Both icon fonts come from the resources, so a glyph never depends on the machine.
        QVERIFY(QFontMetrics(Icons::font(24)).inFontUcs4(0xe5c4)); // arrow_back
        QVERIFY(QFontMetrics(Icons::brandFont(24)).inFontUcs4(0xf232)); // WhatsApp
        const QImage whatsApp = Icons::icon(Icons::kWhatsApp, Qt::black, 24).pixmap(24, 24).toImage();
        // Having a code point does not prove that it draws anything, so the icon is also rendered.
        // Out of 24 x 24 = 576 pixels at normal scale, more than 50 must carry some ink, counting
        // the faint edge pixels too.
        int inked = 0;
        for (int y = 0; y < whatsApp.height(); ++y)
            for (int x = 0; x < whatsApp.width(); ++x)
                inked += qAlpha(whatsApp.pixel(x, y)) > 0;
        QVERIFY(inked > 50);
    }

    // Icons are drawn once and kept: the same glyph asked in two colours or two sizes is each
    // drawn as asked, not handed out as the first one drawn.
    void keptIconsKeepTheirColourAndSize()
    {
        // Returns the colour of the last fully opaque pixel and the number of such pixels.
        // Half-transparent edge pixels are left out because their stored colour is rounded and
        // would not compare equal to the colour asked for.
        const auto inkOf = [](const QIcon &icon, int size) {
            const QImage img = icon.pixmap(size, size).toImage();
            QColor ink;
            int inked = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) == 255) {
                        ink = img.pixelColor(x, y);
                        ++inked;
                    }
            return std::pair(ink, inked);
        };
        const QString name = QStringLiteral("delete");
        const auto red = inkOf(Icons::icon(name, QColor(0xEF, 0x44, 0x44), 22), 22);
        const auto grey = inkOf(Icons::icon(name, QColor(0x6B, 0x72, 0x80), 22), 22);
        // Asks for the first icon again after the grey one was drawn. Comparing the whole pair
        // checks both the colour and the amount of ink, so a mixed-up kept icon shows in either.
        const auto again = inkOf(Icons::icon(name, QColor(0xEF, 0x44, 0x44), 22), 22);
        const auto big = Icons::icon(name, QColor(0xEF, 0x44, 0x44), 44).availableSizes();
        QCOMPARE(red.first, QColor(0xEF, 0x44, 0x44));
        QCOMPARE(grey.first, QColor(0x6B, 0x72, 0x80));
        QCOMPARE(again, red);
        QVERIFY(red.second > 20);
        // Guards the first() below, which must not be called on an empty list.
        QVERIFY(!big.isEmpty());
        QCOMPARE(big.first().width(), 88); // drawn at twice its size for sharp screens
    }

    // A field's prefix, suffix, icon and message, set after it is shown, take their places in
    // it: the icon and prefix before the text, the suffix after it and before its button, the
    // message under the box; a cleared message leaves the field as it was.
    void fieldPartsSetLateTakeTheirPlaces()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *field = new TextField(QStringLiteral("Due Amount"), &page);
        column->addWidget(field);
        // The button is in place before the other parts, so the suffix added later has to be put
        // in front of a widget that already exists, not simply at the end.
        QToolButton *button = field->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Pick Contact"));
        page.resize(480, 240);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Taken before any message exists and compared again at the end, to show that a cleared
        // message gives back the height it took.
        const int heightBefore = field->sizeHint().height();
        QCOMPARE(field->errorText(), QString());

        field->setSuffix(QStringLiteral("Change: 5.00"));
        field->setPrefix(QStringLiteral("Rs"));
        field->setLeadingIcon(QStringLiteral("payments"));
        field->setErrorText(QStringLiteral("Enter a valid amount"));
        QCOMPARE(field->errorText(), QStringLiteral("Enter a valid amount"));
        QLabel *prefix = nullptr, *suffix = nullptr, *icon = nullptr, *message = nullptr;
        // The parts have no accessors here, so they are told apart by their text. The icon is the
        // label with a pixmap, and that test comes last so that the text matches win.
        for (QLabel *l : field->findChildren<QLabel *>()) {
            if (l->text() == QLatin1String("Rs"))
                prefix = l;
            else if (l->text() == QLatin1String("Change: 5.00"))
                suffix = l;
            else if (l->text() == QLatin1String("Enter a valid amount"))
                message = l;
            else if (!l->pixmap().isNull())
                icon = l;
        }
        // Stops the test before a part that was not found is dereferenced below.
        QVERIFY(prefix && suffix && icon && message);
        const QList<QWidget *> parts{icon, prefix, suffix, button, message};
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(parts.cbegin(), parts.cend(), [](QWidget *w) { return w->isVisible(); }),
                                 Waits::kLimitMs);
        // Delivers the pending layout requests of all widgets now, so that the rectangles read
        // next are the final ones and not those from before the parts were added.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Puts each part into the field's own coordinates. Positions relative to different parents
        // could not be compared.
        const auto box = [field](QWidget *w) { return QRect(w->mapTo(field, QPoint(0, 0)), w->size()); };
        const QRect editor = box(field->lineEdit());
        // QRect::right() is the last pixel inside the rectangle, so parts that touch pass these
        // strict comparisons and parts that share even one pixel column fail.
        QVERIFY(box(icon).right() < box(prefix).left());
        QVERIFY(box(prefix).right() < editor.left());
        QVERIFY(editor.right() < box(suffix).left());
        QVERIFY(box(suffix).right() < box(button).left());
        // The line edit's parent is the drawn box, which is shorter than the whole field because
        // the message sits below it.
        const QRect fieldBox = box(field->lineEdit()->parentWidget());
        QVERIFY(box(message).top() > fieldBox.bottom());
        QVERIFY(box(message).top() - fieldBox.bottom() <= 12); // right under it, however tall the field
        QVERIFY(box(message).left() < editor.left());

        field->setErrorText(QString());
        QVERIFY(!message->isVisible());
        QCOMPARE(field->errorText(), QString());
        QCOMPARE(field->sizeHint().height(), heightBefore);
    }

    void formValidatesOnlyOnDemand()
    {
        QWidget page;
        auto *name = new TextField(QStringLiteral("Business Name"), &page);
        name->setValidator(Validators::required(QStringLiteral("Please enter business name")));
        auto *phone = new TextField(QStringLiteral("Mobile Number"), &page);
        phone->setValidator(Validators::required(QStringLiteral("Please enter mobile number")));
        auto *rate = new TextField(QStringLiteral("Discount %"), &page);
        rate->setValidator(Validators::numberInRange(0, 100, QStringLiteral("Enter 0-100")));
        FormValidator form;
        form.add(name);
        form.add(phone);
        form.add(rate);
        page.show();

        // Typing one letter and clearing it leaves a required field empty, the state that would
        // raise a message if validation ran on every edit.
        QTest::keyClicks(name->lineEdit(), QStringLiteral("x"));
        name->lineEdit()->clear();
        QCOMPARE(name->errorText(), QString()); // typing never validates

        phone->setText(QStringLiteral("   ")); // spaces pass the required check
        rate->setText(QStringLiteral("120"));
        // One call must mark all failing fields: the first and the third both get their message,
        // so checking does not stop at the first failure.
        QVERIFY(!form.validate());
        QCOMPARE(name->errorText(), QStringLiteral("Please enter business name"));
        QCOMPARE(phone->errorText(), QString());
        QCOMPARE(rate->errorText(), QStringLiteral("Enter 0-100"));
        // A failed check puts the focus in the first bad field. A window that is not active has no
        // focused widget, so the test accepts that case instead of failing on platforms that do
        // not activate windows.
        QVERIFY(name->lineEdit()->hasFocus() || !page.isActiveWindow());

        // The phone field keeps its three spaces, so only the two failing fields need new values.
        // 12.5 also shows that the range check takes decimals.
        name->setText(QStringLiteral("Shop"));
        rate->setText(QStringLiteral("12.5"));
        QVERIFY(form.validate());
        QCOMPARE(name->errorText(), QString());
    }

    void inputFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The letter, the dash and the space are dropped and the digits keep their order: 98a7-6 5
        // becomes 98765.
        QTest::newRow("digits") << "digits" << 10 << "98a7-6 5" << "98765";
        QTest::newRow("digits capped") << "digits" << 10 << "123456789012" << "1234567890";
        // Dropped characters do not use up the length. Without the dash and the space 11
        // characters remain, and the limit of 10 cuts only the final 9.
        QTest::newRow("pan chars") << "pan" << 10 << "ab-CD 1234eF9" << "abCD1234eF";
    }

    void inputFilters()
    {
        QFETCH(QString, filter);
        QFETCH(int, maxLength);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        TextField field;
        // Only the name "digits" selects the digit filter; any other name in a row gets the
        // letters and digits filter.
        if (filter == QLatin1String("digits"))
            field.setInputFilter(InputFilters::digitsOnly());
        else
            field.setInputFilter(InputFilters::allowedChars(QStringLiteral("[A-Za-z0-9]")));
        // A row with 0 would leave the field without a length limit.
        if (maxLength)
            field.setMaxLength(maxLength);
        QTest::keyClicks(field.lineEdit(), typed);
        QCOMPARE(field.text(), expected);
        // Text put in by the program bypasses the typing rules.
        field.setText(QStringLiteral("+91 98765 43210"));
        // This text has 15 characters, among them a plus sign and spaces, so either the filter or
        // the limit of 10 would have changed it.
        QCOMPARE(field.text(), QStringLiteral("+91 98765 43210"));
    }

    void unitComboCustomUnit()
    {
        UnitCombo combo({QStringLiteral("Pcs"), QStringLiteral("Kg"), QStringLiteral("Other")});
        combo.show();
        QSignalSpy changed(&combo, &UnitCombo::unitChanged);
        QVERIFY(!combo.customField()->isVisible());
        combo.combo()->setCurrentText(QStringLiteral("Other"));
        QVERIFY(combo.customField()->isVisible());
        QTest::keyClicks(combo.customField(), QStringLiteral("Dozen"));
        // While the custom entry is chosen, unit() still reports the entry itself and the typed
        // name is read separately through customUnit().
        QCOMPARE(combo.unit(), QStringLiteral("Other"));
        QCOMPARE(combo.customUnit(), QStringLiteral("Dozen"));
        QCOMPARE(changed.last().first().toString(), QStringLiteral("Other"));

        // Choosing a listed unit must both hide the custom field and empty it, or the old name
        // would come back with the next custom choice.
        combo.setUnit(QStringLiteral("Kg"));
        QCOMPARE(combo.customUnit(), QString());
        QVERIFY(!combo.customField()->isVisible());
        // A stored unit the list lacks is kept, not lost.
        combo.setUnit(QStringLiteral("Box"));
        QCOMPARE(combo.unit(), QStringLiteral("Box"));
        // The unknown unit is inserted before the custom entry, which has to stay last in the
        // list.
        QCOMPARE(combo.combo()->itemText(combo.combo()->count() - 1), QStringLiteral("Other"));
    }

    void pagingRule_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("more");
        QTest::newRow("top of a long list") << 0 << 2000 << false;
        QTest::newRow("201 from the end") << 1799 << 2000 << false;
        // The rule counts the distance left to the end, with 200 included: 2000 - 1800 = 200 asks
        // for more, while 2000 - 1799 = 201 does not.
        QTest::newRow("200 from the end") << 1800 << 2000 << true;
        QTest::newRow("at the end") << 2000 << 2000 << true;
        // A list too short to scroll counts as being at its end (0 - 0 = 0). Without this it could
        // never ask for its second page, as there is nothing to scroll.
        QTest::newRow("nothing to scroll") << 0 << 0 << true;
    }

    void pagingRule()
    {
        QFETCH(int, position);
        QFETCH(int, maximum);
        QFETCH(bool, more);
        QCOMPARE(PagedList::shouldLoadMore(position, maximum), more);
    }

    void pagedListAsksForNextPageNearTheEnd()
    {
        PagedList list;
        list.resize(400, 400);
        auto *empty = new QLabel(QStringLiteral("No invoices found"));
        list.setEmptyState(empty);
        list.show();
        QVERIFY(empty->isVisible());

        QSignalSpy more(&list, &PagedList::loadMoreRequested);
        // Rows are added under the loading flag. Until they are laid out the scroll range may
        // still be 0, which by the paging rule would ask for another page.
        list.setLoading(true);
        for (int i = 0; i < 20; ++i) {
            auto *row = new QLabel(QString::number(i));
            row->setFixedHeight(100);
            list.addItem(row);
        }
        list.setLoading(false);
        QVERIFY(!empty->isVisible());
        // Twenty rows of 100 pixels make about 2000 pixels in a 400 pixel high list, so the range
        // should settle near 1600. The test waits for it because layout happens later, in the
        // event loop.
        QTRY_VERIFY(list.verticalScrollBar()->maximum() > 1000);
        // Gives a wrong request time to arrive. Checking at once could pass merely because nothing
        // had run yet.
        QTest::qWait(20);
        QCOMPARE(more.count(), 0); // at the top of a long list

        QScrollBar *bar = list.verticalScrollBar();
        // One pixel outside the 200 pixel zone, so still no request; the next move, to 150 from
        // the end, is inside it and must give exactly one.
        bar->setValue(bar->maximum() - 201);
        QTest::qWait(20);
        QCOMPARE(more.count(), 0);
        bar->setValue(bar->maximum() - 150);
        QTRY_COMPARE(more.count(), 1);

        // No request while a page loads or when the last page was short.
        list.setLoading(true);
        bar->setValue(bar->maximum());
        QTest::qWait(20);
        QCOMPARE(more.count(), 1);
        // Cleared before loading ends, because the bar already stands at the end: with more pages
        // still expected, ending the load here would meet the paging rule.
        list.setHasMore(false);
        list.setLoading(false);
        QTest::qWait(20);
        QCOMPARE(more.count(), 1);

        list.clearItems();
        QVERIFY(empty->isVisible());
    }

    void gridKeepsCellAspect()
    {
        GridBox grid(3, 1.3, 16);
        for (int i = 0; i < 4; ++i)
            grid.addItem(new QLabel);
        // Three cells of 130 and two gaps of 16 make a width of 422. Each cell is then 130 / 1.3 =
        // 100 high, and four items need two rows: 100 + 16 + 100 = 216.
        grid.resize(3 * 130 + 2 * 16, grid.heightForWidth(3 * 130 + 2 * 16));
        grid.show();
        QCOMPARE(grid.items()[0]->size(), QSize(130, 100));
        // The fourth item wraps to the start of the second row, one cell and one gap down: 100 +
        // 16 = 116.
        QCOMPARE(grid.items()[3]->pos(), QPoint(0, 116));
        QCOMPARE(grid.heightForWidth(3 * 130 + 2 * 16), 216);
    }

    void snackBarsQueueOneAtATime()
    {
        RootWindow window(new QLabel);
        window.show();
        SnackBar::show(&window, QStringLiteral("Back online"), SnackBar::Kind::Success);
        QCOMPARE(SnackBar::visibleDurationMs(&window), 4000);
        // Removes the four-second message so that the next one shows at once instead of queueing
        // behind it.
        SnackBar::dismiss(&window);

        // The short 80 ms lets the queued error take its turn quickly, by the timer alone and
        // without a dismiss.
        SnackBar::show(&window, QStringLiteral("first"), SnackBar::Kind::Neutral, 80);
        SnackBar::showError(&window, QStringLiteral("Error saving profile"), QStringLiteral("disk full"));
        QCOMPARE(SnackBar::visibleMessage(&window), QStringLiteral("first"));
        QCOMPARE(SnackBar::queuedCount(&window), 1);
        // lastMessage() and lastKind() tell what was requested last, even while it still waits in
        // the queue and "first" is on screen. The title and the detail are joined with a colon.
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Error saving profile: disk full"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QTRY_COMPARE(SnackBar::visibleMessage(&window), QStringLiteral("Error saving profile: disk full"));
        QCOMPARE(SnackBar::queuedCount(&window), 0);
        SnackBar::dismiss(&window);
        QCOMPARE(SnackBar::visibleMessage(&window), QString());
    }

    // An action runs once when pressed, hides its message and lets the next one show; a
    // message without an action shows no button.
    void snackBarActionRunsAndMovesOn()
    {
        RootWindow window(new QLabel);
        window.resize(800, 600);
        window.show();
        int runs = 0;
        SnackBar::show(&window, QStringLiteral("Saved to Downloads"), SnackBar::Kind::Success,
                       SnackBar::Action{QStringLiteral("Open"), [&] { ++runs; }});
        SnackBar::show(&window, QStringLiteral("Plain"));
        // The button is looked up once by its object name and used again after the message
        // changes, so it must outlive its message and only be hidden.
        auto *button = window.findChild<QPushButton *>(QStringLiteral("snackBarAction"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Open"));
        QCOMPARE(SnackBar::visibleAction(&window), QStringLiteral("Open"));
        // An empty path means that no screenshot is wanted, and the picture is then skipped.
        if (const QString shot = ScreenMarkers::shotPath("snack_bar_action_800.png"); !shot.isEmpty())
            window.grab().save(shot);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);
        // Compared without waiting: the click itself hides the first message and brings up the
        // queued one.
        QCOMPARE(SnackBar::visibleMessage(&window), QStringLiteral("Plain"));
        QVERIFY(!button->isVisible());
        QCOMPARE(SnackBar::visibleAction(&window), QString());
        // With no action on screen this returns false, and the count below shows that the earlier
        // action is not run a second time.
        QVERIFY(!SnackBar::triggerAction(&window));
        QCOMPARE(runs, 1);
    }

    void chipsAndSearch()
    {
        ChipGroup chips;
        chips.addChip(QStringLiteral("All Invoices"), QStringLiteral("all"));
        auto *today = chips.addChip(QStringLiteral("Today"), QStringLiteral("today"));
        // The first chip added is selected without a click. The spy is created after this, so it
        // counts only the change made by the click.
        QCOMPARE(chips.selected().toString(), QStringLiteral("all"));
        QSignalSpy spy(&chips, &ChipGroup::selectionChanged);
        today->click();
        QCOMPARE(chips.selected().toString(), QStringLiteral("today"));
        // Moving the selection gives one signal, not one for the chip left and another for the
        // chip chosen.
        QCOMPARE(spy.count(), 1);

        SearchField search(QStringLiteral("Search by Name, Mobile No., Invoice #"));
        search.show();
        QSignalSpy texts(&search, &QLineEdit::textChanged);
        QVERIFY(!search.clearAction()->isVisible());
        QTest::keyClicks(&search, QStringLiteral("Ravi"));
        QVERIFY(search.clearAction()->isVisible());
        search.clearAction()->trigger();
        QCOMPARE(search.text(), QString());
        // Clearing through the action also emits textChanged with the empty text, so a list
        // filtered by this signal goes back to showing everything.
        QCOMPARE(texts.last().first().toString(), QString());
        QVERIFY(!search.clearAction()->isVisible());
    }

    void scaffoldBackArrowAndSelectionBar()
    {
        RootWindow window(new PageScaffold(QStringLiteral("Home")));
        window.show();
        auto *home = qobject_cast<PageScaffold *>(window.navigator()->top());
        // The first page has nothing to go back to, so it shows no arrow; the page pushed below
        // gets one without asking for it.
        QVERIFY(!home->appBar()->leadingButton()->isVisible());
        auto *detail = new PageScaffold(QStringLiteral("Edit Profile"));
        window.navigator()->push(detail);
        QTRY_VERIFY(detail->appBar()->leadingButton()->isVisible());
        detail->appBar()->leadingButton()->click();
        QCOMPARE(window.navigator()->top(), home);

        QSignalSpy cleared(home, &PageScaffold::selectionCleared);
        // A selection swaps the app bar for the selection bar, whose leading button clears the
        // selection instead of going back.
        home->setSelectionCount(2);
        QVERIFY(home->selectionBar()->isVisible());
        QVERIFY(!home->appBar()->isVisible());
        QCOMPARE(home->selectionBar()->title(), QStringLiteral("2 Selected"));
        QCOMPARE(home->selectionBar()->leadingButton()->toolTip(), QStringLiteral("Clear Selection"));
        home->selectionBar()->leadingButton()->click();
        // The clear button reports once and restores the app bar by itself; the test never sets
        // the count back to 0.
        QCOMPARE(cleared.count(), 1);
        QVERIFY(home->appBar()->isVisible());
    }

    // A card's shadow is painted by a plate just under it that goes where the card goes: around
    // it as laid out, hidden and shown with it, to its new parent, and away with it; clicks
    // pass through it.
    void cardShadowFollowsItsCard()
    {
        QWidget page;
        // A plain white page makes the shadow the only dark thing below the card when the pixels
        // are compared.
        page.setStyleSheet(QStringLiteral("background: white;"));
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(40, 40, 40, 40);
        auto *card = new SectionCard(QStringLiteral("Card"));
        card->setFixedHeight(120);
        column->addWidget(card);
        column->addStretch();
        page.resize(400, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *plate = page.findChild<QWidget *>(QStringLiteral("cardShadow"));
        QVERIFY(plate);
        QVERIFY(plate->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The plate reaches 8 pixels past each side, 6 above and 10 below. A card at (40, 40) of
        // 320 x 120 gives a plate at (32, 34) of 336 x 136.
        QTRY_COMPARE(plate->geometry(), card->geometry().adjusted(-8, -6, 8, 10));
        QVERIFY(plate->isVisible());
        // Siblings are painted in the order of the children list, so the plate has to come before
        // the card or it would cover it.
        QVERIFY(page.children().indexOf(plate) < page.children().indexOf(card)); // drawn first

        // Darker just under the card's bottom edge than further down.
        const QImage shot = page.grab().toImage();
        const int x = card->geometry().center().x();
        // Three pixels below the card is still on the plate, which ends 10 below; 30 pixels below
        // is bare page.
        QVERIFY(shot.pixelColor(x, card->geometry().bottom() + 3).lightness()
                < shot.pixelColor(x, card->geometry().bottom() + 30).lightness());

        card->hide();
        QVERIFY(!plate->isVisible());
        card->show();
        QTRY_VERIFY(plate->isVisible());
        card->setFixedHeight(200);
        QTRY_COMPARE(plate->geometry(), card->geometry().adjusted(-8, -6, 8, 10));

        QWidget other;
        auto *otherColumn = new QVBoxLayout(&other);
        // Adding the card to this layout reparents it to the other widget, and the plate must
        // follow within the same call.
        otherColumn->addWidget(card);
        QCOMPARE(plate->parentWidget(), &other);
        // A QPointer turns null when its object is destroyed. Checking it straight after the
        // delete requires the plate to go with the card, not at some later event.
        QPointer<QWidget> gone(plate);
        delete card;
        QVERIFY(!gone);
    }

    void successPopupClosesItselfAfterDelay()
    {
        Pauses::setScale(1.0); // the real pause, which this test measures
        RootWindow window(new QLabel);
        window.resize(900, 700);
        window.show();
        QElapsedTimer clock;
        clock.start();
        // Six repeats give 162 characters, long enough to test that the message stays within the
        // maximum width.
        const QString longText = QStringLiteral("Profile Saved Successfully ").repeated(6);
        // Set up before the wait below, which holds this function until the popup closes. The
        // checks run from the event loop 100 ms in, while the popup is open.
        QTimer::singleShot(100, &window, [&window, longText] {
            Overlay *popup = Overlay::topOf(&window);
            QVERIFY(popup);
            QVERIFY(popup->content()->width() <= SuccessPopup::kMaxWidth);
            auto *msg = popup->findChild<QLabel *>(QStringLiteral("successMessage"));
            QCOMPARE(msg->text(), longText);
            QCOMPARE(popup->findChild<QLabel *>(QStringLiteral("successDetail"))->text(),
                     QStringLiteral("Operation completed successfully"));
            // The corner point lies on the barrier, away from the popup's content in the middle of
            // the window.
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5)); // barrier taps do nothing
            QVERIFY(!popup->isFinished());
        });
        QCoro::waitFor(showSuccessPopup(&window, longText));
        // The clock starts before the popup opens, so the elapsed time covers the whole pause. The
        // 50 ms allow for a timer that fires slightly early.
        QVERIFY(clock.elapsed() >= SuccessPopup::kAutoCloseMs - 50);
        QVERIFY(!Overlay::topOf(&window));
    }

    void loadingVeilCoversUntilGone()
    {
        RootWindow window(new QLabel);
        window.show();
        {
            // The inner block ends the veil's life: its destructor alone must remove the overlay,
            // at once, as the check after the block does not wait.
            LoadingVeil veil(&window, QStringLiteral("Saving..."));
            QVERIFY(veil.isShown());
            QVERIFY(Overlay::topOf(&window));
        }
        QVERIFY(!Overlay::topOf(&window));
    }

    void imageSourceRules_data()
    {
        QTest::addColumn<QString>("local"); // "<absent>" for none
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("expected");
        // The enum values are stored as int, so the data column needs no type of its own
        // registered with Qt.
        const int file = int(LazyImage::Shown::LocalFile), net = int(LazyImage::Shown::Network),
                  none = int(LazyImage::Shown::Placeholder);
        QTest::newRow("file wins") << "FILE" << "http://x/a.jpg" << file;
        QTest::newRow("absent path, url") << "<absent>" << "http://x/a.jpg" << net;
        // An empty path is not the same as no path. Empty means the picture was removed, which
        // also rules out the URL; absent, or a file that no longer exists, lets the URL be used.
        QTest::newRow("removed picture") << "" << "http://x/a.jpg" << none;
        QTest::newRow("deleted file, url") << "MISSING" << "http://x/a.jpg" << net;
        QTest::newRow("nothing") << "<absent>" << "" << none;
        QTest::newRow("deleted file, no url") << "MISSING" << "" << none;
    }

    void imageSourceRules()
    {
        QFETCH(QString, local);
        QFETCH(QString, url);
        QFETCH(int, expected);
        // Starts without a value, which is what the "<absent>" row keeps. The empty string reaches
        // the last branch and becomes a path that is present but empty.
        std::optional<QString> path;
        if (local == QLatin1String("FILE"))
            path = writePng(QDir(env.root()).filePath(QStringLiteral("p.png")));
        else if (local == QLatin1String("MISSING"))
            path = QDir(env.root()).filePath(QStringLiteral("gone.jpg"));
        else if (local != QLatin1String("<absent>"))
            path = local;
        QCOMPARE(int(LazyImage::choose(path, url)), expected);
    }

    void lazyImageFromFutureAndNetwork()
    {
        const QString png = writePng(QDir(env.root()).filePath(QStringLiteral("logo.png")));
        // Network pictures come from the configured storage host (the loader refuses others).
        QFile file(png);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QHttpServer server;
        server.route(QStringLiteral("/logo.png"), [bytes] { return QHttpServerResponse("image/png", bytes); });
        // With no port given the system picks a free one, so parallel runs do not collide; 0 means
        // that listening failed.
        const quint16 port = server.listen(QHostAddress::LocalHost);
        QVERIFY(port != 0);
        const QString host = QStringLiteral("http://127.0.0.1:%1").arg(port);
        CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(host)));
        NetworkImageRequest::clearCache();
        const QString goodUrl = host + QStringLiteral("/logo.png");
        // The server has no route for this name, so the request is answered with an error instead
        // of a picture.
        const QString badUrl = host + QStringLiteral("/none.png");

        auto *placeholder = new QLabel(QStringLiteral("no logo"));
        LazyImage image(placeholder);
        image.resize(100, 100);
        image.show();
        QCOMPARE(image.shown(), LazyImage::Shown::Placeholder);

        // Removed picture: the URL is not used.
        image.setNetworkUrl(goodUrl);
        image.setLocalPath(QString());
        QCOMPARE(image.shown(), LazyImage::Shown::Placeholder);
        QVERIFY(placeholder->isVisible());

        // A path that resolves later to a deleted file falls to the network picture.
        auto later = [](QString p) -> QCoro::Task<std::optional<QString>> {
            // The path is a by-value parameter and the lambda captures nothing, so the coroutine
            // frame owns all that it needs after this suspension.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            co_return p;
        };
        image.setLocalPathFuture(later(QDir(env.root()).filePath(QStringLiteral("deleted.jpg"))));
        QTRY_COMPARE(image.shown(), LazyImage::Shown::Network);
        QVERIFY(!placeholder->isVisible());

        image.setLocalPathFuture(later(png));
        // The network picture is already showing, and a local file that resolves later still takes
        // its place.
        QTRY_COMPARE(image.shown(), LazyImage::Shown::LocalFile);

        // A failing future counts as an absent path; a broken URL ends on the placeholder.
        auto failing = []() -> QCoro::Task<std::optional<QString>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // Thrown after the suspension, so the error reaches the image through the task and not
            // from the call that starts it.
            if (true)
                throw AppError(QStringLiteral("lookup failed"));
            co_return std::nullopt;
        };
        // The local file is on display at this point, so ending on the placeholder shows that both
        // the old picture and the broken URL were given up.
        image.setNetworkUrl(badUrl);
        image.setLocalPathFuture(failing());
        QTRY_COMPARE(image.shown(), LazyImage::Shown::Placeholder);
    }

    void avatarInitialAndNetworkFailure()
    {
        QCOMPARE(AppAvatar::initialOf(QString()), QStringLiteral("?"));
        QCOMPARE(AppAvatar::initialOf(QStringLiteral("ravi")), QStringLiteral("R"));

        const QString png = writePng(QDir(env.root()).filePath(QStringLiteral("face.png")));
        // File URLs stand in for network pictures here, so the avatar is tested without a server.
        const QString goodUrl = QUrl::fromLocalFile(png).toString();
        const QString badUrl = QUrl::fromLocalFile(QDir(env.root()).filePath(QStringLiteral("x.png"))).toString();

        AppAvatar avatar(QStringLiteral("Meena"), 20, 16);
        avatar.show();
        QVERIFY(avatar.showsInitialOrChild());
        avatar.setPhotoUrl(badUrl);
        // picture() names the chosen source as soon as it is set, before loading has succeeded or
        // failed.
        QCOMPARE(avatar.picture(), AppAvatar::Picture::Network);
        QVERIFY(!avatar.showsInitialOrChild()); // a plain circle while loading
        QTRY_VERIFY(avatar.networkImageFailed());
        QVERIFY(avatar.showsInitialOrChild());
        avatar.setPhotoUrl(badUrl); // same URL: not tried again
        // Checked without waiting: a new attempt would have reset the failure, and the initial
        // would give way to the plain circle again.
        QVERIFY(avatar.networkImageFailed());
        avatar.setPhotoUrl(goodUrl);
        // A different URL drops the old failure immediately, before the new picture has loaded.
        QVERIFY(!avatar.networkImageFailed());
        QCOMPARE(avatar.picture(), AppAvatar::Picture::Network);

        avatar.setLocalPhotoPath(QString()); // removed: no network picture
        QCOMPARE(avatar.picture(), AppAvatar::Picture::None);
        avatar.setLocalPhotoPath(png);
        QCOMPARE(avatar.picture(), AppAvatar::Picture::LocalFile);

        auto *child = new QLabel(QStringLiteral("icon"));
        AppAvatar withChild(QString(), 20, 16);
        withChild.setChild(child);
        withChild.show();
        QVERIFY(child->isVisible());
    }

    void pdfPreviewLoadsBytesAndZooms()
    {
        QByteArray bytes;
        {
            // The order of these locals matters. They are destroyed in reverse, painter first,
            // then writer, then buffer, so the PDF is complete in the byte array when the block
            // ends.
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buf);
            QPainter p(&writer);
            p.drawText(100, 100, QStringLiteral("page one"));
            writer.newPage();
            p.drawText(100, 100, QStringLiteral("page two"));
        }
        PdfPreview preview;
        preview.resize(600, 800);
        preview.show();
        QVERIFY(preview.setPdfBytes(bytes));
        QCOMPARE(preview.pageCount(), 2);
        // Values past the limit are cut to the maximum, not refused.
        preview.setZoom(10);
        QCOMPARE(preview.zoom(), PdfPreview::kMaxZoom);
        preview.setZoom(1.0);
        preview.zoomIn();
        // One step from 1.0 gives 1.25, which a double holds exactly, so a direct compare works.
        QCOMPARE(preview.zoom(), 1.25);
        // Bad bytes are reported by the return value and also hide the view, so the pages loaded
        // before do not stay on screen as if they were the new document.
        QVERIFY(!preview.setPdfBytes("not a pdf"));
        QVERIFY(!preview.view()->isVisible());
    }

private:
    // Lives as long as the test object, so files written by one test are still there for later
    // ones. The names used for missing files (gone.jpg, deleted.jpg, x.png) must therefore not be
    // written by any test.
    TestEnv env;
};

TAMRIVO_TEST_MAIN(TestWidgetKit)
} // namespace tst_widget_kit
#include "tst_widget_kit.moc"
