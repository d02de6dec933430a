#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;

namespace pondry {

class AppModel;

// The content of the "Pondry Release Notes" window: what changed in this release, and
// "Continue", which records the running version as seen so the window stays away until the
// next update.
class WhatsNewView : public QWidget
{
    Q_OBJECT

public:
    struct Item
    {
        QString symbol;
        QString title;
        QString body;
    };

    static QList<Item> releaseNotes();

    WhatsNewView(AppModel &model, QList<Item> items, QWidget *parent = nullptr);

    QString heading() const;
    const QList<Item> &items() const { return m_items; }
    QPushButton *continueButton() const { return m_continue; }

    // Stores the running version as the last one seen and closes the window.
    void acknowledge();

private:
    AppModel &m_model;
    QList<Item> m_items;
    QPushButton *m_continue = nullptr;
};

} // namespace pondry
