/*
 * Writes debug lines through qDebug after cutting the URLs in them. Both error() overloads end in
 * line(), so they get the same cut. A separate message handler drops one family of Qt warnings and
 * passes the rest on.
 */
#include "platform/log.h"

#include "platform/app_error.h"

#include <QDebug>
#include <QRegularExpression>

#include <cstdio>

namespace Log {
QString url(const QString &textWithUrls)
{
    static const QRegularExpression withQuery(
        QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.\-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)"));
    QString out = textWithUrls;
    out.replace(withQuery, QStringLiteral("\\1"));
    return out;
}

void line(const QString &text) { qDebug().noquote() << url(text); }

void error(const QString &what, const QString &err) { line(what + QStringLiteral(": ") + err); }

void error(const QString &what, const std::exception &e) { error(what, AppError::textOf(e)); }

namespace {
QtMessageHandler g_beforeFontFilter = nullptr;

void withoutFontShapingWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.trimmed().startsWith(QLatin1String("OpenType support missing for")))
        return;
    if (g_beforeFontFilter)
        g_beforeFontFilter(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

void dropFontShapingWarnings()
{
    // Call this once: a second call would store the filter as its own predecessor, and the next
    // forwarded message would recurse endlessly.
    g_beforeFontFilter = qInstallMessageHandler(withoutFontShapingWarnings);
}

QString currentExceptionText()
{
    try {
        // Rethrows the exception in flight to learn its type; with none in flight this ends the
        // process.
        throw;
    } catch (const std::exception &e) {
        return AppError::textOf(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace Log
