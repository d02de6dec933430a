#pragma once

#include "model/ExpirationOption.h"
#include "model/LinkType.h"

#include <QList>
#include <QPair>
#include <QString>

namespace pondry {

// The picker rows for link types and expirations. The Links pane and a shelf's share options
// both use them, so a value reads the same wherever the user picks it.
namespace ShareOptionRows {

QString linkTypeRow(LinkType type);
QString expirationRow(ExpirationOption option);
// Every value in declaration order, with its row text.
QList<QPair<QString, LinkType>> linkTypeRows();
QList<QPair<QString, ExpirationOption>> expirationRows();

} // namespace ShareOptionRows

} // namespace pondry
