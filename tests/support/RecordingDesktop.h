#pragma once

#include "platform/Desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace pondry::test {

// Remembers what would have been shown or opened, instead of starting a file manager.
class RecordingDesktop : public Desktop
{
public:
    QList<QStringList> revealed;
    QList<QUrl> opened;

    void reveal(const QStringList &paths) override { revealed.append(paths); }
    void open(const QUrl &url) override { opened.append(url); }
};

} // namespace pondry::test
