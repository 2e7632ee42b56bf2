/*
 * Drives real widgets under Qt Test and checks what a user would meet: the value a field holds
 * after a simulated wheel turn, where the keyboard focus sits, and the pixels of grabbed images.
 * Tests that need a window build their own, wait until it is exposed, act on it and then compare.
 * Dialogs that run as coroutine tasks go through start(), which leaves the task running with its
 * outcome in a shared Pending while the test finds the dialog, acts on it and waits for done. The
 * fixture gives every test a fresh TestEnv, while the theme is applied once for the whole run.
 * Several tests also save a picture in the temp folder for looking at by eye.
 */
#include "waits.h"

#include "calendar_marks.h"
#include "recording_printer.h"
#include "test_env.h"
#include "wheel_events.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "utils/app_theme.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/menus.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/pdf_print_dialog.h"
#include "widgets/root_window.h"
#include "widgets/system_dialog.h"
#include "widgets/text_field.h"
#include "widgets/unit_combo.h"
#include "widgets/wheel_guard.h"
#include "test_main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTableView>
#include <QTimeEdit>
#include <QToolTip>
#include <QVBoxLayout>

namespace tst_field_guards {

namespace {

// The value a field shows, whatever its kind.
QString valueOf(QWidget *w)
{
    // All kinds are reduced to text so that one comparison before and after an event serves them
    // all: a spin box at 5 gives "5", a slider at 50 gives "50".
    if (auto *unit = qobject_cast<UnitCombo *>(w))
        return unit->unit();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    // QAbstractSpinBox is the base of QSpinBox, QDoubleSpinBox, QDateEdit and QTimeEdit, so this
    // one branch reads all four.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
        return spin->text();
    if (auto *slider = qobject_cast<QSlider *>(w))
        return QString::number(slider->value());
    // A new kind of field needs its own branch above: here it would give an empty string both
    // times, and a check that its value stayed the same would pass without testing anything.
    return {};
}

// The control inside a kit field that takes the wheel.
QWidget *wheelTarget(QWidget *w)
{
    if (auto *unit = qobject_cast<UnitCombo *>(w))
        return unit->combo();
    return w;
}

// True only when the whole of w lies inside the viewport. In a viewport 300 high, a field 50 high
// at y = 260 would end at 310 and count as out of view. The viewport must be an ancestor of w, as
// mapTo() requires.
bool inView(QScrollArea *area, QWidget *w)
{
    const QRect shown = area->viewport()->rect();
    // The position is taken relative to the viewport, so it changes with scrolling: a field
    // scrolled off the top gets a negative y.
    const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return shown.contains(at);
}

// A dialog's task left running while the test drives the dialog.
template<typename T>
struct Pending {
    // Set after value, so a test that has seen done turn true may read value.
    bool done = false;
    std::optional<T> value;
};
// Both arguments are taken by value, so the coroutine frame keeps the task and the shared result
// alive until it ends, even if the test function has already returned.
template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out)
{
    out->value = co_await task;
    out->done = true;
}
// A task without a result has nothing to store, so value stays empty here and done is the only
// sign of its end.
QCoro::Task<> runInto(QCoro::Task<void> task, std::shared_ptr<Pending<bool>> out)
{
    co_await task;
    out->done = true;
}
// Returns as soon as the task first suspends. The caller then drives the dialog, and the event
// loop spun by the QTRY_ macros is what lets the task go on to its end.
template<typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Pending<T>>();
    // The returned QCoro task is dropped on purpose: the coroutine has already started and carries
    // on without it, reporting through out.
    runInto(std::move(task), out);
    return out;
}
// A plain overload is preferred to the template for QCoro::Task<void>. The template could not
// serve it, since Pending<void> would need std::optional<void>, which does not compile.
std::shared_ptr<Pending<bool>> start(QCoro::Task<void> task)
{
    auto out = std::make_shared<Pending<bool>>();
    runInto(std::move(task), out);
    return out;
}

