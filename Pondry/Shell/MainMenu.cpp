/*
 * Gives each top-level window the same four shared actions, so the standard keys work without a
 * menu bar. After install() the object filters the application's events, and eventFilter() passes
 * windows being shown to addTo(). Close and Minimize look up the active window when triggered,
 * since one action serves all windows.
 */
#include "Shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QWidget>

namespace pondry {

MainMenu::MainMenu(std::function<void()> openSettings, QObject *parent)
    : QObject(parent)
    , m_settings(new QAction(QStringLiteral("Settings…"), this))
    , m_quit(new QAction(QStringLiteral("Quit Pondry"), this))
    , m_close(new QAction(QStringLiteral("Close"), this))
    , m_minimize(new QAction(QStringLiteral("Minimize"), this))
{
    m_settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    m_quit->setShortcut(QKeySequence::Quit);
    m_close->setShortcut(QKeySequence::Close);
    m_minimize->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    // With this context a key fires only for the active window among those sharing the action.
    for (QAction *action : {m_settings, m_quit, m_close, m_minimize})
        action->setShortcutContext(Qt::WindowShortcut);

    connect(m_settings, &QAction::triggered, this, [openSettings = std::move(openSettings)] {
        if (openSettings)
            openSettings();
    });
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(m_close, &QAction::triggered, this, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->close();
    });
    connect(m_minimize, &QAction::triggered, this, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->showMinimized();
    });
}

void MainMenu::install()
{
    qApp->installEventFilter(this);
}

void MainMenu::addTo(QWidget *window)
{
    // A window is shown many times. The quit action stands for all four here, so they must be
    // added together.
    if (window->actions().contains(m_quit))
        return;
    window->addActions({m_settings, m_close, m_minimize, m_quit});
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        // Child widgets get show events too, and menus, tooltips and splash screens are windows
        // that need no commands.
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
            addTo(widget);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pondry
