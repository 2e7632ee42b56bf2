/*
 * Follows a picked contact from its source to the name and phone that a customer form can use.
 * VCardContactPicker::parse turns file text into cards, ContactHelper::detailsOf reduces one card
 * to trimmed details, and pickContactDetails joins both steps behind the installed ContactPicker.
 * The tests take the stages apart first, then run the whole path with a scripted file chooser, an
 * address book fixture and a failing fake. The picker is shared state, so a test installs its own
 * before asking for a contact.
 */
#include "await_task.h"
#include "platform/contact_picker.h"
#include "test_env.h"
#include "utils/contact_helper.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Stands outside the namespace because the macro specialises a Qt template at global scope. The
// addColumn and QFETCH calls for this type rely on it.
Q_DECLARE_METATYPE(std::optional<ContactDetails>)
using PickedContacts = QList<PickedContact>;
Q_DECLARE_METATYPE(PickedContacts)

namespace tst_contact_helper {

class TstContactHelper : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row too. The file chooser test installs a picker whose callback refers
    // to that test's locals, so it must not stay installed once they are gone.
    void cleanup() { ContactPicker::setInstance(nullptr); }

    void detailsOfAPickedContact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<std::optional<ContactDetails>>("expected");
        auto details = [](std::optional<QString> n, std::optional<QString> p) {
            return std::optional<ContactDetails>(ContactDetails{n, p});
        };
        // The first number is taken and the second ignored. Its digits are 919876543210, twelve in
        // all; without the leading 91 the ten digits 9876543210 remain. The name loses its outer
        // blanks.
        QTest::newRow("country code") << QStringLiteral(" Ravi ") << QStringList{QStringLiteral("+91 98765-43210"), QStringLiteral("0201234567")}
                                      << details(QStringLiteral("Ravi"), QStringLiteral("9876543210"));
        QTest::newRow("country code, no plus") << QStringLiteral("A") << QStringList{QStringLiteral("919876543210")}
                                               << details(QStringLiteral("A"), QStringLiteral("9876543210"));
        // The digits are 09876543210, eleven with a leading zero, and dropping that zero leaves
        // ten.
        QTest::newRow("trunk zero") << QStringLiteral("B") << QStringList{QStringLiteral("098765 43210")}
                                    << details(QStringLiteral("B"), QStringLiteral("9876543210"));
        QTest::newRow("eleven digits without zero stay") << QStringLiteral("C") << QStringList{QStringLiteral("19876543210")}
                                                         << details(QStringLiteral("C"), QStringLiteral("19876543210"));
        // Already ten digits, so the leading 91 belongs to the number; cutting it would leave only
        // eight.
        QTest::newRow("ten digits beginning 91 stay") << QStringLiteral("G") << QStringList{QStringLiteral("91234 56789")}
                                                      << details(QStringLiteral("G"), QStringLiteral("9123456789"));
        // Eleven digits are one short of a country code with a ten digit number, so 91 is not cut
        // here.
        QTest::newRow("eleven digits beginning 91 stay") << QStringLiteral("H") << QStringList{QStringLiteral("91234567890")}
                                                         << details(QStringLiteral("H"), QStringLiteral("91234567890"));
        // The prefix goes only once: 00919123456789 loses 0091 and becomes 9123456789, whose own
        // leading 91 must survive.
        QTest::newRow("0091 and a number beginning 91") << QStringLiteral("I") << QStringList{QStringLiteral("0091 91234 56789")}
                                                        << details(QStringLiteral("I"), QStringLiteral("9123456789"));
        QTest::newRow("short 91 number stays") << QStringLiteral("D") << QStringList{QStringLiteral("9198765")}
                                               << details(QStringLiteral("D"), QStringLiteral("9198765"));
        QTest::newRow("eleven digits with trunk zero") << QStringLiteral("E") << QStringList{QStringLiteral("(080) 2345-6789")}
                                                 << details(QStringLiteral("E"), QStringLiteral("8023456789"));
        // A name of blanks counts as absent, not as an empty string, and the phone is still
        // delivered.
        QTest::newRow("no name") << QStringLiteral("   ") << QStringList{QStringLiteral("98765 43210")}
                                 << details(std::nullopt, QStringLiteral("9876543210"));
        // Without a digit the phone is absent, while the name alone is enough for a result.
        QTest::newRow("number without digits") << QStringLiteral("F") << QStringList{QStringLiteral("ext.")}
                                               << details(QStringLiteral("F"), std::nullopt);
        // With both parts absent there is no result at all, rather than details holding two absent
        // parts.
        QTest::newRow("neither") << QStringLiteral(" ") << QStringList{} << std::optional<ContactDetails>();
    }

    void detailsOfAPickedContact()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, phones);
        QFETCH(std::optional<ContactDetails>, expected);
        QCOMPARE(ContactHelper::detailsOf(PickedContact{name, phones}), expected);
    }

    void vCardsAreRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<PickedContact>>("cards");
        // FN takes precedence over N. The TYPE parameter and the item1 group prefix do not hide a
        // number, and numbers keep their written form and order, since cleaning them is the work
        // of detailsOf.
        QTest::newRow("3.0 with two numbers")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kumar;Ravi;;;\r\nFN:Ravi Kumar\r\n"
                          "TEL;TYPE=CELL:+91 98765 43210\r\nitem1.TEL:020-1234\r\nEND:VCARD\r\n")
            << QList<PickedContact>{{QStringLiteral("Ravi Kumar"), {QStringLiteral("+91 98765 43210"), QStringLiteral("020-1234")}}};
        // Unfolding removes the line break and one blank after it. The blank before the break is
        // part of the value, so the words stay apart, and the escaped comma loses its backslash.
        QTest::newRow("folded name, escapes")
            << QByteArray("BEGIN:VCARD\nFN:Sharma\\, Sons \n and Co\nTEL:1\nEND:VCARD\n")
            << QList<PickedContact>{{QStringLiteral("Sharma, Sons and Co"), {QStringLiteral("1")}}};
        // N lists family, given, middle name and prefix; the display name puts the prefix first
        // and the family name last, skipping the empty last part.
        QTest::newRow("N when FN is missing")
            << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Patel;Meena;K;Dr.;\nEND:VCARD\n")
            << QList<PickedContact>{{QStringLiteral("Dr. Meena K Patel"), {}}};
        // Property names match in any case, and the tel: scheme is cut from the value. A card
        // without a number still appears, with an empty phone list.
        QTest::newRow("4.0 tel uri and several cards")
            << QByteArray("begin:vcard\nversion:4.0\nfn:One\ntel;value=uri:tel:+91-90000-00001\nend:vcard\n"
                          "BEGIN:VCARD\nFN:Two\nEND:VCARD\n")
            << QList<PickedContact>{{QStringLiteral("One"), {QStringLiteral("+91-90000-00001")}},
                                    {QStringLiteral("Two"), {}}};
        // The soft break falls inside a character: E0 A4 ends one line and BE begins the next. The
        // bytes must therefore be joined before they are decoded as UTF-8.
        QTest::newRow("quoted-printable UTF-8")
            << QByteArray("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E0=A4=B0=E0=A4=\n"
                          "=BE=E0=A4=AE\nEND:VCARD\n")
            << QList<PickedContact>{{QString::fromUtf8("\u0930\u093E\u092E"), {}}};
        QTest::newRow("not a vCard") << QByteArray("name,phone\nRavi,98765\n") << QList<PickedContact>{};
        // The head decides quoted-printable, not a value that merely mentions it.
        QTest::newRow("value naming the encoding")
            << QByteArray("BEGIN:VCARD\nFN:QUOTED-PRINTABLE=\nTEL:5\nEND:VCARD\n")
            << QList<PickedContact>{{QStringLiteral("QUOTED-PRINTABLE="), {QStringLiteral("5")}}};
        // Long folded values (fuzzing found files that took a minute): every piece joins.
        QByteArray folded("BEGIN:VCARD\r\nFN:A");
        QByteArray qp("BEGIN:VCARD\r\nFN;ENCODING=QUOTED-PRINTABLE:B");
        // Each round adds one fold carrying "a" and one soft break carrying =43, the code of "C".
        // Both names thus end up 20,001 characters long, counting their first letter.
        for (int i = 0; i < 20000; ++i) {
            folded += "\r\n a";
            qp += "=\r\n=43";
        }
        QTest::newRow("20,000 folds") << folded + "\r\nEND:VCARD\r\n"
                                      << QList<PickedContact>{{QStringLiteral("A") + QString(20000, QLatin1Char('a')), {}}};
        QTest::newRow("20,000 soft breaks") << qp + "\r\nEND:VCARD\r\n"
                                            << QList<PickedContact>{{QStringLiteral("B") + QString(20000, QLatin1Char('C')), {}}};
    }

    void vCardsAreRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<PickedContact>, cards);
        // Compares whole lists, so a missing, extra or reordered card fails as well as a wrong
        // name or number.
        QCOMPARE(VCardContactPicker::parse(text), cards);
    }

    // Cancelled, empty and failing picks all give nothing; the first card of a file is taken.
    void pickThroughTheFileChooser_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: cancelled; "missing": no such file
        QTest::addColumn<std::optional<ContactDetails>>("expected");
        QTest::newRow("first card")
            << QByteArray("BEGIN:VCARD\nFN:Asha\nTEL:+919811112222\nEND:VCARD\nBEGIN:VCARD\nFN:Bina\nEND:VCARD\n")
            << std::optional<ContactDetails>(ContactDetails{QStringLiteral("Asha"), QStringLiteral("9811112222")});
        QTest::newRow("cancelled") << QByteArray() << std::optional<ContactDetails>();
        QTest::newRow("unreadable") << QByteArray("missing") << std::optional<ContactDetails>();
        QTest::newRow("no card in file") << QByteArray("hello") << std::optional<ContactDetails>();
        QTest::newRow("card without name or number")
            << QByteArray("BEGIN:VCARD\nEMAIL:a@b.c\nEND:VCARD\n") << std::optional<ContactDetails>();
    }

    void pickThroughTheFileChooser()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<ContactDetails>, expected);
        TestEnv env;
        QString path;
        // The path is given but no file is written to it, so the chooser succeeds and the reading
        // fails.
        if (file == "missing") {
            path = QDir(env.root()).filePath(QStringLiteral("gone.vcf"));
        } else if (!file.isEmpty()) {
            path = QDir(env.root()).filePath(QStringLiteral("c.vcf"));
            // Leaving this block closes the file, which flushes its bytes before the picker reads
            // them.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        int asked = 0;
        // The callback plays the user: an empty path stands for a cancelled dialog. It reads path
        // and asked by reference, which holds because awaitTask is called while both are still in
        // scope.
        ContactPicker::setInstance(std::make_unique<VCardContactPicker>([&](QPointer<QObject>) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        }));
        QCOMPARE(awaitTask(ContactHelper::pickContactDetails(nullptr)), expected);
        // One question for each pick, whatever the outcome: a cancelled or unreadable choice does
        // not open the chooser again.
        QCOMPARE(asked, 1);
    }

    // An exported address book: each card's details as a pick of that card gives them.
    void addressBookFixture()
    {
        QFile f(TestEnv::fixture(QStringLiteral("contacts.vcf")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<std::optional<ContactDetails>> got;
        for (const PickedContact &card : VCardContactPicker::parse(f.readAll()))
            got << ContactHelper::detailsOf(card);
        auto details = [](std::optional<QString> n, std::optional<QString> p) {
            return std::optional<ContactDetails>(ContactDetails{n, p});
        };
        // The order is that of the cards in the fixture. The card with neither part keeps its
        // place as an empty entry, so the later ones still line up.
        const QList<std::optional<ContactDetails>> expected = {
            details(QStringLiteral("Ravi Kumar"), QStringLiteral("9876543210")),     // +91, spaces, dash; first of two
            details(QStringLiteral("Meena Patel"), QStringLiteral("9876543210")),    // trunk zero, name from N
            details(QStringLiteral("Sharma Traders"), QStringLiteral("9988776655")), // tel: URI
            details(QStringLiteral("Overseas Friend"), QStringLiteral("16505551234")), // eleven digits, no zero
            details(QStringLiteral("Service Line"), QStringLiteral("121")),          // short code stays
            details(QStringLiteral("Front Desk"), std::nullopt),                     // no digit: no phone
            std::nullopt,                                                            // neither name nor number
            details(QStringLiteral("Long Trunk"), QStringLiteral("0987654321099")),  // thirteen digits stay
        };
        QCOMPARE(got, expected);
    }

    void failingPickerGivesNothing()
    {
        FakeContactPicker &fake = FakeContactPicker::install();
        // Not cleared below, so the second pick must deliver its queued answer in spite of this
        // earlier failure.
        fake.failure = QStringLiteral("permission denied");
        // Has to be registered before the pick that logs it. QtTest also fails the test if the
        // message never comes, so this checks that the error is reported and not just swallowed.
        QTest::ignoreMessage(QtDebugMsg, "Error picking contact: permission denied");
        QCOMPARE(awaitTask(ContactHelper::pickContactDetails(nullptr)), std::optional<ContactDetails>());
        fake.answers.enqueue(PickedContact{QStringLiteral("Zed"), {}});
        QCOMPARE(awaitTask(ContactHelper::pickContactDetails(nullptr)),
                 std::optional<ContactDetails>(ContactDetails{QStringLiteral("Zed"), std::nullopt}));
        // The failed request counts as well as the answered one.
        QCOMPARE(fake.requests, 2);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstContactHelper)
} // namespace tst_contact_helper
#include "tst_contact_helper.moc"
