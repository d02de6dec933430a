#pragma once

#include "Shelves/ShelfActionsInterface.h"

#include "actions/ActionID.h"
#include "model/AppSettings.h"
#include "model/ShelfItem.h"
#include "platform/Desktop.h"

#include <QList>
#include <QString>

namespace pondry {

class ShelfViewModel;

// Runs quick actions on a shelf's items. What it achieves reaches the user as a notice on the
// shelf, an alert or folder chooser, the desktop (opening, revealing, mail), the clipboard or a
// change of the shelf library. Copying, moving and compressing run on the action workers; their
// results are applied on the GUI thread, to the shelf they were started for, whether or not its
// window is still there.
//
// Dialogs run nested event loops, so every step after one checks that the view model is still
// alive and stops quietly when it is not.
class ShelfActions final : public ShelfActionsInterface
{
public:
    // "open" asks first from this many items, "reveal" from the second.
    static constexpr int openConfirmationCount = 5;
    static constexpr int revealConfirmationCount = 11;
    // How far right of the source shelf a shelf split or duplicated from it is centred.
    static constexpr double newShelfOffset = 120;

    void perform(ActionID action, const QList<ShelfItem> &items, ShelfViewModel &vm) override;

    // A modal question with `button` and "Cancel"; true only when `button` was chosen.
    static bool confirm(const QString &message, const QString &detail, const QString &button);
    static void rename(const ShelfItem &item, ShelfViewModel &vm);
    static void copyOrMove(const QList<ShelfItem> &items, bool move, ShelfViewModel &vm);
    static void compress(const QList<ShelfItem> &items, ShelfViewModel &vm);
    // What a desktop launch reports when it failed: a log line and, while the shelf is there,
    // its notice "<notice>: <reason>".
    static Desktop::Done reportFailure(ShelfViewModel &vm, const QString &what, const QString &notice);

    // The cloud-link actions a shelf offers, in menu order: "Copy Link" first, then each other
    // enabled service in the services' order. `order` is the registry's order of service ids;
    // the actions named in `unavailable` (raw values) are left out.
    static QList<ActionID> cloudLinkActions(const AppSettings &settings, const QStringList &order,
                                            const QStringList &unavailable = {});
    // The cloud-link actions as the registry has them now: its order, without the services this
    // computer cannot offer.
    static QList<ActionID> offeredCloudLinkActions(const AppSettings &settings);
    // The services' order as the user arranged it in the registry; the table's without one.
    static QStringList serviceOrder();

    static QString cantShareMessage();
    // What a way of sharing this desktop does not have answers.
    static QString notAvailableMessage(ActionID action);
};

} // namespace pondry
