#pragma once

#include <QAction>
#include <QKeySequence>

#include <functional>

namespace pondry {

// A menu command that runs the function it was made with. The function holds what it needs
// for as long as the item lives.
class ClosureMenuItem : public QAction
{
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    ClosureMenuItem(const QString &title, Handler handler, const QKeySequence &key = {},
                    QObject *parent = nullptr);

    // Runs the handler, as choosing the item does.
    void fire();

private:
    Handler m_handler;
};

} // namespace pondry
