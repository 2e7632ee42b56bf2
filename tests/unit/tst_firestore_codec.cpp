/*
 * Checks the conversion between Qt values and the typed JSON that Firestore exchanges, in both
 * directions, and the reading of a listed page of documents. Table slots supply inputs with
 * expected results, and the slot of the same name runs once for each row. Encoding is tested along
 * two routes, as a JSON object and as text written directly, which must agree. Input that cannot
 * be converted must raise AppError, and several cases also check the wording, since the message
 * has to name the field at fault. Cases build their own input and share no state, so they can run
 * in any order.
 */
#include "cloud/firestore_client.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <QtTest>
#include <cmath>

namespace tst_firestore_codec {

namespace {
// Text that fails to parse gives an empty object rather than an error, so a typing slip in a
// literal shows up as a mismatch in the calling test and not here.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Month and day count from 1, as in QDate. Milliseconds are the finest step a QDateTime holds,
// which is why expected times elsewhere drop any smaller digits.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

// Qt Test calls the private slots by itself. A slot ending in _data is not a test: it fills the
// table for the slot whose name precedes the suffix, so the two must be renamed together and their
// column names must match the QFETCH names. Because the class has Q_OBJECT and is defined in a
// .cpp file, the generated .moc has to be included at the end.
class TstFirestoreCodec : public QObject {
    Q_OBJECT
private slots:
    void valuesTravelBothWays_data();
    void valuesTravelBothWays();
    void timestampsAreRead_data();
    void timestampsAreRead();
    void timestampsAreWritten_data();
    void timestampsAreWritten();
    void doublesTheServiceMaySend();
    void toleratedShapes_data();
    void toleratedShapes();
    void malformedShapesAreRejected_data();
    void malformedShapesAreRejected();
    void valuesTheCloudCannotHoldAreRefused();
    void timesOutsideReadableYearsAreRefused_data();
    void timesOutsideReadableYearsAreRefused();
    void documentNamesBecomePaths();
    void unreadableDocumentKeepsItsName();
    void listedPageReadsAsTheWholeParse_data();
    void listedPageReadsAsTheWholeParse();
    void unreadablePagesAreRefused_data();
    void unreadablePagesAreRefused();
};

// The third column exists because a round trip may change the type: a list of strings returns as a
// general list, an int as a qint64, and a time in another zone as UTC. A new row must give the
// decoded form, not simply repeat the input.
void TstFirestoreCodec::valuesTravelBothWays_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QVariant>("back"); // what decoding the wire form gives

