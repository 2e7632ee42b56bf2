#include "waits.h"

#include "recording_printer.h"
#include "test_env.h"
#include "wheel_events.h"
#include "platform/app_paths.h"
#include "utils/app_theme.h"
#include "widgets/bluetooth_printer_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/overlay.h"
#include "widgets/pdf_print_dialog.h"
#include "widgets/root_window.h"
#include "widgets/system_dialog.h"
#include "widgets/text_field.h"
#include "widgets/unit_combo.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The value a field shows, whatever its kind.
QString valueOf(QWidget *w)
{
    if (auto *unit = qobject_cast<UnitCombo *>(w))
        return unit->unit();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
        return spin->text();
    if (auto *slider = qobject_cast<QSlider *>(w))
        return QString::number(slider->value());
    return {};
}

// The control inside a kit field that takes the wheel.
QWidget *wheelTarget(QWidget *w)
{
    if (auto *unit = qobject_cast<UnitCombo *>(w))
        return unit->combo();
    return w;
}

bool inView(QScrollArea *area, QWidget *w)
{
    const QRect shown = area->viewport()->rect();
    const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return shown.contains(at);
}

// A dialog's task left running while the test drives the dialog.
template<typename T>
struct Pending {
    bool done = false;
    std::optional<T> value;
};
template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out)
{
    out->value = co_await task;
    out->done = true;
}
QCoro::Task<> runInto(QCoro::Task<void> task, std::shared_ptr<Pending<bool>> out)
{
    co_await task;
    out->done = true;
}
template<typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Pending<T>>();
    runInto(std::move(task), out);
    return out;
}
std::shared_ptr<Pending<bool>> start(QCoro::Task<void> task)
{
    auto out = std::make_shared<Pending<bool>>();
    runInto(std::move(task), out);
    return out;
}

QString shotPath(const QString &name)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("tamrivo-shots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

} // namespace

class TestFieldGuards : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    void initTestCase() { applyAppTheme(AppTheme::lightTheme()); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        Dialogs::clearAnswers();
        FilePicker::clearNextFiles();
    }

    void cleanup() { env.reset(); }

    void themeUsesTheBundledInter()
    {
        QVERIFY(!AppTheme::loadFonts().isEmpty());
        QCOMPARE(QFontInfo(AppTheme::lightTheme().font).family(), QStringLiteral("Inter"));
    }

    void wheelScrollsThePageNotTheField_data()
    {
        QTest::addColumn<QString>("kind");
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
        col->addSpacing(600);
        col->addWidget(control);
        col->addSpacing(600);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area, Waits::kLimitMs));
        area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&area, Waits::kLimitMs));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        area.ensureWidgetVisible(control, 0, 100);
        const int scrolledTo = area.verticalScrollBar()->value();
        const QString before = valueOf(control);

        wheelOver(wheelTarget(control));
        QCOMPARE(valueOf(control), before);
        QVERIFY(area.verticalScrollBar()->value() > scrolledTo); // the page moved instead
        QVERIFY(!wheelTarget(control)->hasFocus());

        // Once the user has picked the field, the wheel is theirs to use on it.
        area.ensureWidgetVisible(control, 0, 100);
        wheelTarget(control)->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(wheelTarget(control)->hasFocus() || wheelTarget(control)->isAncestorOf(QApplication::focusWidget()));
        wheelOver(wheelTarget(control));
        QVERIFY2(valueOf(control) != before, qPrintable(valueOf(control)));
    }

    void guardCoversFieldsMadeBeforeIt()
    {
        // Fields never give themselves the focus on a wheel turn.
        QComboBox combo;
        QSpinBox spin;
        QSlider slider;
        combo.ensurePolished();
        spin.ensurePolished();
        slider.ensurePolished();
        for (QWidget *w : std::initializer_list<QWidget *>{&combo, &spin, &slider})
            QVERIFY(w->focusPolicy() != Qt::WheelFocus);
        QVERIFY(WheelGuard::isInstalled());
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
        form.add(name);
        form.add(phone);

        // At the top, the only fault far below.
        area.verticalScrollBar()->setValue(0);
        QVERIFY(!inView(&area, phone));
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
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(AppPaths::documents()).canonicalPath());
        QCOMPARE(dialog->styleSheet(), SystemDialog::plainStyleSheet());
        // Nothing in it is drawn in the app's tall shapes, so every text fits its control.
        const auto buttons = dialog->findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        for (QPushButton *b : buttons) {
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
        QVERIFY(!task->value->has_value());
    }

    void printDialogIsQtsOwnLook()
    {
        PdfPrintDialog::setTestAnswer(nullptr);
        auto task = start(PdfPrintDialog::show(QByteArray("%PDF-1.4"), QStringLiteral("Invoice_A_001.pdf")));
        QPrintDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QPrintDialog *>(w); d && d->isVisible())
                    return d;
            return static_cast<QPrintDialog *>(nullptr);
        }()) != nullptr);
        QCOMPARE(dialog->styleSheet(), SystemDialog::plainStyleSheet());
        dialog->resize(640, 480);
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
        printer.devices = {{QStringLiteral("RPP02N"), QStringLiteral("66:22:8C:1A:2B:3C")},
                           {QStringLiteral("MTP-II"), QStringLiteral("00:11:22:33:44:55")}};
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
                QVERIFY(b && b->isVisible());
                QVERIFY2(b->height() >= b->sizeHint().height(), name);
                QVERIFY2(b->width() >= b->sizeHint().width(), name);
            }
            dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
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
        option.initFrom(edit);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
        option.buttonSymbols = edit->buttonSymbols();
        option.frame = true;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QImage image = edit->grab().toImage();
        for (auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect r = edit->style()->subControlRect(QStyle::CC_SpinBox, &option, control, edit);
            QVERIFY2(r.height() >= 12 && r.width() >= 12, qPrintable(QStringLiteral("%1x%2").arg(r.width()).arg(r.height())));
            int dark = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    dark += qGray(image.pixel(x, y)) < 160;
            QVERIFY2(dark > 4, "an arrow is drawn");
        }
        window.grab().save(shotPath(QStringLiteral("time_picker")));
        Overlay::topOf(&window)->finish();
        QTRY_VERIFY(task->done);
    }

    void datePickerMarksTheBillsDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::newRow("14th") << QDate(2026, 12, 14);
        QTest::newRow("month's first") << QDate(2026, 11, 1);
        QTest::newRow("leap day") << QDate(2028, 2, 29);
    }

    void datePickerMarksTheBillsDay()
    {
        QFETCH(QDate, day);
        RootWindow window(new QLabel(QStringLiteral("home")));
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Waits::kLimitMs));
        auto task = start(Dialogs::pickDate(&window, day));
        QCalendarWidget *calendar = nullptr;
        QTRY_VERIFY((calendar = window.findChild<QCalendarWidget *>(QStringLiteral("datePickerCalendar"))) != nullptr);
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), day);
        window.grab().save(shotPath(QStringLiteral("date_picker_%1").arg(day.toString(Qt::ISODate))));
        window.findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY(task->done);
        QCOMPARE(*task->value, std::optional<QDate>(day));
    }
};

QTEST_MAIN(TestFieldGuards)
#include "tst_field_guards.moc"
