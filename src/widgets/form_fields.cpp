/*
 * Keeps a form's fields by name and builds each widget at the first widget() call for it. Until
 * then the text sits in the field's slot; building moves it into the widget, which holds it from
 * then on.
 */
#include "widgets/form_fields.h"

#include "widgets/text_field.h"

#include <utility>

void FormFields::add(const QString &name, Make make)
{
    // Adding a name again replaces its slot: the held text and the link to a widget already made
    // are dropped.
    m_slots.insert(name, Slot{std::move(make), nullptr, QString()});
}

TextField *FormFields::widget(const QString &name)
{
    const auto it = m_slots.find(name);
    if (it == m_slots.end())
        return nullptr;
    if (it->widget)
        return it->widget;
    // Copied out of the slot, since fields added inside make() can rehash the table and leave `it`
    // invalid.
    const Make make = it->make;
    const QString held = std::exchange(it->text, QString());
    TextField *made = make();
    if (!held.isEmpty())
        made->setText(held);
    // Looked up again: `make` may have added fields.
    m_slots[name].widget = made;
    return made;
}

QList<TextField *> FormFields::made() const
{
    QList<TextField *> out;
    for (const Slot &slot : m_slots) {
        if (slot.widget)
            out << slot.widget;
    }
    return out;
}

QString FormFields::text(const QString &name) const
{
    const auto it = m_slots.constFind(name);
    if (it == m_slots.cend())
        return {};
    return it->widget ? it->widget->text() : it->text;
}

void FormFields::setText(const QString &name, const QString &text)
{
    const auto it = m_slots.find(name);
    if (it == m_slots.end())
        return;
    if (it->widget)
        it->widget->setText(text);
    else
        it->text = text;
}
