#pragma once

#include <QObject>

#include <functional>

class QAction;
class QWidget;

namespace pondry {

// There is no global menu bar: the commands of the application menu (Settings…, Quit Pondry)
// and of the Window menu (Close, Minimize) are actions of every Pondry window, with their
// standard keys. Text editing commands come with Qt's own text fields.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    // openSettings presents the settings window.
    explicit MainMenu(std::function<void()> openSettings, QObject *parent = nullptr);

    // Watches the application for windows being shown and gives each the actions once.
    void install();

    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }

    // Adds the actions to a window (done automatically for every window once installed).
    void addTo(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *m_settings;
    QAction *m_quit;
    QAction *m_close;
    QAction *m_minimize;
};

} // namespace pondry
