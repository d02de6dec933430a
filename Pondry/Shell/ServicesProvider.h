#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace pondry {

class AppModel;
struct ShellServices;

// The "add to a Pondry shelf" entry of file managers and other programs: `pondry --add FILE…`
// and the D-Bus method AddFiles. The items go to the shelf the inboundItems setting picks.
class ServicesProvider
{
public:
    ServicesProvider(AppModel &model, ShellServices &services);

    // Imports files, links, images or text. Returns the message for the caller, empty when
    // something went onto a shelf.
    QString addToShelf(const QMimeData *data);
    // Files by path; only absolute paths of existing files and folders are taken.
    QString addFiles(const QStringList &paths);

    static QString nothingProvidedMessage() { return QStringLiteral("No files or text were provided."); }

private:
    AppModel &m_model;
    ShellServices &m_services;
};

} // namespace pondry