    QTest::newRow("null") << QVariant() << QByteArray(R"({"nullValue":null})") << QVariant();
    QTest::newRow("true") << QVariant(true) << QByteArray(R"({"booleanValue":true})") << QVariant(true);
    QTest::newRow("false") << QVariant(false) << QByteArray(R"({"booleanValue":false})") << QVariant(false);
    // Integers travel as JSON text, not as JSON numbers, and come back as 64-bit whatever width
    // went in.
    QTest::newRow("int") << QVariant(42) << QByteArray(R"({"integerValue":"42"})") << QVariant(qint64(42));
    // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
    // anywhere on the way would turn it into 9007199254740992.
    QTest::newRow("int64 beyond a double") << QVariant(qint64(9007199254740993)) << QByteArray(R"({"integerValue":"9007199254740993"})")
                                           << QVariant(qint64(9007199254740993));
    QTest::newRow("negative") << QVariant(qint64(-7)) << QByteArray(R"({"integerValue":"-7"})") << QVariant(qint64(-7));
    QTest::newRow("double") << QVariant(12.75) << QByteArray(R"({"doubleValue":12.75})") << QVariant(12.75);
    // The kind key decides the type, not the look of the number: JSON writes 3.0 as 3, yet
    // doubleValue must bring back a double and not an integer.
    QTest::newRow("whole double stays a double") << QVariant(3.0) << QByteArray(R"({"doubleValue":3})") << QVariant(3.0);
    QTest::newRow("text") << QVariant(QStringLiteral("₹ 1,200 — ok")) << QByteArray(R"({"stringValue":"₹ 1,200 — ok"})")
                          << QVariant(QStringLiteral("₹ 1,200 — ok"));
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << QByteArray(R"({"stringValue":""})")
                                << QVariant(QString(QLatin1String("")));
    // The length is given because the first byte is zero, where a plain C string would end. The
    // bytes 00 FF 0D 0A become AP8N for the first three and Cg== for the last one with its
    // padding.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\r\n", 4)) << QByteArray(R"({"bytesValue":"AP8NCg=="})")
                           << QVariant(QByteArray("\x00\xff\r\n", 4));
    // Written with microseconds; a time in another zone travels as UTC.
    QTest::newRow("time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 30, 15, 250), QTimeZone(19800)))
                          << QByteArray(R"({"timestampValue":"2024-03-05T05:00:15.250000Z"})")
                          << QVariant(utc(2024, 3, 5, 5, 0, 15, 250));
    // An invalid QDateTime has no instant to write, so it goes out as null. It returns as an empty
    // QVariant, not as an invalid date, so the type is lost on the way.
    QTest::newRow("unset time is null") << QVariant(QDateTime()) << QByteArray(R"({"nullValue":null})") << QVariant();
    QTest::newRow("text list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
                               << QByteArray(R"({"arrayValue":{"values":[{"stringValue":"a"},{"stringValue":"b"}]}})")
                               << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("empty list") << QVariant(QVariantList{}) << QByteArray(R"({"arrayValue":{"values":[]}})")
                                << QVariant(QVariantList{});
    QTest::newRow("empty map") << QVariant(QVariantMap{}) << QByteArray(R"({"mapValue":{"fields":{}}})") << QVariant(QVariantMap{});
    // Mixes a whole number, a fraction and a null in one map, so each element has to be encoded by
    // its own type. The int 2 returns as a qint64, hence the separate lineBack.
    const QVariantMap line{{QStringLiteral("qty"), 2}, {QStringLiteral("rate"), 9.5}, {QStringLiteral("hsn"), QVariant()}};
    const QVariantMap lineBack{{QStringLiteral("qty"), qint64(2)}, {QStringLiteral("rate"), 9.5}, {QStringLiteral("hsn"), QVariant()}};
    QTest::newRow("nested") << QVariant(QVariantMap{{QStringLiteral("items"), QVariantList{line, QVariantList{true}}}})
                            << QByteArray(R"({"mapValue":{"fields":{"items":{"arrayValue":{"values":[)"
                                          R"({"mapValue":{"fields":{"hsn":{"nullValue":null},"qty":{"integerValue":"2"},"rate":{"doubleValue":9.5}}}},)"
                                          R"({"arrayValue":{"values":[{"booleanValue":true}]}}]}}}}})")
                            << QVariant(QVariantMap{{QStringLiteral("items"), QVariantList{lineBack, QVariantList{true}}}});
    const QString marks = QStringLiteral("say \"hi\" \\ C:\\shop\n\ttab\r\x01\x1f end");
    QTest::newRow("text with quotes, backslashes and control characters")
        << QVariant(marks) << QByteArray(R"({"stringValue":"say \"hi\" \\ C:\\shop\n\ttab\r\u0001\u001f end"})")
        << QVariant(marks);
    QTest::newRow("Devanagari") << QVariant(QStringLiteral("जय किराना")) << QByteArray(R"({"stringValue":"जय किराना"})")
                                << QVariant(QStringLiteral("जय किराना"));
    // The sum differs from 0.3 only in its last bits and needs 17 significant digits to be read
    // back exactly. Writing fewer digits would give a different double.
    QTest::newRow("double of many digits") << QVariant(0.1 + 0.2) << QByteArray(R"({"doubleValue":0.30000000000000004})")
                                           << QVariant(0.1 + 0.2);
}

// Takes the row through both encoders and then decodes the expected wire form, not the encoder's
// output, so an error that both directions share cannot cancel out. Both sides are compared as
// parsed objects, which makes key order, spacing and the choice of escape irrelevant.
void TstFirestoreCodec::valuesTravelBothWays()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, wire);
    QFETCH(QVariant, back);
    const QJsonObject expected = QJsonDocument::fromJson(wire).object();
    // Wire text with a slip in it parses to an empty object. Stopping here points at the row
    // itself instead of blaming the encoder.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(FirestoreValue::encode(value), expected);
    // The text written straight out holds the same value, under a field name that needs escaping too.
    const QString name = QStringLiteral("a \"b\"\\");
    QJsonParseError error;
    // The field name contains quotes, a space and a backslash, so escaping is exercised on the key
    // as well as on the value. The parse error is checked first because broken text would
    // otherwise appear only as an empty object.
    const QJsonDocument text = QJsonDocument::fromJson(FirestoreValue::encodeFieldsText({{name, value}}), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(text.object(), (QJsonObject{{name, expected}}));
    const QVariant decoded = FirestoreValue::decode(expected);
    // QVariant equality converts between number types, so 3 as an integer would equal 3.0.
    // Comparing the type ids catches that, though only for the outermost value and not for
    // elements of a list or map.
    QCOMPARE(decoded.typeId(), back.typeId());
    QCOMPARE(decoded, back);
}

// Fractions of one to nine digits are accepted and offsets are subtracted to reach UTC. Digits
// beyond the millisecond are cut off, not rounded.
void TstFirestoreCodec::timestampsAreRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("no fraction") << QStringLiteral("2024-01-02T03:04:05Z") << utc(2024, 1, 2, 3, 4, 5);
    QTest::newRow("one digit") << QStringLiteral("2024-01-02T03:04:05.1Z") << utc(2024, 1, 2, 3, 4, 5, 100);
    QTest::newRow("microseconds") << QStringLiteral("2024-01-02T03:04:05.123456Z") << utc(2024, 1, 2, 3, 4, 5, 123);
    // Rounding would carry into the next second and give 03:04:06.000, so 999 milliseconds is the
    // expected result.
    QTest::newRow("nanoseconds") << QStringLiteral("2024-01-02T03:04:05.999999999Z") << utc(2024, 1, 2, 3, 4, 5, 999);
    QTest::newRow("offset") << QStringLiteral("2024-01-02T08:34:05.5+05:30") << utc(2024, 1, 2, 3, 4, 5, 500);
    // A negative offset is added back: 23:00 plus 4 hours is 03:00 the next day, which here also
    // crosses into a new year.
    QTest::newRow("negative offset over midnight") << QStringLiteral("2023-12-31T23:00:00-04:00") << utc(2024, 1, 1, 3, 0, 0);
    // 05:29:59.999 less 5:30 falls one millisecond short of midnight, so the date steps back from
    // 1 March to 29 February of a leap year.
    QTest::newRow("Indian offset into the day before") << QStringLiteral("2024-03-01T05:29:59.999+05:30")
                                                       << utc(2024, 2, 29, 23, 59, 59, 999);
    QTest::newRow("lower-case z and a space") << QStringLiteral("2024-01-02 03:04:05.02z") << utc(2024, 1, 2, 3, 4, 5, 20);
    QTest::newRow("year 1") << QStringLiteral("0001-01-01T00:00:00Z") << utc(1, 1, 1, 0, 0, 0);
    // 23:59 is the upper limit for an offset, and 23:59 less 23:59 is midnight of the same day.
    // The rejected offsets of 24:00 and 05:60 lie just past the limits for hours and minutes.
    QTest::newRow("largest offset") << QStringLiteral("2024-01-02T23:59:00+23:59") << utc(2024, 1, 2, 0, 0, 0);
}

