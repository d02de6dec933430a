#include "platform/Desktop.h"

#include "platform/SystemDesktop.h"

#include <QFileInfo>

#include <mutex>

namespace pondry {

namespace {

std::unique_ptr<Desktop> &replacement()
{
    static std::unique_ptr<Desktop> desktop;
    return desktop;
}

struct OwnVariables
{
    std::mutex lock;
    QStringList names;
};

OwnVariables &ownVariables()
{
    static OwnVariables variables;
    return variables;
}

} // namespace

bool Desktop::canMail(const QStringList &paths)
{
    if (paths.isEmpty())
        return false;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || path.contains(QLatin1Char(',')) || path.contains(QLatin1Char('\'')))
            return false;
    }
    return true;
}

Desktop &Desktop::shared()
{
    if (replacement())
        return *replacement();
    static SystemDesktop system;
    return system;
}

void Desktop::setShared(std::unique_ptr<Desktop> desktop)
{
    replacement() = std::move(desktop);
}

void Desktop::noteOwnVariable(const QString &name)
{
    OwnVariables &own = ownVariables();
    const std::lock_guard guard(own.lock);
    if (!own.names.contains(name))
        own.names.append(name);
}

QProcessEnvironment Desktop::userEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    OwnVariables &own = ownVariables();
    const std::lock_guard guard(own.lock);
    for (const QString &name : std::as_const(own.names))
        environment.remove(name);
    return environment;
}

} // namespace pondry
