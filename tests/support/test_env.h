#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// Per-test sandbox: every standard folder under a temporary directory,
// in-memory preferences, no signed-in user, the system clock, a fake connectivity that
// reports no connection, and SyncService back to its first state.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    QString root() const { return m_dir.path(); }
    // Path of a file in tests/fixtures.
    static QString fixture(const QString &relative);

private:
    QTemporaryDir m_dir;
};