void TstFirestoreCodec::timestampsAreRead()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    const QVariant v = FirestoreValue::decode(QJsonObject{{QStringLiteral("timestampValue"), text}});
    QCOMPARE(v.toDateTime(), time);
    QCOMPARE(v.toDateTime().toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
}

// The rows sit on the edges of calendar arithmetic: day, month and year changes caused by the
// zone, leap years, times before 1970 and both ends of the year range.
void TstFirestoreCodec::timestampsAreWritten_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QTimeZone india("Asia/Kolkata");
    // A named zone depends on the time zone data of the system running the test. If it is absent
    // the function returns here, before any row is built on an invalid zone.
    QVERIFY(india.isValid());
    QTest::newRow("Indian morning") << QDateTime(QDate(2024, 7, 15), QTime(9, 5, 7, 42), india)
                                    << QStringLiteral("2024-07-15T03:35:07.042000Z");
    // 00:10 less 5:30 is 18:40 on the day before, which moves the day, month and year together.
    QTest::newRow("Indian midnight is the day before") << QDateTime(QDate(2024, 1, 1), QTime(0, 10), india)
                                                       << QStringLiteral("2023-12-31T18:40:00.000000Z");
    QTest::newRow("Indian 05:29 on 1 March of a leap year")
        << QDateTime(QDate(2024, 3, 1), QTime(5, 29, 59, 999), india) << QStringLiteral("2024-02-29T23:59:59.999000Z");
    QTest::newRow("Indian 05:30 is UTC midnight") << QDateTime(QDate(2025, 3, 1), QTime(5, 30), india)
                                                  << QStringLiteral("2025-03-01T00:00:00.000000Z");
    QTest::newRow("fixed offset west") << QDateTime(QDate(2024, 12, 31), QTime(20, 0), QTimeZone(-5 * 3600))
                                       << QStringLiteral("2025-01-01T01:00:00.000000Z");
    QTest::newRow("2000 is a leap year") << utc(2000, 2, 29, 12, 0, 0) << QStringLiteral("2000-02-29T12:00:00.000000Z");
    // A century year is a leap year only when divisible by 400. Treating 2100 like 2000 would
    // label this instant 29 February.
    QTest::newRow("2100 is not") << utc(2100, 3, 1, 0, 0, 0) << QStringLiteral("2100-03-01T00:00:00.000000Z");
    // This lies at -1 millisecond from the epoch. Division that rounds towards zero would place it
    // on 1 January 1970, so days before the epoch have to be rounded down.
    QTest::newRow("last millisecond before 1970") << utc(1969, 12, 31, 23, 59, 59, 999)
                                                  << QStringLiteral("1969-12-31T23:59:59.999000Z");
    QTest::newRow("1900, before 1970") << utc(1900, 2, 28, 7, 8, 9, 10) << QStringLiteral("1900-02-28T07:08:09.010000Z");
    QTest::newRow("year 1") << utc(1, 1, 1, 0, 0, 0) << QStringLiteral("0001-01-01T00:00:00.000000Z");
    QTest::newRow("year 9999") << utc(9999, 12, 31, 23, 59, 59, 999) << QStringLiteral("9999-12-31T23:59:59.999000Z");
}

