#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

// Network connectivity: the current list of connection kinds and a change signal.
// Kinds: "wifi", "ethernet", "mobile", "bluetooth", "vpn", "other" and "none".
class Connectivity : public QObject {
    Q_OBJECT
public:
    static const QString None;

    ~Connectivity() override = default;

    // The current results; never empty (["none"] when there is no connection).
    virtual QStringList checkConnectivity() const = 0;

    // Online when at least one result is other than "none".
    static bool isOnline(const QStringList &results);
    // Offline when any result is "none" (the stricter test of a full sync).
    static bool hasNone(const QStringList &results);

    // The process-wide source; the system one is created on first use.
    static Connectivity &instance();
    // Replaces the process-wide source (start-up, tests).
    static void setInstance(std::unique_ptr<Connectivity> source);

signals:
    // Sent with the new results whenever they differ from the previous ones.
    void connectivityChanged(const QStringList &results);
};

// Backed by QNetworkInformation when a backend loads; otherwise the network interfaces
// are looked at now and then.
class SystemConnectivity : public Connectivity {
    Q_OBJECT
public:
    SystemConnectivity();
    QStringList checkConnectivity() const override;

private:
    void refresh();
    QStringList m_last;
};

// Test double: results are set by hand; a change is announced like the real one.
class FakeConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit FakeConnectivity(QStringList results = {QStringLiteral("wifi")});
    QStringList checkConnectivity() const override { return m_results; }
    void setResults(const QStringList &results);

    // Installs a fresh fake as the process-wide source and returns it.
    static FakeConnectivity &install(QStringList results = {QStringLiteral("wifi")});

private:
    QStringList m_results;
};
