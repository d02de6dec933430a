#pragma once

#include "DragDrop/PromiseReceiver.h"
#include "platform/XdndDropWatch.h"

#include <QList>

#include <chrono>
#include <memory>

class QMimeData;

namespace pondry {

class DirectSaveTransfer;

// A drag source that offers X Direct Save: at the drop it is asked to write its one file into the
// drop's "Promises" folder, under the name it proposes made safe, or else to hand over the
// file's bytes. The exchange runs on a thread and an X connection of its own; it ends when the
// receiver goes away (the drop's import is over) or at its own time limit.
class DirectSaveReceiver final : public PromiseReceiver
{
public:
    // The promises of a drag: one receiver when it offers direct save, none otherwise. At drop
    // time the receiver belongs to the drop just sent to us.
    static QList<std::shared_ptr<PromiseReceiver>> promisesOf(const QMimeData *data);
    // Whether a drag's formats include direct save.
    static bool offers(const QStringList &formats);

    DirectSaveReceiver(std::optional<XdndDropWatch::Drop> drop, bool offersOctetStream,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));
    ~DirectSaveReceiver() override;

    // The source's name is read at the exchange, off the GUI thread: one file, name unknown.
    QStringList fileNames() const override { return {}; }
    void receive(const QString &folder, Reader reader) override;

private:
    std::optional<XdndDropWatch::Drop> m_drop;
    bool m_offersOctetStream = false;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<DirectSaveTransfer> m_transfer;
};

} // namespace pondry