// Times go up in UTC with microseconds, whatever zone the app's dates are in.
void TstFirestoreCodec::timestampsAreWritten()
{
    // A QDateTime holds milliseconds, so the last three of the six fraction digits are zero: 42 ms
    // is written as .042000.
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(FirestoreValue::timestampText(time), text);
    // Compared byte for byte, unlike the round-trip test, so this also fixes the compact layout
    // without spaces. The conversion to Latin-1 loses nothing because a timestamp is plain ASCII.
    QCOMPARE(FirestoreValue::encodeFieldsText({{QStringLiteral("date"), time}}),
             QByteArray(R"({"date":{"timestampValue":")") + text.toLatin1() + QByteArray(R"("}})"));
}

void TstFirestoreCodec::doublesTheServiceMaySend()
{
    using FirestoreValue::decode;
    // NaN is unequal to itself, so it needs isnan where the infinities can be compared directly.
    QVERIFY(std::isnan(decode(json(R"({"doubleValue":"NaN"})")).toDouble()));
    QCOMPARE(decode(json(R"({"doubleValue":"Infinity"})")).toDouble(), std::numeric_limits<double>::infinity());
    QCOMPARE(decode(json(R"({"doubleValue":"-Infinity"})")).toDouble(), -std::numeric_limits<double>::infinity());
    QCOMPARE(decode(json(R"({"doubleValue":5})")), QVariant(5.0));
    // JSON has no NaN: it goes out as the service's text.
    QCOMPARE(FirestoreValue::encode(std::nan("")), json(R"({"doubleValue":"NaN"})"));
    QCOMPARE(FirestoreValue::encode(-std::numeric_limits<double>::infinity()), json(R"({"doubleValue":"-Infinity"})"));
    // The expected bytes have i before n although n is given first: fields come out in key order,
    // and changing that order would break this comparison.
    QCOMPARE(FirestoreValue::encodeFieldsText({{QStringLiteral("n"), std::nan("")}, {QStringLiteral("i"), -std::numeric_limits<double>::infinity()}}),
             QByteArray(R"({"i":{"doubleValue":"-Infinity"},"n":{"doubleValue":"NaN"}})"));
}

