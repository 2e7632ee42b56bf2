#pragma once

#include <QString>
#include <exception>

// Plain debug logging, no levels and no file: "<what failed>: <error>".
// Every line goes out with its URLs cut before the query (see url()).
namespace Log {
// The way a URL is written to the log: without its query and fragment, where download
// tokens and API keys travel. Also takes a text with URLs inside (an error message) and
// cuts each of them.
QString url(const QString &textWithUrls);
void line(const QString &text);
void error(const QString &what, const QString &error);
void error(const QString &what, const std::exception &e);
// Text of the exception currently being handled (inside a catch block).
QString currentExceptionText();
// Qt warns once per run of text that a font cannot shape ("OpenType support missing for ..."),
// dozens of times a screen; the text still shows. Those lines are dropped, every other message
// goes on to the handler installed before.
void dropFontShapingWarnings();
} // namespace Log
