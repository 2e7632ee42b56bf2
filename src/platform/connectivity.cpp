/*
 * Reports which kinds of network connection are up and signals when that list changes. The system
 * source asks QNetworkInformation and lists the interfaces itself when there is no backend or the
 * reachability is unknown. Backend signals or a timer lead to refresh, which emits only when the
 * list differs from the last one. The fake keeps the same compare-then-emit rule for lists set by
 * hand.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QTimer>

const QString Connectivity::None = QStringLiteral("none");

namespace {
std::unique_ptr<Connectivity> &current()
{
    static std::unique_ptr<Connectivity> c;
    return c;
}

// Without a backend, changes are noticed by looking again at this pace.
constexpr int kInterfacePollMs = 5000;

QString kindOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return QStringLiteral("ethernet");
    case QNetworkInformation::TransportMedium::WiFi:
        return QStringLiteral("wifi");
    case QNetworkInformation::TransportMedium::Cellular:
        return QStringLiteral("mobile");
    case QNetworkInformation::TransportMedium::Bluetooth:
        return QStringLiteral("bluetooth");
    default:
        return QStringLiteral("other");
    }
}

QString kindOf(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return QStringLiteral("ethernet");
    case QNetworkInterface::Wifi:
        return QStringLiteral("wifi");
    case QNetworkInterface::Virtual:
    case QNetworkInterface::Ppp:
        return QStringLiteral("vpn");
    default:
        return QStringLiteral("other");
    }
}

// Interfaces that are up, running, not loopback and have an address.
QStringList fromInterfaces()
{
    QStringList kinds;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto flags = i.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack) || i.addressEntries().isEmpty())
            continue;
        const QString kind = kindOf(i.type());
        // Interfaces of one kind count once: two Ethernet cards and a Wi-Fi card, listed in that
        // order, give ["ethernet", "wifi"].
        if (!kinds.contains(kind))
            kinds << kind;
    }
    if (kinds.isEmpty())
        kinds << Connectivity::None;
    return kinds;
}
} // namespace

bool Connectivity::isOnline(const QStringList &results)
{
    for (const QString &r : results)
        if (r != None)
            return true;
    return false;
}

bool Connectivity::hasNone(const QStringList &results) { return results.contains(None); }

Connectivity &Connectivity::instance()
{
    if (!current())
        current() = std::make_unique<SystemConnectivity>();
    return *current();
}

// The previous source is destroyed here, so references from instance() and connections to its
// signal end with it. After a null source the next instance() call creates the system one.
void Connectivity::setInstance(std::unique_ptr<Connectivity> source) { current() = std::move(source); }

SystemConnectivity::SystemConnectivity()
{
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
        QNetworkInformation *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivity::refresh);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemConnectivity::refresh);
    } else {
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &SystemConnectivity::refresh);
        poll->start(kInterfacePollMs);
    }
    // Taken as the baseline without a signal, so the state found at start-up is not announced as a
    // change.
    m_last = checkConnectivity();
}

QStringList SystemConnectivity::checkConnectivity() const
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return fromInterfaces();
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {None};
    case QNetworkInformation::Reachability::Unknown:
        return fromInterfaces();
    // Local, site and online reachability all count as connected, so a network without internet
    // access still answers with its medium's kind.
    default:
        return {kindOf(info->transportMedium())};
    }
}

void SystemConnectivity::refresh()
{
    const QStringList now = checkConnectivity();
    if (now == m_last)
        return;
    // Stored before the signal goes out, so a slot that leads back into refresh compares with the
    // new list and does not announce it twice.
    m_last = now;
    emit connectivityChanged(now);
}

FakeConnectivity::FakeConnectivity(QStringList results) : m_results(std::move(results)) {}

void FakeConnectivity::setResults(const QStringList &results)
{
    if (results == m_results)
        return;
    m_results = results;
    emit connectivityChanged(results);
}

FakeConnectivity &FakeConnectivity::install(QStringList results)
{
    auto fake = std::make_unique<FakeConnectivity>(std::move(results));
    // The slot owns the fake after the move; the reference stays valid until the next setInstance.
    FakeConnectivity &ref = *fake;
    setInstance(std::move(fake));
    return ref;
}