// These forms differ from what encode writes but have one clear meaning, so the decoder accepts
// them. Proto3 JSON may leave out a member that holds its default, so a missing values list or
// fields map reads as empty and a missing coordinate as 0.0.
void TstFirestoreCodec::toleratedShapes_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("empty array without values") << QByteArray(R"({"arrayValue":{}})") << QVariant(QVariantList{});
    QTest::newRow("empty map without fields") << QByteArray(R"({"mapValue":{}})") << QVariant(QVariantMap{});
    QTest::newRow("integer as a JSON number") << QByteArray(R"({"integerValue":12})") << QVariant(qint64(12));
    // A reference comes back as its full name in plain text. Encoding that result would therefore
    // give a stringValue and not a reference again.
    QTest::newRow("reference") << QByteArray(R"({"referenceValue":"projects/p/databases/(default)/documents/a/b"})")
                               << QVariant(QStringLiteral("projects/p/databases/(default)/documents/a/b"));
    QTest::newRow("geo point without longitude")
        << QByteArray(R"({"geoPointValue":{"latitude":12.5}})")
        << QVariant(QVariantMap{{QStringLiteral("latitude"), 12.5}, {QStringLiteral("longitude"), 0.0}});
}

void TstFirestoreCodec::toleratedShapes()
{
    QFETCH(QByteArray, wire);
    QFETCH(QVariant, value);
    QCOMPARE(FirestoreValue::decode(QJsonDocument::fromJson(wire).object()), value);
}

// Every row puts the fault under a top-level field called a, because the test looks for that name
// in the message. Rows must also be well-formed JSON: text that does not parse would reach the
// decoder as an empty object, and the fault meant to be tested would be gone.
void TstFirestoreCodec::malformedShapesAreRejected_data()
{
    QTest::addColumn<QByteArray>("fields"); // a document's fields
    QTest::newRow("no kind") << QByteArray(R"({"a":{}})");
    // A value object must carry exactly one kind key. With two there is no rule for which should
    // win, so the decoder must not pick one.
    QTest::newRow("two kinds") << QByteArray(R"({"a":{"stringValue":"x","integerValue":"1"}})");
    QTest::newRow("unknown kind") << QByteArray(R"({"a":{"vectorValue":{}}})");
    QTest::newRow("bare JSON value") << QByteArray(R"({"a":"x"})");
    QTest::newRow("integer text") << QByteArray(R"({"a":{"integerValue":"12a"}})");
    QTest::newRow("fractional integer") << QByteArray(R"({"a":{"integerValue":1.5}})");
    // Twenty digits, well above the 64-bit maximum of 9223372036854775807. It has to be refused,
    // not wrapped or clamped.
    QTest::newRow("integer out of range") << QByteArray(R"({"a":{"integerValue":"99999999999999999999"}})");
    QTest::newRow("double text") << QByteArray(R"({"a":{"doubleValue":"twelve"}})");
    QTest::newRow("boolean as text") << QByteArray(R"({"a":{"booleanValue":"true"}})");
    QTest::newRow("text as number") << QByteArray(R"({"a":{"stringValue":5}})");
    QTest::newRow("time text") << QByteArray(R"({"a":{"timestampValue":"yesterday"}})");
    QTest::newRow("month 13") << QByteArray(R"({"a":{"timestampValue":"2024-13-01T00:00:00Z"}})");
    // Each part is within its own range taken singly, so the day has to be checked against the
    // month and year.
    QTest::newRow("30 February") << QByteArray(R"({"a":{"timestampValue":"2024-02-30T10:00:00Z"}})");
    QTest::newRow("year 0") << QByteArray(R"({"a":{"timestampValue":"0000-06-01T00:00:00Z"}})");
    QTest::newRow("time without zone") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00"}})");
    // Nine digits, a nanosecond fraction, is the longest accepted, so ten is the first length to
    // fail.
    QTest::newRow("ten fraction digits") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00.1234567890Z"}})");
    QTest::newRow("dot without digits") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00.Z"}})");
    QTest::newRow("no seconds") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00Z"}})");
    QTest::newRow("hour 24") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T24:00:00Z"}})");
    QTest::newRow("offset without colon") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00+0530"}})");
    QTest::newRow("offset of 99 hours") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00+99:99"}})");
    QTest::newRow("offset minute 60") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00+05:60"}})");
    QTest::newRow("offset hour 24") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00-24:00"}})");
    QTest::newRow("text after the zone") << QByteArray(R"({"a":{"timestampValue":"2024-01-01T00:00:00Zx"}})");
    QTest::newRow("bytes not base64") << QByteArray(R"({"a":{"bytesValue":"@@@"}})");
    QTest::newRow("array values not a list") << QByteArray(R"({"a":{"arrayValue":{"values":5}}})");
    QTest::newRow("array element not a value") << QByteArray(R"({"a":{"arrayValue":{"values":[5]}}})");
    QTest::newRow("map fields not an object") << QByteArray(R"({"a":{"mapValue":{"fields":[]}}})");
    // The fault is three levels down, under b and inside a list, yet the message must still name
    // the outer field a.
    QTest::newRow("deep inside") << QByteArray(R"({"a":{"mapValue":{"fields":{"b":{"arrayValue":{"values":[{"integerValue":"x"}]}}}}}})");
}

