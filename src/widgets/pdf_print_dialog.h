#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QPrinter;

// The system print dialog for finished PDF bytes: A4 with 2 cm margins offered, the job named
// after the file, every page printed as it is when the user accepts.
namespace PdfPrintDialog {
// Makes this dialog PrintingHelper's fallback; called once at start-up.
void install();
// Completes when the dialog is done (and the pages are printed when it was accepted).
QCoro::Task<void> show(QByteArray bytes, QString jobName);
// Tests: answers in place of the dialog, given the prepared printer; true accepts.
void setTestAnswer(std::function<bool(QPrinter &printer)> answer);
} // namespace PdfPrintDialog
