/*
 * Holds the static half of Desktop: the choice between a replacement and the system desktop, the
 * "Open With" list, the mail check, and the names of variables kept from started programs. Those
 * names are shared state behind one mutex: noteOwnVariable() adds to them, userEnvironment() and
 * ownVariables() read them.
 */
#include "platform/Desktop.h"

#include "platform/SystemDesktop.h"

#include <QFileInfo>
#include <QSet>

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

OwnVariables &ownVariableList()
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
        // isFile() is also false for a missing path, and one unsuitable file rules out the whole
        // set.
        if (!info.isFile() || path.contains(QLatin1Char(',')) || path.contains(QLatin1Char('\'')))
            return false;
    }
    return true;
}

QList<Desktop::Application> Desktop::openWithChoices(const QList<TypeApplications> &offers)
{
    if (offers.isEmpty())
        return {};
    // Narrowed by each further offer while keeping the first file's order: A, B, C followed by an
    // offer of B, C, E leaves B, C.
    QList<Application> running = offers.constFirst().all;
    for (qsizetype i = 1; i < offers.size(); ++i) {
        QSet<QString> ids;
        for (const Application &application : offers[i].all)
            ids.insert(application.id);
        running.removeIf([&ids](const Application &application) { return !ids.contains(application.id); });
    }
    // The first file's default goes in front even when the other files' types do not list it:
    // the user made it their choice for that kind of file.
    if (const std::optional<Application> &preferred = offers.constFirst().preferred)
        running.prepend(*preferred);
    QList<Application> choices;
    // A default that also survived the narrowing is now in the list twice: B, B, C gives B, C,
    // with the front place kept.
    QSet<QString> seen;
    for (const Application &application : std::as_const(running)) {
        if (application.id.isEmpty() || seen.contains(application.id))
            continue;
        seen.insert(application.id);
        choices.append(application);
        if (choices.size() == maxOpenWithApplications)
            break;
    }
    return choices;
}

Desktop &Desktop::shared()
{
    if (replacement())
        return *replacement();
    static SystemDesktop system;
    return system;
}

// Destroys the previous replacement, so a reference to it obtained from shared() must not be used
// after this call.
void Desktop::setShared(std::unique_ptr<Desktop> desktop)
{
    replacement() = std::move(desktop);
}

void Desktop::noteOwnVariable(const QString &name)
{
    OwnVariables &own = ownVariableList();
    const std::lock_guard guard(own.lock);
    if (!own.names.contains(name))
        own.names.append(name);
}

QProcessEnvironment Desktop::userEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    OwnVariables &own = ownVariableList();
    const std::lock_guard guard(own.lock);
    for (const QString &name : std::as_const(own.names))
        environment.remove(name);
    return environment;
}

QStringList Desktop::ownVariables()
{
    OwnVariables &own = ownVariableList();
    const std::lock_guard guard(own.lock);
    // Copied while the guard is held, so the caller can use the list without the lock.
    return own.names;
}

} // namespace pondry
