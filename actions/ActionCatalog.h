#pragma once

#include "actions/ActionDescriptor.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pondry::ActionCatalog {

// The 31 actions in catalogue order (the order users see), built once on first use.
const QList<ActionDescriptor> &all();

// The entry of an action; every action has exactly one.
const ActionDescriptor &descriptor(ActionID id);

// The actions a user can pick as favourite or quick actions: everything outside the shelf group
// except adding copied items, paste, "Open With" and "More…", in catalogue order.
const QList<ActionDescriptor> &itemActions();

// Resolves a stored list (favourite, quick or recent actions) against the item actions: repeats
// and strings naming no item action are skipped, the stored order is kept, at most 8 come back.
QList<ActionDescriptor> descriptors(const QStringList &rawIDs);

// The recent-actions list after `used` ran: it goes first, its older entries are dropped, strings
// naming no action stay, and the list is cut to 8.
QStringList recording(ActionID used, const QStringList &recent);

// The command-bar search. An empty query (after trimming blanks and tabs) lists the recent
// actions first and then the other candidates; otherwise candidates are ranked by how well the
// title or keywords match, ties broken by recency (most recent first) and then candidate order.
QList<ActionDescriptor> search(const QString &query, const QList<ActionDescriptor> &candidates,
                               const QList<ActionID> &recent);

} // namespace pondry::ActionCatalog
