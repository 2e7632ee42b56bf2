/*
 * Checks typed GST numbers and works out their check character. Text is normalised first, then
 * tested for alphabet, length, state code, holder's number, entity character and checksum, and the
 * first rule that fails gives the message. The order matters: the later tests index fixed
 * positions and look characters up in the base-36 alphabet.
 */
#include "utils/gstin.h"

#include <QRegularExpression>

namespace {
const QString kBase36 = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");

bool realStateCode(const QString &code)
{
    // A letter among the two makes toInt() fail, so "2A" is refused, while "07" reads as 7.
    bool ok = false;
    const int n = code.toInt(&ok);
    return ok && ((n >= 1 && n <= 38) || n == 97 || n == 99);
}

// Characters 3 to 12: a PAN, a tax deductor's number (TAN), or the number the scheme gives
// non-residents, UN bodies and online service providers.
bool holderForm(const QString &ten)
{
    static const QRegularExpression forms(QStringLiteral("^(?:[A-Z]{5}[0-9]{4}[A-Z]|[A-Z]{4}[0-9]{5}[A-Z]|[0-9]{2}[A-Z]{3}[0-9]{5})$"));
    return forms.match(ten).hasMatch();
}
} // namespace

QString Gstin::normalised(const QString &typed)
{
    QString out;
    out.reserve(typed.size());
    for (const QChar c : typed)
        if (!c.isSpace())
            out += c.toUpper();
    return out;
}

QChar Gstin::checkCharacter(const QString &first14)
{
    int sum = 0;
    for (int i = 0; i < first14.size(); ++i) {
        // Weights alternate 1, 2 from the left over each character's place in kBase36, and the
        // product's two base-36 digits are added: Z at an odd index is 35 x 2 = 70, giving 1 + 34
        // = 35.
        const int product = int(kBase36.indexOf(first14[i])) * (i % 2 == 0 ? 1 : 2);
        sum += product / 36 + product % 36;
    }
    // The outer remainder turns 36 into 0 when the sum is a multiple of 36, which keeps the index
    // inside the alphabet.
    return kBase36[(36 - sum % 36) % 36];
}

QString Gstin::problem(const QString &typed)
{
    const QString g = normalised(typed);
    const auto wrong = [&g](const QString &what) { return QStringLiteral("GSTIN %1: %2").arg(g, what); };
    for (const QChar c : g)
        if (!kBase36.contains(c))
            return wrong(QStringLiteral("it may hold only the letters A to Z and the digits 0 to 9"));
    if (g.size() != 15)
        return wrong(QStringLiteral("it should have 15 characters, not %1").arg(g.size()));
    if (!realStateCode(g.left(2)))
        return wrong(QStringLiteral("its first two characters should be a state code (01 to 38, 97 or 99)"));
    if (!holderForm(g.mid(2, 10)))
        return wrong(QStringLiteral("its characters 3 to 12 should be a PAN (five letters, four digits, a letter)"));
    if (g[12] == QLatin1Char('0'))
        return wrong(QStringLiteral("its 13th character should be a digit from 1 to 9 or a letter"));
    const QChar check = checkCharacter(g.left(14));
    if (g[14] != check)
        return wrong(QStringLiteral("its last character should be %1").arg(check));
    return {};
}

QString Gstin::stateCode(const QString &typed)
{
    return isValid(typed) ? normalised(typed).left(2) : QString();
}
