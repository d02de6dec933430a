#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

#include <optional>

namespace pondry {

// The last drop message an outside drag sent to one of Pondry's windows: its source window and
// its time, which Qt keeps to itself. A receiver that must talk to the source during the drop
// (X Direct Save) reads them here; the filter sees the message before Qt delivers the drop.
// GUI thread only.
class XdndDropWatch final : public QAbstractNativeEventFilter
{
public:
    struct Drop
    {
        quint32 sourceWindow = 0;
        quint32 timestamp = 0;
        bool operator==(const Drop &) const = default;
    };

    static XdndDropWatch &shared();

    // Starts watching; later calls do nothing. False off X11.
    bool start();
    std::optional<Drop> lastDrop() const { return m_last; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    XdndDropWatch() = default;

    quint32 m_dropAtom = 0;
    std::optional<Drop> m_last;
};

} // namespace pondry
