#pragma once

#include <QStringList>
#include <QtGlobal>

// Captures debug output while it lives, so tests can check log lines.
class LogCapture {
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            s_lines << msg;
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList lines() { return s_lines; }
    // True when a line starts with the text.
    static bool has(const QString &text)
    {
        for (const QString &l : s_lines)
            if (l.startsWith(text))
                return true;
        return false;
    }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
