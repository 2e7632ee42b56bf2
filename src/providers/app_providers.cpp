#include "providers/app_providers.h"

namespace {
AppProviders *g_current = nullptr;
}

AppProviders::AppProviders(QObject *parent) : QObject(parent) { g_current = this; }

AppProviders::~AppProviders()
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->owned && it->object)
            delete it->object.data();
    }
    if (g_current == this)
        g_current = nullptr;
}

AppProviders *AppProviders::current() { return g_current; }

QObject *AppProviders::find(std::type_index type)
{
    for (const Entry &e : m_entries) {
        if (e.type == type)
            return e.object.data();
    }
    return nullptr;
}

int AppProviders::ownedCount() const
{
    int n = 0;
    for (const Entry &e : m_entries)
        n += e.owned ? 1 : 0;
    return n;
}
