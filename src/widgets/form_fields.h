#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class TextField;

// The text fields of a form by name, each made the first time something needs its widget. A
// form keeps every field its records carry but puts only some of them on its page; the others
// hold their text without a widget, so opening the form builds only what it shows.
class FormFields {
public:
    using Make = std::function<TextField *()>;

    // Names a field and how its widget is made; nothing is made yet.
    void add(const QString &name, Make make);
    // The field's widget, made now when it was not yet, starting with the text held for it;
    // null for a name never added.
    TextField *widget(const QString &name);
    // The widgets made so far.
    QList<TextField *> made() const;

    // The field's text: its widget's once made, else the text last put in.
    QString text(const QString &name) const;
    // Into the widget once made (its listeners hear it), else held until it is made.
    void setText(const QString &name, const QString &text);

private:
    struct Slot {
        Make make;
        QPointer<TextField> widget;
        QString text;
    };
    QHash<QString, Slot> m_slots;
};
