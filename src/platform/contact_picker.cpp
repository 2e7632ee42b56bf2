/*
 * Lets the user pick one contact out of a vCard file. pickContact awaits the file chooser, reads
 * the file and hands its bytes to parse, then returns the first card or awaits the card chooser.
 * parse works on logical lines: unfold joins the physical ones first, then each is split at its
 * first colon into name, parameters and value, and the decoded value goes into the card that is
 * open. The process-wide picker sits in one slot, which tests fill with a double that answers from
 * a queue.
 */
#include "platform/contact_picker.h"

#include "platform/app_error.h"

#include <QFile>
#include <QFileInfo>

namespace {
std::unique_ptr<ContactPicker> &pickerSlot()
{
    static std::unique_ptr<ContactPicker> s;
    return s;
}

// Joins folded lines (a line break followed by a space or tab continues the line) and the
// soft breaks of quoted-printable values (a line ending in "="), in one pass: whether a value is
// quoted-printable is read once from its line's head, never again from the growing joined line.
QStringList unfold(const QString &text)
{
    QStringList lines;
    bool quotedPrintable = false;
    bool softBreak = false;
    const QStringView all(text);
    for (qsizetype start = 0;;) {
        qsizetype end = start;
        while (end < all.size() && all[end] != QLatin1Char('\n') && all[end] != QLatin1Char('\r'))
            ++end;
        const QStringView line = all.sliced(start, end - start);
        if (!lines.isEmpty() && (softBreak || line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t')))) {
            // After a soft break the whole line is added, because a leading space there belongs to
            // the value. After a fold the first character is only the marker and is dropped:
            // "TEL:12" followed by " 34" gives "TEL:1234".
            lines.last() += softBreak ? line : line.mid(1);
        } else {
            lines.append(line.toString());
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            // Only the part before the colon is searched, so a value that merely mentions the word
            // does not turn soft breaks on.
            quotedPrintable = (colon < 0 ? line : line.left(colon)).contains(u"QUOTED-PRINTABLE", Qt::CaseInsensitive);
        }
        // Tested again after each join, so one value can run over many lines. The "=" is cut off
        // before the next line is added.
        softBreak = quotedPrintable && lines.last().endsWith(QLatin1Char('='));
        if (softBreak)
            lines.last().chop(1);
        // Leaving only here, after the line was handled, keeps a last line without a line break.
        // Text that ends in a break yields one more empty line, which parse skips for want of a
        // colon.
        if (end == all.size())
            break;
        // "\r\n", "\n" and a lone "\r" each end a line.
        start = end + (all[end] == QLatin1Char('\r') && end + 1 < all.size() && all[end + 1] == QLatin1Char('\n') ? 2 : 1);
    }
    return lines;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString decodeQuotedPrintable(const QString &value)
{
    const QByteArray in = value.toLatin1();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An "=" not followed by two hex digits stays as it is. The result is collected as bytes
        // and turned into text only at the end, since one character can take several: "=C3=A9" is
        // the two UTF-8 bytes of a single "é".
        if (in[i] == '=' && i + 2 < in.size()) {
            const int high = hexDigit(in[i + 1]);
            const int low = hexDigit(in[i + 2]);
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

// Backslash escapes of text values: \n, \, \; and \\.
QString unescape(const QString &value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            out += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : next;
            continue;
        }
        out += c;
    }
    return out;
}

// "Family;Given;Middle;Prefix;Suffix" as a display name.
QString nameFromN(const QString &value)
{
    QStringList parts;
    QString current;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Escapes are resolved while splitting, so an escaped ";" stays inside its part:
        // "Doe\;Smith;Ann" becomes "Ann Doe;Smith".
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    // Trailing parts may be left out of the value; padding to five keeps the fixed indexes below
    // in range.
    while (parts.size() < 5)
        parts << QString();
    // Display order is prefix, given, middle, family, suffix, with blank parts left out:
    // "Doe;Ann;;Dr." becomes "Dr. Ann Doe".
    QStringList ordered{parts[3], parts[1], parts[2], parts[0], parts[4]};
    ordered.removeIf([](const QString &s) { return s.trimmed().isEmpty(); });
    return ordered.join(QLatin1Char(' '));
}
} // namespace

ContactPicker &ContactPicker::instance()
{
    auto &s = pickerSlot();
    if (!s) // until the UI installs its file chooser, picking finds nothing
        s = std::make_unique<VCardContactPicker>(nullptr);
    return *s;
}

void ContactPicker::setInstance(std::unique_ptr<ContactPicker> picker)
{
    pickerSlot() = std::move(picker);
}

VCardContactPicker::VCardContactPicker(FileChooser chooser, CardChooser cardChooser)
    : m_chooser(std::move(chooser)), m_cardChooser(std::move(cardChooser))
{
}

QString VCardContactPicker::fileFilter()
{
    return QStringLiteral("Contacts (*.vcf *.vcard)");
}

QCoro::Task<std::optional<PickedContact>> VCardContactPicker::pickContact(QObject *asker)
{
    if (!m_chooser)
        throw AppError(QStringLiteral("no contact picker on this system"));
    // Guarded before the first wait: the asking screen can be destroyed while the file chooser is
    // open, and the pointer then reads null instead of dangling.
    const QPointer<QObject> askedBy(asker);
    const std::optional<QString> path = co_await m_chooser(askedBy);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    QFile file(*path);
    // Address books are small; anything huge is not one.
    constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    // Checked before reading, so an oversized file is never loaded into memory; exactly 16 MiB
    // still passes.
    if (QFileInfo(file).size() > kMaxBytes)
        throw AppError(QStringLiteral("%1 is too large for a contact file").arg(*path));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("cannot read %1: %2").arg(*path, file.errorString()));
    const QList<PickedContact> cards = parse(file.readAll());
    if (cards.isEmpty())
        throw AppError(QString::fromLatin1(kNoContacts));
    if (cards.size() == 1 || !m_cardChooser)
        co_return cards.first();
    co_return co_await m_cardChooser(askedBy, cards);
}

QList<PickedContact> VCardContactPicker::parse(const QByteArray &data)
{
    QList<PickedContact> cards;
    std::optional<PickedContact> card;
    QString structuredName;
    for (const QString &line : unfold(QString::fromUtf8(data))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        QString head = line.left(colon);
        QString value = line.mid(colon + 1);
        QStringList params = head.split(QLatin1Char(';'));
        QString name = params.takeFirst().toUpper();
        if (const int dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
            name = name.mid(dot + 1); // "item1.TEL"
        if (name == QLatin1String("BEGIN") && value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            card = PickedContact{};
            structuredName.clear();
            continue;
        }
        // Lines outside a card are ignored. A card is added only at its END, so one cut off by the
        // end of the data is left out.
        if (!card)
            continue;
        if (name == QLatin1String("END")) {
            // N is only the fallback for a blank FN. The choice waits until END because the two
            // may come in either order.
            if (card->displayName.trimmed().isEmpty())
                card->displayName = structuredName;
            cards.append(*card);
            card.reset();
            continue;
        }
        // Must come before the fields are read: the backslash escapes and the ";" separators are
        // looked for in the decoded text.
        if (params.join(QLatin1Char(';')).contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive))
            value = decodeQuotedPrintable(value);
        if (name == QLatin1String("FN")) {
            card->displayName = unescape(value).trimmed();
        } else if (name == QLatin1String("N")) {
            structuredName = nameFromN(value);
        } else if (name == QLatin1String("TEL")) {
            QString number = unescape(value).trimmed();
            // The number may be written as a URI: "TEL;VALUE=uri:tel:+1-555" splits at the first
            // colon, leaving "tel:+1-555", and is stored as "+1-555".
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            if (!number.isEmpty())
                card->phones.append(number);
        }
    }
    return cards;
}

QCoro::Task<std::optional<PickedContact>> FakeContactPicker::pickContact(QObject *)
{
    ++requests;
    // A failure is used up by one request. That request is counted but takes nothing from the
    // queue, so the next one gets the answer that was due.
    if (!failure.isEmpty()) {
        const QString f = failure;
        failure.clear();
        throw AppError(f);
    }
    if (answers.isEmpty())
        co_return std::nullopt;
    co_return answers.dequeue();
}

FakeContactPicker &FakeContactPicker::install()
{
    auto fake = std::make_unique<FakeContactPicker>();
    // Taken before the move; it stays valid until another picker is installed.
    FakeContactPicker &ref = *fake;
    ContactPicker::setInstance(std::move(fake));
    return ref;
}
