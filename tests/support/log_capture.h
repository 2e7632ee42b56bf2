#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Captures debug output while it lives, so tests can check log lines.
class LogCapture {
public:
    LogCapture()
    {
        const QMutexLocker lock(&s_mutex);
        s_lines.clear();
        // The storage worker logs from its own thread.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            const QMutexLocker lock(&s_mutex);
            s_lines << msg;
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList lines()
    {
        const QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    // True when a line starts with the text.
    static bool has(const QString &text)
    {
        for (const QString &l : lines())
            if (l.startsWith(text))
                return true;
        return false;
    }

private:
    static inline QStringList s_lines;
    static inline QMutex s_mutex;
    QtMessageHandler m_previous = nullptr;
};