void TstFirestoreCodec::malformedShapesAreRejected()
{
    QFETCH(QByteArray, fields);
    try {
        // A return without an exception reaches QFAIL, which ends the test as failed. Only
        // AppError is caught, so an exception of another type does not count as a proper refusal.
        FirestoreValue::decodeFields(QJsonDocument::fromJson(fields).object());
        QFAIL("accepted");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QLatin1String("Unreadable cloud value: ")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("(field \"a\")")), qPrintable(e.message()));
    }
}

// Types with no counterpart in the cloud must raise an error, even inside a list, instead of being
// dropped or written as null. Both the object and the text encoder are tried, since data could be
// lost through either.
void TstFirestoreCodec::valuesTheCloudCannotHoldAreRefused()
{
    QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::encode(QVariant::fromValue(QPoint(1, 2))));
    // 2^63 is 9223372036854775808, one more than a signed 64-bit integer can hold. A plain cast
    // would store it as a negative number.
    QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::encode(QVariant::fromValue(quint64(1) << 63)));
    QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::encodeFields({{QStringLiteral("p"), QVariantList{QPoint()}}}));
    QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::encodeFieldsText({{QStringLiteral("p"), QVariantList{QPoint()}}}));
    QVERIFY_THROWS_EXCEPTION(AppError,
                             FirestoreValue::encodeFieldsText({{QStringLiteral("n"), QVariant::fromValue(quint64(1) << 63)}}));
}

// The limit applies to the UTC year, not to the year in the date's own zone, so it has to be
// checked after conversion. It matches the decoder, which rejects year 0: a time it could not read
// back must not be written.
void TstFirestoreCodec::timesOutsideReadableYearsAreRefused_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<bool>("written");
    QTest::newRow("first instant of year 1") << utc(1, 1, 1, 0, 0, 0) << true;
    QTest::newRow("last millisecond of 9999") << utc(9999, 12, 31, 23, 59, 59, 999) << true;
    // Midnight of 1 January 0001 in India is still year 0 in UTC.
    QTest::newRow("year 1 east of UTC") << QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone(19800)) << false;
    // 22:00 at four hours west is 02:00 UTC on 1 January 10000, a year that no longer fits four
    // digits.
    QTest::newRow("year 9999 west of UTC") << QDateTime(QDate(9999, 12, 31), QTime(22, 0), QTimeZone(-4 * 3600)) << false;
    QTest::newRow("year 10000") << utc(10000, 1, 1, 0, 0, 0) << false;
    QTest::newRow("before Christ") << utc(-5, 3, 1, 0, 0, 0) << false;
}

