#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMimeData;
class QObject;

namespace pondry {

class AppModel;
struct ShellServices;

// The "add to a Pondry shelf" entry of file managers and other programs: `pondry --add FILE…`
// and the D-Bus method AddFiles. The items go to the shelf the inboundItems setting picks.
class ServicesProvider
{
public:
    ServicesProvider(AppModel &model, ShellServices &services);

    // Imports files, links, images or text, writing files off the GUI thread, and then tells
    // `done` (on `context`'s thread, unless `context` is gone) the message for the caller, empty
    // when something went onto a shelf.
    void addToShelf(std::shared_ptr<const QMimeData> data, QObject *context, std::function<void(QString message)> done);
    // Files by path; only absolute paths of existing files and folders are taken.
    QString addFiles(const QStringList &paths);

    static QString nothingProvidedMessage() { return QStringLiteral("No files or text were provided."); }

private:
    AppModel &m_model;
    ShellServices &m_services;
};

} // namespace pondry