// Makes the folder on demand, which does nothing when it is already there. Names are fixed, so a
// later run writes to the same files: "menu" goes to menu.png.
QString shotPath(const QString &name)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("tamrivo-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Pixels of an image that pass a test.
template<typename Fn>
int countPixels(const QImage &image, Fn &&pass)
{
    // Each passing pixel adds 1, as a bool converts to 0 or 1. Image pixels are device pixels, so
    // a scaled display gives higher counts; the tests therefore compare with loose bounds rather
    // than exact numbers, apart from a count of zero.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += pass(QColor(image.pixel(x, y)));
    return n;
}

// Wants strong blue with little red or green: (37, 99, 235) passes, white fails on its red of 255,
// and a dark navy of (0, 0, 128) fails on its blue.
bool isBlue(const QColor &c) { return c.blue() > 180 && c.red() < 90 && c.green() < 140; }

} // namespace

// Qt Test runs every private slot as a test, except that it calls initTestCase, init and cleanup
// itself and uses a slot ending in _data to supply the rows for the slot of the same stem. A
// helper must therefore not be declared among the slots.
class TestFieldGuards : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    void initTestCase() { applyAppTheme(AppTheme::lightTheme()); }

    void init()
    {
        // cleanup() has already emptied env. Without that, the new TestEnv would be built while
        // the old one still lived, because the assignment destroys the old object only after the
        // new one exists.
        env = std::make_unique<TestEnv>();
        // The picker tests below wait for real dialogs to appear on screen, so both are cleared
        // before every test.
        Dialogs::clearAnswers();
        FilePicker::clearNextFiles();
    }

    void cleanup() { env.reset(); }

    void themeUsesTheBundledInter()
    {
        QVERIFY(!AppTheme::loadFonts().isEmpty());
        // QFontInfo tells which font was really matched. QFont::family() would go on answering
        // "Inter" even if the font were missing and another one drawn.
        QCOMPARE(QFontInfo(AppTheme::lightTheme().font).family(), QStringLiteral("Inter"));
    }

    void wheelScrollsThePageNotTheField_data()
    {
        QTest::addColumn<QString>("kind");
        // Each string must match a branch of the test below; one that matches none ends in its
        // last branch and tests a slider.
        for (const char *kind : {"combo", "editable combo", "unit combo", "spin", "double spin", "date", "time", "slider"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void wheelScrollsThePageNotTheField()
    {
        QFETCH(QString, kind);
        QWidget field;
        QWidget *control = nullptr;
        if (kind == QLatin1String("combo") || kind == QLatin1String("editable combo")) {
            auto *c = new QComboBox;
            // The first entry is the current one, so a downward turn or the Down key has somewhere
            // to go. On the last entry the value would stay put whether or not the wheel was
            // ignored.
            c->addItems({QStringLiteral("Cash"), QStringLiteral("UPI"), QStringLiteral("Card")});
            c->setEditable(kind == QLatin1String("editable combo"));
            control = c;
        } else if (kind == QLatin1String("unit combo")) {
            auto *u = new UnitCombo({QStringLiteral("Pcs"), QStringLiteral("cm"), QStringLiteral("Kg")});
            u->setUnit(QStringLiteral("Pcs"));
            control = u;
        } else if (kind == QLatin1String("spin")) {
            auto *s = new QSpinBox;
            s->setValue(5);
            control = s;
        } else if (kind == QLatin1String("double spin")) {
            auto *s = new QDoubleSpinBox;
            s->setValue(5.5);
            control = s;
        } else if (kind == QLatin1String("date")) {
            control = new QDateEdit(QDate(2026, 12, 14));
        } else if (kind == QLatin1String("time")) {
            control = new QTimeEdit(QTime(10, 30));
        } else {
            auto *s = new QSlider(Qt::Horizontal);
            s->setRange(0, 100);
            // Mid-range, so a turn in either direction would show as a changed value.
            s->setValue(50);
            control = s;
        }

        // A page taller than its window, the field in its middle, already scrolled into view.
        QScrollArea area;
        area.resize(400, 300);
        auto *page = new QWidget;
        auto *col = new QVBoxLayout(page);
        auto *other = new QLineEdit; // where the user typed last
        col->addWidget(other);
        // 600 above and 600 below the control, against a window 300 high, leave room to scroll
        // both ways from the control, so a page that stays still cannot be blamed on the end of
        // its range.
        col->addSpacing(600);
        col->addWidget(control);
        col->addSpacing(600);
        area.setWidget(page);
        // The page follows the viewport's width, but its height never goes below the layout's
        // minimum, which the two spacings keep well above the viewport's.
        area.setWidgetResizable(true);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area, Waits::kLimitMs));
        area.activateWindow();
        // A widget has the focus only while its window is active, so the focus checks below depend
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&area, Waits::kLimitMs));
        // The focus starts in another field, so that the check after the first wheel turn can tell
        // whether the turn pulled it into the control.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        // The margin of 100 keeps the control clear of the viewport's top and bottom edges.
        area.ensureWidgetVisible(control, 0, 100);
        const int scrolledTo = area.verticalScrollBar()->value();
        const QString before = valueOf(control);

        // The default turn goes down the page, hence the larger scroll value expected below.
        wheelOver(wheelTarget(control));
        QCOMPARE(valueOf(control), before);
        QVERIFY(area.verticalScrollBar()->value() > scrolledTo); // the page moved instead
        QVERIFY(!wheelTarget(control)->hasFocus());

        // Picked with a click, the field still leaves the wheel to the page: values change by
        // clicking, typing or the arrow keys only.
        area.ensureWidgetVisible(control, 0, 100);
        // Read again, because the first turn and the call above may have left the page at another
        // position.
        const int focusedAt = area.verticalScrollBar()->value();
        wheelTarget(control)->setFocus(Qt::MouseFocusReason);
        // The focus may rest on a child, such as the editor of an editable drop-down, so a focused
        // descendant counts as well.
        QTRY_VERIFY(wheelTarget(control)->hasFocus() || wheelTarget(control)->isAncestorOf(QApplication::focusWidget()));
        wheelOver(wheelTarget(control));
        QCOMPARE(valueOf(control), before);
        QVERIFY(area.verticalScrollBar()->value() > focusedAt);
        // A positive delta of 120 is one notch upwards. It must undo the default turn exactly, so
        // the bar has to come back to focusedAt; this holds as long as neither turn runs into an
        // end of the range.
        wheelOver(wheelTarget(control), 120);
        QCOMPARE(valueOf(control), before);
        QCOMPARE(area.verticalScrollBar()->value(), focusedAt);

        // The arrow keys still change it.
        QWidget *keys = QApplication::focusWidget();
        // The key goes to the widget that really holds the focus. Right moves the slider from 50
        // to 51, and Down moves a plain drop-down from Cash to UPI and a spin box from 5 to 4.
        QTest::keyClick(keys, qobject_cast<QSlider *>(control) ? Qt::Key_Right : Qt::Key_Down);
        // This also shows that valueOf() notices a change for this kind, which gives the
        // equal-value checks above their meaning.
        QVERIFY2(valueOf(control) != before, qPrintable(valueOf(control)));
    }

    // Enter moves to the next text field of the same form: drop-downs, read-only and hidden
    // fields and buttons are passed over, the last field keeps the focus, and a sheet over the
    // page never hands the focus to the page beneath.
    void enterGoesToTheNextField()
    {
        RootWindow window(new QWidget);
        window.resize(800, 600);
        QWidget *page = window.navigator()->top();
        auto *col = new QVBoxLayout(page);
        auto *name = new TextField(QStringLiteral("Name"));
        auto *kind = new QComboBox;
        kind->addItems({QStringLiteral("Customer"), QStringLiteral("Supplier")});
        auto *date = new TextField(QStringLiteral("Date"));
        // Read-only, so Enter must pass over it although it is visible and is a TextField like its
        // neighbours.
        date->setReadOnly(true);
        auto *hidden = new TextField(QStringLiteral("Custom Unit"));
        auto *phone = new TextField(QStringLiteral("Phone"));
        // Puts a button between this field and the next one, for Enter to pass over.
        phone->setSuffixButton(QStringLiteral("contacts"), QStringLiteral("Contacts"));
        auto *city = new TextField(QStringLiteral("City"));
        auto *save = new QPushButton(QStringLiteral("Save"));
        for (QWidget *w : std::initializer_list<QWidget *>{name, kind, date, hidden, phone, city, save})
            col->addWidget(w);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
        hidden->hide();
        int submitted = 0;
        // Only the first field is counted. Enter is pressed in it once, so the total of 1 below
        // shows that moving on still sends submitted, and that Enter in later fields does not send
        // it again for this one.
        connect(name, &TextField::submitted, this, [&submitted] { ++submitted; });
        name->lineEdit()->setFocus();
        QTRY_VERIFY(name->lineEdit()->hasFocus());
        // From name, Enter passes kind, date and hidden and lands in phone; from phone it passes
        // the suffix button and lands in city; from city only the Save button is left, so it stays
        // there.
        for (TextField *next : {phone, city, city}) {
            // Sent to whatever has the focus, so each pass goes on from where the last one ended.
            // The comparison below does not wait, so the focus has to move while the key press is
            // being handled.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), next->lineEdit());
        }
        QCOMPARE(submitted, 1);

        // A sheet's last field keeps the focus; the page's fields are not its next ones.
        auto *sheet = new QFrame;
        auto *sheetCol = new QVBoxLayout(sheet);
        auto *first = new TextField(QStringLiteral("Item Name"));
        auto *last = new TextField(QStringLiteral("Barcode"));
        sheetCol->addWidget(first);
        sheetCol->addWidget(last);
        // Started without waiting, since the sheet stays open until finish() is called at the end
        // of this test.
        auto task = start(Overlay::run(new Overlay(&window, sheet)));
        first->lineEdit()->setFocus();
        QTRY_VERIFY(first->lineEdit()->hasFocus());
        QTest::keyClick(first->lineEdit(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), last->lineEdit());
        QTest::keyClick(last->lineEdit(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), last->lineEdit());
        Overlay::topOf(&window)->finish();
        QTRY_VERIFY(task->done);
    }

    // Check boxes and radio buttons show their box unticked and a filled box with its mark
    // ticked; tooltips are light text on a dark tip.
    void indicatorsAndTooltipsAreVisible()
    {
        QWidget host;
        // A style sheet without a selector also reaches the child widgets, so both buttons are
        // grabbed on white and the dark pixels counted below come from what they draw themselves.
        host.setStyleSheet(QStringLiteral("background: white;"));
        auto *col = new QVBoxLayout(&host);
        auto *check = new QCheckBox;
        auto *radio = new QRadioButton;
        col->addWidget(check);
        col->addWidget(radio);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host, Waits::kLimitMs));
        for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{check, radio}) {
            b->setChecked(false);
            const QImage off = b->grab().toImage();
            // White has a grey value of 255, so an unticked box drawn white on white would count 0
            // here. A border of (200, 200, 200) would not count either, as it is not below 180.
            QVERIFY2(countPixels(off, [](const QColor &c) { return qGray(c.rgb()) < 180; }) > 20, b->metaObject()->className());
            b->setChecked(true);
            const QImage on = b->grab().toImage();
            // The unticked box is measured by its dark outline, the ticked one by its fill: a blue
            // outline of a few pixels is not enough to pass 30.
            QVERIFY2(countPixels(on, isBlue) > 30, b->metaObject()->className());
            // Ticked, the mark shows light inside the blue.
            QVERIFY2(countPixels(on, [](const QColor &c) { return qGray(c.rgb()) > 200; }) > 0, b->metaObject()->className());
        }
        host.grab().save(shotPath(QStringLiteral("indicators")));

        // A tip takes the look of the widget it explains: a plain page here.
        QWidget page;
        page.resize(200, 100);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, Waits::kLimitMs));
        QToolTip::showText(page.mapToGlobal(QPoint(10, 10)), QStringLiteral("Zoom In"), &page);
        QWidget *tip = nullptr;
        // QTipLabel is private to Qt, so it is found by class name among the top-level widgets.
        // The macro repeats the search until the tip is up, and the assignment inside it leaves
        // the found widget in tip.
        QTRY_VERIFY((tip = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible())
                    return w;
            // The cast gives both returns the type QWidget *, which the lambda needs to deduce one
            // return type.
            return static_cast<QWidget *>(nullptr);
        }()) != nullptr);
        const QImage image = tip->grab().toImage();
        image.save(shotPath(QStringLiteral("tooltip")));
        const int dark = countPixels(image, [](const QColor &c) { return qGray(c.rgb()) < 80; });
        const int light = countPixels(image, [](const QColor &c) { return qGray(c.rgb()) > 200; });
        // Dark must fill more than half of the tip: one of 60 by 20 pixels has 1200 and needs over
        // 600 of them.
        QVERIFY2(dark > image.width() * image.height() / 2, "a dark tip");
        QVERIFY2(light > 10, "light text on it");
        QToolTip::hideText();
    }

    // An open drop-down lists whole rows: every item while they fit, else a scrolling list of
    // as many as it may show, never a blank row or scroll arrows.
    void dropDownsOpenWithWholeRows_data()
    {
        QTest::addColumn<int>("items");
        // Three rows fit below the limit of 10 set in the test; fifteen exceed it and force a
        // scrolling list.
        QTest::newRow("three") << 3;
        QTest::newRow("fifteen") << 15;
    }

    void dropDownsOpenWithWholeRows()
    {
        QFETCH(int, items);
        QWidget page;
        page.resize(400, 600);
        auto *combo = new QComboBox(&page);
        // The same 10 is used to work out shown below, so the two must change together.
        combo->setMaxVisibleItems(10);
        for (int i = 1; i <= items; ++i)
            combo->addItem(QStringLiteral("Unit %1").arg(i));
        combo->setGeometry(20, 20, 300, 50);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, Waits::kLimitMs));
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        QTRY_VERIFY(view->isVisible());
        // The first row stands for all of them, as the entries are of one kind and differ only in
        // their number.
        const int rowHeight = view->sizeHintForRow(0);
        const int shown = std::min(items, 10);
        // With rows 30 high, three items need a viewport of at least 90 and below 120, and fifteen
        // items at least 300 and below 330. The lower bound rules out a cut row, the upper one a
        // blank row.
        QVERIFY2(view->viewport()->height() >= shown * rowHeight,
                 qPrintable(QStringLiteral("%1 < %2").arg(view->viewport()->height()).arg(shown * rowHeight)));
        QVERIFY(view->viewport()->height() < (shown + 1) * rowHeight);
        for (QWidget *w : view->window()->findChildren<QWidget *>()) {
            // The scroll arrows are a private Qt class, so they are matched by name. They may
            // exist in the popup as long as they stay hidden.
            if (w->inherits("QComboBoxPrivateScroller"))
                QVERIFY(!w->isVisible());
        }
        view->window()->grab().save(shotPath(QStringLiteral("drop_down_%1").arg(items)));
        combo->hidePopup();
    }

    // "Delete" entries of the app's menus read in red, the others in the menu's dark text.
    void destructiveMenuEntriesAreRed()
    {
        QWidget page;
        page.resize(300, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, Waits::kLimitMs));
        // Declared after page so that it is destroyed first: a parent deletes the children it
        // still has, which must not happen to an object on the stack.
        KitMenu menu(&page);
        QAction *edit = menu.addEntry(QString(), QColor(), QStringLiteral("Edit Entry"));
        QAction *del = menu.addDestructive(QString(), QStringLiteral("Delete Entry"));
        menu.popup(page.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu.isVisible());
        const QImage image = menu.grab().toImage();
        image.save(shotPath(QStringLiteral("menu")));
        // Looks only at the rectangle of one entry. A red such as (220, 38, 38) counts, while dark
        // text fails on its red and a white background on its green and blue.
        auto reds = [&image](const QRect &row) {
            return countPixels(image.copy(row), [](const QColor &c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; });
        };
        QVERIFY(reds(menu.actionGeometry(del)) > 10);
        // Exactly zero, so a single red pixel in the ordinary entry is a failure.
        QCOMPARE(reds(menu.actionGeometry(edit)), 0);
        menu.close();
    }

    // A click on a button leaves no focus (and so no focus frame) in it; Tab still reaches it.
    void clickedButtonsTakeNoFocus()
    {
        QWidget page;
        auto *col = new QVBoxLayout(&page);
        auto *field = new QLineEdit;
        auto *button = new QPushButton(QStringLiteral("Save"));
        col->addWidget(field);
        col->addWidget(button);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, Waits::kLimitMs));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page, Waits::kLimitMs));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // The field had the focus before the click, so a button that accepts focus by mouse would
        // take it here.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->hasFocus());
        // Tells a button that refuses only the click from one that refuses focus altogether: the
        // latter would pass the check above but could not be reached by Tab.
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
    }

    // Emoji in texts (the promotion's phone, a flag) draw in colour, not as empty boxes.
    void emojiDrawInColour()
    {
        // One is a single code point, the other a pair of regional indicators that has to be
        // joined into one flag.
        for (const QString &text : {QStringLiteral("📱"), QStringLiteral("🇮🇳")}) {
            QLabel label(text);
            label.setStyleSheet(QStringLiteral("background: white; font-size: 32px;"));
            label.adjustSize();
            const QImage image = label.grab().toImage();
            // Black text fails on its value of 0, and white or grey on its saturation of 0, so a
            // missing glyph drawn as a plain outline gives no coloured pixels.
            const int coloured = countPixels(image, [](const QColor &c) { return c.hsvSaturation() > 100 && c.value() > 60; });
            QVERIFY2(coloured > 20, qPrintable(text));
        }
    }

    void guardCoversFieldsMadeBeforeIt()
    {
        // Fields never give themselves the focus on a wheel turn.
        QComboBox combo;
        QSpinBox spin;
        QSlider slider;
        // These widgets are never shown, so the polishing that a first show would bring is forced
        // here, before the focus policies are read.
        combo.ensurePolished();
        spin.ensurePolished();
        slider.ensurePolished();
        for (QWidget *w : std::initializer_list<QWidget *>{&combo, &spin, &slider})
            QVERIFY(w->focusPolicy() != Qt::WheelFocus);
        QVERIFY(WheelGuard::isInstalled());
        // A scroll bar shares its base class with QSlider but must keep the wheel, or pages could
        // not scroll by it. Its parent combo deletes it.
        QVERIFY(!WheelGuard::guards(new QScrollBar(&combo)));
    }

    void failedCheckBringsTheFieldIntoView()
    {
        QScrollArea area;
        area.resize(420, 300);
        auto *page = new QWidget;
        auto *col = new QVBoxLayout(page);
        auto *name = new TextField(QStringLiteral("Business Name"));
        name->setValidator(Validators::required(QStringLiteral("Please enter business name")));
        auto *phone = new TextField(QStringLiteral("Mobile Number"));
        phone->setValidator(Validators::required(QStringLiteral("Please enter mobile number")));
        col->addWidget(name);
        // Far more than the window's height of 300, so the two fields can never be in view
        // together and each check needs a real scroll.
        col->addSpacing(1500);
        col->addWidget(phone);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area, Waits::kLimitMs));
        area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&area, Waits::kLimitMs));
        name->setText(QStringLiteral("Shah Traders"));
        FormValidator form;
        // name is added before phone, matching their order on the page; the second half of the
        // test expects the fault in name to win.
        form.add(name);
        form.add(phone);

        // At the top, the only fault far below.
        area.verticalScrollBar()->setValue(0);
        QVERIFY(!inView(&area, phone));
        // validate() has to scroll and move the focus before it returns, as the checks that follow
        // do not wait.
        QVERIFY(!form.validate());
        QVERIFY(inView(&area, phone));
        QVERIFY(phone->lineEdit()->hasFocus());

        // Scrolled to the bottom, the first of two faults at the top.
        name->setText(QString());
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QVERIFY(!inView(&area, name));
        QVERIFY(!form.validate());
        QVERIFY(inView(&area, name));
        QVERIFY(name->lineEdit()->hasFocus());
    }

    void fileDialogsAreQtsOwnLookInTheDocumentsFolder()
    {
        RootWindow window(new QLabel(QStringLiteral("home")));
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
        auto task = start(FilePicker::pickImage(&window, QStringLiteral("Select logo")));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QFileDialog *>()) != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        // Canonical paths have symbolic links resolved, so the same folder reached by two routes
        // still compares equal.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(AppPaths::documents()).canonicalPath());
        QCOMPARE(dialog->styleSheet(), SystemDialog::plainStyleSheet());
        // Nothing in it is drawn in the app's tall shapes, so every text fits its control.
        const auto buttons = dialog->findChildren<QPushButton *>();
        // Without this, a dialog with no buttons found would pass the loop below untested.
        QVERIFY(!buttons.isEmpty());
        for (QPushButton *b : buttons) {
            // Hidden buttons are skipped, since the layout gives them no place and their size says
            // nothing about the look.
            if (!b->isVisible())
                continue;
            QVERIFY2(b->height() < 40, qPrintable(b->text()));
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
        }
        for (QComboBox *c : dialog->findChildren<QComboBox *>()) {
            if (c->isVisible())
                QVERIFY(c->height() < 40);
        }
        dialog->grab().save(shotPath(QStringLiteral("file_dialog")));
        dialog->reject();
        QTRY_VERIFY(task->done);
        // Two optionals are nested here: the outer one is filled because the task has ended, and
        // the inner one is empty because the dialog was rejected.
        QVERIFY(!task->value->has_value());
    }

    void printDialogIsQtsOwnLook()
    {
        PdfPrintDialog::setTestAnswer(nullptr);
        auto task = start(PdfPrintDialog::show(QByteArray("%PDF-1.4"), QStringLiteral("Invoice_A_001.pdf")));
        QPrintDialog *dialog = nullptr;
        // The dialog is opened without a window to search in, so it is looked for among the
        // visible top-level widgets until it turns up.
        QTRY_VERIFY((dialog = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QPrintDialog *>(w); d && d->isVisible())
                    return d;
            return static_cast<QPrintDialog *>(nullptr);
        }()) != nullptr);
        QCOMPARE(dialog->styleSheet(), SystemDialog::plainStyleSheet());
        dialog->resize(640, 480);
        // Layout changes are posted as events; delivering them now makes the sizes measured below
        // the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->isVisible())
                QVERIFY2(b->height() < 40, qPrintable(b->text()));
        }
        dialog->grab().save(shotPath(QStringLiteral("print_dialog")));
        dialog->reject();
        QTRY_VERIFY(task->done);
    }

    void bluetoothDialogButtonsAreWhole()
    {
        RecordingPrinter printer;
        // The list must be in place before the dialog opens, which is then expected to show both
        // devices.
        printer.devices = {{QStringLiteral("RPP02N"), QStringLiteral("66:22:8C:1A:2B:3C")},
                           {QStringLiteral("MTP-II"), QStringLiteral("00:11:22:33:44:55")}};
        // Each size gets its own window and dialog, so nothing laid out for 800 by 600 carries
        // over to 1280 by 800.
        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            RootWindow window(new QLabel(QStringLiteral("home")));
            window.resize(size);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
            auto task = start(BluetoothPrinterDialog::open(&window, [] { return QByteArray("receipt"); }));
            BluetoothPrinterDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = window.findChild<BluetoothPrinterDialog *>()) != nullptr);
            QTRY_COMPARE(dialog->devices().size(), 2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            window.grab().save(shotPath(QStringLiteral("bluetooth_%1x%2").arg(size.width()).arg(size.height())));
            for (const char *name : {"disconnectButton", "connectButton", "printButton", "closeButton"}) {
                auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(name));
                // The pointer is tested first, so a renamed button fails the test instead of
                // crashing it.
                QVERIFY(b && b->isVisible());
                // A button smaller than its size hint may cut off its text or frame, so both
                // directions are checked.
                QVERIFY2(b->height() >= b->sizeHint().height(), name);
                QVERIFY2(b->width() >= b->sizeHint().width(), name);
            }
            dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
            // The window is destroyed at the end of this pass, so the task that was given a
            // pointer to it has to end first.
            QTRY_VERIFY(task->done);
        }
    }

    void timePickerDrawsItsArrows()
    {
        RootWindow window(new QLabel(QStringLiteral("home")));
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
        auto task = start(Dialogs::pickTime(&window, QTime(10, 30)));
        QTimeEdit *edit = nullptr;
        QTRY_VERIFY((edit = window.findChild<QTimeEdit *>(QStringLiteral("timePickerEdit"))) != nullptr);
        QTRY_VERIFY(edit->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Both arrows have room and ink inside the field.
        QStyleOptionSpinBox option;
        // The spin box's own initStyleOption() is protected, so the option is filled by hand with
        // the sub-controls, symbols, frame and step flags that the style needs to place the
        // arrows.
        option.initFrom(edit);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
        option.buttonSymbols = edit->buttonSymbols();
        option.frame = true;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QImage image = edit->grab().toImage();
        for (auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            // Asks the widget's own style where it puts this arrow, so the test follows a change
            // of theme without fixed coordinates.
            const QRect r = edit->style()->subControlRect(QStyle::CC_SpinBox, &option, control, edit);
            QVERIFY2(r.height() >= 12 && r.width() >= 12, qPrintable(QStringLiteral("%1x%2").arg(r.width()).arg(r.height())));
            int dark = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    dark += qGray(image.pixel(x, y)) < 160;
            // Enough room alone does not prove an arrow; more than 4 dark pixels inside the
            // rectangle show that something is drawn there.
            QVERIFY2(dark > 4, "an arrow is drawn");
        }
        window.grab().save(shotPath(QStringLiteral("time_picker")));
        // Closes the picker without confirming a time, so only the end of the task is checked.
        Overlay::topOf(&window)->finish();
        QTRY_VERIFY(task->done);
    }

    // The day picker highlights the very day it holds, whatever the time zone and the time of
    // day (the suite runs these under Asia/Kolkata, UTC and America/Los_Angeles).
    void datePickerHighlightsTheDayItHolds_data()
    {
        QTest::addColumn<QTime>("clock");
        QTest::addColumn<QDate>("day"); // invalid: the picker starts at today
        // Half an hour to either side of midnight is where a conversion between zones shows up as
        // a wrong day: 00:30 on 15 December in Kolkata is 19:00 on the 14th in UTC, and 23:30 in
        // Los Angeles is 07:30 on the 16th.
        for (const QTime at : {QTime(0, 30), QTime(23, 30)}) {
            const QString when = at.toString(QStringLiteral("HH:mm"));
            QTest::newRow(qPrintable(QStringLiteral("today at ") + when)) << at << QDate();
            QTest::newRow(qPrintable(QStringLiteral("05 Dec at ") + when)) << at << QDate(2026, 12, 5);
        }
        QTest::newRow("14th") << QTime(12, 0) << QDate(2026, 12, 14);
        QTest::newRow("month's first") << QTime(12, 0) << QDate(2026, 11, 1);
        QTest::newRow("leap day") << QTime(12, 0) << QDate(2028, 2, 29);
    }

    void datePickerHighlightsTheDayItHolds()
    {
        QFETCH(QTime, clock);
        QFETCH(QDate, day);
        // Fixed before the picker opens, so that an invalid day has a known today to fall back on:
        // 15 December 2026.
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), clock));
        const QDate expected = day.isValid() ? day : QDate(2026, 12, 15);
        RootWindow window(new QLabel(QStringLiteral("home")));
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
        auto task = start(Dialogs::pickDate(&window, day));
        QCalendarWidget *calendar = nullptr;
        QTRY_VERIFY((calendar = window.findChild<QCalendarWidget *>(QStringLiteral("datePickerCalendar"))) != nullptr);
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), expected);
        // The line above checks the date the widget holds, this one the day it paints. The whole
        // list is compared, so a second highlighted day would fail too.
        QCOMPARE(paintedCalendarMarks(calendar).highlighted, QList<int>{expected.day()});
        // The month's name stands alone in the header, without a stray mark after it.
        auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        QCOMPARE(month->text(), QLocale().standaloneMonthName(expected.month()));
        window.grab().save(shotPath(QStringLiteral("date_picker_%1").arg(expected.toString(Qt::ISODate))));
        window.findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY(task->done);
        // The first dereference opens the optional of Pending; what remains is the picker's own
        // result, which must be the starting day as nothing else was clicked.
        QCOMPARE(*task->value, std::optional<QDate>(expected));
    }

    // A range shows its start highlighted and every day up to its end tinted.
    void dateRangeHighlightsItsDays()
    {
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(23, 30)));
        RootWindow window(new QLabel(QStringLiteral("home")));
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
        // The range ends on the fixed today, so its last day must be tinted like the others and
        // not stand out.
        auto task = start(Dialogs::pickDateRange(&window, DateRange{QDate(2026, 12, 8), QDate(2026, 12, 15)}));
        QCalendarWidget *calendar = nullptr;
        QTRY_VERIFY((calendar = window.findChild<QCalendarWidget *>(QStringLiteral("rangeCalendar"))) != nullptr);
        QTRY_VERIFY(calendar->isVisible());
        const CalendarMarks marks = paintedCalendarMarks(calendar);
        QCOMPARE(marks.highlighted, QList<int>{8});
        // The start day 8 is missing here because it is highlighted instead; the end day 15 is
        // included.
        QCOMPARE(marks.tinted, (QList<int>{9, 10, 11, 12, 13, 14, 15}));
        window.grab().save(shotPath(QStringLiteral("date_range_picker")));
        window.findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY(task->done);
        // Confirmed without touching a day, so the range must come back exactly as it was passed
        // in.
        QCOMPARE(task->value->value(), (DateRange{QDate(2026, 12, 8), QDate(2026, 12, 15)}));
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so the moc include below has to stay
// for its meta-object code to be built.
TAMRIVO_TEST_MAIN(TestFieldGuards)
} // namespace tst_field_guards
#include "tst_field_guards.moc"
