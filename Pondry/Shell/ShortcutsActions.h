#pragma once

#include "Common/RequestResult.h"
#include "model/ExpirationOption.h"
#include "model/LinkType.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pondry {

class AlertPresenter;
class AppModel;
class ShareService;
struct ShellServices;

// The six Pondry actions offered to other programs (D-Bus methods of org.pondry.Pondry and
// `pondry --<action>`): put files on a shelf, create a share link, take the files of the
// front shelf, new shelf, paste into a new shelf, bring back the last shelf.
class ShortcutsActions
{
public:
    enum class IntentError { noLinkService, noShelf, noRecent, cannotReopen };
    static QString message(IntentError error);

    ShortcutsActions(AppModel &model, ShellServices &services, AlertPresenter &alerts);

    // "Put Files on Shelf": the files go to a new shelf when asked, else to the shelf the
    // inboundItems setting picks. Paths that are not existing files or folders are dropped.
    RequestResult putFilesOnShelf(const QStringList &files, bool newShelf);

    // "Create Share Link" with the link service from the settings. A caller other than the
    // user's own command line (trusted false) must get the user's consent in a dialog that
    // names the files and the service before anything is uploaded. `done` runs once, possibly
    // later: whether the service is set up is asked of the keyring without waiting for it.
    void createShareLink(const QStringList &files, const QString &linkTitle, const QString &linkType,
                         const QString &expiration, bool copyLink, bool trusted,
                         std::function<void(const RequestResult &)> done);

    // "Take Files from Shelf": the paths of the front shelf's items in stored order; the shelf
    // closes into the recent list when asked.
    RequestResult takeFilesFromShelf(bool closeShelf);

    RequestResult newShelf();
    RequestResult pasteIntoNewShelf();
    RequestResult bringBackLastShelf();

private:
    void upload(const std::shared_ptr<ShareService> &service, const QStringList &paths, const QStringList &names,
                LinkType type, ExpirationOption expiry, const QString &linkTitle, bool copyLink, bool trusted,
                const std::function<void(const RequestResult &)> &done);

    AppModel &m_model;
    ShellServices &m_services;
    AlertPresenter &m_alerts;
};

} // namespace pondry