void TstFirestoreCodec::timesOutsideReadableYearsAreRefused()
{
    QFETCH(QDateTime, time);
    QFETCH(bool, written);
    // Refused rows return early because there is no encoded form to read back.
    if (!written) {
        QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::encode(time));
        QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::encodeFields({{QStringLiteral("date"), time}}));
        return;
    }
    // What is written reads back as the same instant.
    QCOMPARE(FirestoreValue::decode(FirestoreValue::encode(time)).toDateTime(), time);
}

// The path is what follows /documents/ in the full name, and the id is its last segment. The
// creation time has a single microsecond, which is cut to zero milliseconds, while .5 in the
// update time becomes 500.
void TstFirestoreCodec::documentNamesBecomePaths()
{
    const FirestoreDocument doc = FirestoreValue::decodeDocument(json(
        R"({"name":"projects/p/databases/(default)/documents/users/u1/invoices/abc",)"
        R"("fields":{"total":{"doubleValue":10}},"createTime":"2024-01-01T00:00:00.000001Z",)"
        R"("updateTime":"2024-01-02T00:00:00.5Z"})"));
    QCOMPARE(doc.path, QStringLiteral("users/u1/invoices/abc"));
    QCOMPARE(doc.id, QStringLiteral("abc"));
    QCOMPARE(doc.fields, (QVariantMap{{QStringLiteral("total"), 10.0}}));
    QCOMPARE(doc.createTime, utc(2024, 1, 1, 0, 0, 0));
    QCOMPARE(doc.updateTime, utc(2024, 1, 2, 0, 0, 0, 500));
    // Neither path nor id can be formed without a name, so the document is refused even though its
    // empty fields are valid.
    QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::decodeDocument(json(R"({"fields":{}})")));
}

// By default one bad field makes the whole document fail. With true as the second argument the
// document is returned instead, with its id and update time, no fields at all and the reason in
// error. Callers using that mode must look at error, or they would take the document for an empty
// one.
void TstFirestoreCodec::unreadableDocumentKeepsItsName()
{
    const QJsonObject bad = json(R"({"name":"projects/p/databases/(default)/documents/users/u1/items/i9",)"
                                 R"("fields":{"price":{"integerValue":"12abc"}},"updateTime":"2024-01-02T00:00:00Z"})");
    QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::decodeDocument(bad));
    const FirestoreDocument doc = FirestoreValue::decodeDocument(bad, true);
    QCOMPARE(doc.id, QStringLiteral("i9"));
    QVERIFY(doc.fields.isEmpty());
    QVERIFY2(doc.error.contains(QLatin1String("(field \"price\")")), qPrintable(doc.error));
    QCOMPARE(doc.updateTime, utc(2024, 1, 2, 0, 0, 0));
    // Without a name there is nothing to skip by: still an error.
    QVERIFY_THROWS_EXCEPTION(AppError, FirestoreValue::decodeDocument(json(R"({"fields":{}})"), true));
}

