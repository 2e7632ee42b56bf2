#pragma once

#include <QLineEdit>

class QAction;

// A rounded search box with a search icon in front and a clear button behind
// while it holds text.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(const QString &hint = {}, QWidget *parent = nullptr);
    QAction *clearAction() const { return m_clear; }

signals:
    // The clear button emptied the box (textChanged("") is emitted as well).
    void cleared();

private:
    QAction *m_clear;
};
