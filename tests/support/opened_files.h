#pragma once

#include "platform/file_opener.h"
#include "services/printing/printing_helper.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

// Records what the screens open instead of starting a PDF viewer; `answer` is what the
// system opener reports. Restores the opener and the print dialog when it goes.
struct OpenedFiles {
    QStringList paths;
    bool answer = true;
    OpenedFiles()
    {
        FileOpener::setHandler([this](const QString &path) {
            paths << path;
            return answer;
        });
    }
    ~OpenedFiles()
    {
        FileOpener::setHandler(nullptr);
        PrintingHelper::setPrintDialog(nullptr);
    }
    QString lastName() const { return paths.isEmpty() ? QString() : QFileInfo(paths.last()).fileName(); }
    QByteArray lastBytes() const
    {
        QFile f(paths.last());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
