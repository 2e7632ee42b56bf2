#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <typeindex>
#include <vector>

// The tree of state holders that the root view puts above every screen. Holders
// handed in ready (the shop profile and the signed-in account, made by start-up)
// are not owned; the others are made on first use and deleted, newest first,
// when the tree goes away.
class AppProviders : public QObject {
    Q_OBJECT
public:
    explicit AppProviders(QObject *parent = nullptr);
    ~AppProviders() override;

    // The tree of the running root view (none before it is built).
    static AppProviders *current();

    template <typename T>
    void provide(T *ready)
    {
        m_entries.push_back({std::type_index(typeid(T)), ready, false});
    }

    // The holder of that type, made with its plain constructor on first use.
    template <typename T>
    T *get()
    {
        if (QObject *o = find(std::type_index(typeid(T))))
            return static_cast<T *>(o);
        T *made = new T();
        m_entries.push_back({std::type_index(typeid(T)), made, true});
        return made;
    }

    template <typename T>
    bool has() const
    {
        return const_cast<AppProviders *>(this)->find(std::type_index(typeid(T))) != nullptr;
    }

    // Empties the seven record holders made so far (the account's records leave the screens).
    void clearRecordHolders();

    // Owned holders made so far, in the order they were made (tests).
    int ownedCount() const;

private:
    struct Entry {
        std::type_index type;
        QPointer<QObject> object;
        bool owned;
    };
    QObject *find(std::type_index type);
    std::vector<Entry> m_entries;
};
