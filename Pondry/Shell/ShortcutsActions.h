#pragma once

#include "Common/RequestResult.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pondry {

class AlertPresenter;
class AppModel;
struct ShellServices;

// The six Pondry actions offered to other programs (D-Bus methods of org.pondry.Pondry and
// `pondry --<action>`): put files on a shelf, create a share link, take the files of the
// front shelf, new shelf, paste into a new shelf, bring back the last shelf.
class ShortcutsActions
{
public:
    // noShelves: the program was built without shelf windows, so nothing can be done.
    enum class IntentError { noLinkService, noShelf, noRecent, cannotReopen, noShelves };
    static QString message(IntentError error);

    ShortcutsActions(AppModel &model, ShellServices &services, AlertPresenter &alerts);

    // "Put Files on Shelf": the files go to a new shelf when asked, else to the shelf the
    // inboundItems setting picks. Paths that are not existing files or folders are dropped;
    // when none is left, the action fails and names them.
    RequestResult putFilesOnShelf(const QStringList &files, bool newShelf);

    // "Create Share Link" with the link service from the settings. A caller other than the
    // user's own command line (trusted false) must get the user's consent in a dialog that
    // names the files and the service before anything is uploaded; links are resolved first,
    // and what the dialog named is what is uploaded. `done` runs once, with the service's
    // notice when it gave one.
    void createShareLink(const QStringList &files, const QString &linkTitle, const QString &linkType,
                         const QString &expiration, bool copyLink, bool trusted,
                         std::function<void(const RequestResult &)> done);

    // "Take Files from Shelf": the paths of the front shelf's items in stored order; the shelf
    // closes into the recent list when asked.
    RequestResult takeFilesFromShelf(bool closeShelf);

    RequestResult newShelf();
    // Answers once the clipboard's content has been imported, as pasteIntoNewShelfLater().
    void pasteIntoNewShelf(std::function<void(const RequestResult &)> done);
    // Opens a new shelf with what the clipboard holds now, imported off the GUI thread; a beep
    // when nothing was usable, and the empty shelf all the same. Content that was there but
    // could not be written (a full disk) opens no shelf: the user is told that it was not
    // saved, and `done` hears the failure.
    static void pasteIntoNewShelfLater(ShellServices &services, AppModel &model,
                                       std::function<void(const RequestResult &)> done = {});
    RequestResult bringBackLastShelf();

private:
    AppModel &m_model;
    ShellServices &m_services;
    AlertPresenter &m_alerts;
};

} // namespace pondry