// A page read a document at a time gives the documents and token that parsing the whole answer
// gives, whatever the documents' texts hold.
void TstFirestoreCodec::listedPageReadsAsTheWholeParse_data()
{
    QTest::addColumn<QByteArray>("body");
    const QByteArray doc1 = R"({"name":"p/users/u/invoices/a1","fields":{"notes":{"stringValue":"x"}}})";
    // Brackets, commas, quotes and backslashes inside texts, escapes, nested maps and lists.
    const QByteArray doc2 = R"({ "name" : "p/users/u/invoices/b\"2", "fields": {"notes": {"stringValue":)"
                            R"( "} ] , { [ \"quoted\" \\ \u20b9 \n"}, "items": {"arrayValue": {"values": [)"
                            R"({"mapValue": {"fields": {"q": {"doubleValue": 1.5e2}}}}, {"nullValue": null}]}}}})";
    const QByteArray doc3 = R"({"name":"p/users/u/invoices/c3","fields":{},"updateTime":"2024-01-02T00:00:00.5Z"})";
    QTest::newRow("documents then token") << QByteArray("{\"documents\": [" + doc1 + "," + doc2 + "],\"nextPageToken\":\"tok+/=\"}");
    QTest::newRow("token first, spaced out") << QByteArray(" {\n \"nextPageToken\" : \"t\\u0041\" ,\r\n\t\"documents\" : [ " + doc2
                                                           + " ,\n " + doc3 + " ] } \n");
    QTest::newRow("last page") << QByteArray("{\"documents\":[" + doc3 + "]}");
    // Unknown keys have to be skipped with their whole value, including the ] inside a string and
    // the nested object.
    QTest::newRow("other keys between") << QByteArray("{\"documents\":[" + doc1 + "],\"other\":{\"a\":[1,2,{\"b\":\"]\"}]},\"n\":-1.5}");
    // With no documents key and no token, both sides must come out empty and no error may be
    // raised.
    QTest::newRow("empty collection") << QByteArray("{}");
    QTest::newRow("empty list") << QByteArray("{\"documents\":[]}");
}

// Uses Qt's parser on the complete body as the reference, then rebuilds the list from the
// separately parsed documents. The order of documents counts, as arrays are compared element by
// element.
void TstFirestoreCodec::listedPageReadsAsTheWholeParse()
{
    QFETCH(QByteArray, body);
    const QJsonObject whole = QJsonDocument::fromJson(body).object();
    const FirestorePage::Listed page = FirestorePage::read(body);
    QJsonArray documents;
    // A QByteArrayView does not own its bytes, so body and page both stay in scope until the last
    // document has been parsed.
    for (const QByteArrayView text : page.documents)
        documents.append(FirestorePage::document(text));
    QCOMPARE(documents, whole.value(QLatin1String("documents")).toArray());
    QCOMPARE(page.nextPageToken, whole.value(QLatin1String("nextPageToken")).toString());
}

// Covers bodies cut off at different points, wrong types and stray or missing punctuation.
void TstFirestoreCodec::unreadablePagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("a list") << QByteArray("[{}]");
    QTest::newRow("cut short") << QByteArray(R"({"documents":[{"name":"p/a","fields":{)");
    QTest::newRow("text cut short") << QByteArray(R"({"documents":[{"name":"p/a})");
    // The last byte is a backslash. A scan that skips the character after an escape must notice
    // that none is left, or it would step beyond the end of the data.
    QTest::newRow("cut after an escape") << QByteArray(R"({"documents":[{"name":"p/a\)");
    QTest::newRow("documents not a list") << QByteArray(R"({"documents":{"name":"p/a"}})");
    QTest::newRow("after the object") << QByteArray(R"({"documents":[]} x)");
    QTest::newRow("a document not an object") << QByteArray(R"({"documents":["p/a"]})");
    // The brackets balance, so finding where the document ends is not enough: the trailing comma
    // is an error only to a JSON parser.
    QTest::newRow("a broken document") << QByteArray(R"({"documents":[{"name":"p/a",}]})");
    QTest::newRow("no separator") << QByteArray(R"({"documents":[{"name":"p/a"} {"name":"p/b"}]})");
}

void TstFirestoreCodec::unreadablePagesAreRefused()
{
    QFETCH(QByteArray, body);
    try {
        // Splitting and parsing are both inside the try, so a row passes whichever of the two
        // raises the error. The message must be the same in either case.
        const FirestorePage::Listed page = FirestorePage::read(body);
        for (const QByteArrayView text : page.documents)
            FirestorePage::document(text);
        QFAIL("an unreadable page was read");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("The cloud sent an unreadable answer"));
    }
}

TAMRIVO_TEST_GUILESS_MAIN(TstFirestoreCodec)
} // namespace tst_firestore_codec
#include "tst_firestore_codec.moc"
