#pragma once

#include <QAbstractNativeEventFilter>

#include <optional>

namespace pondry {

// Which program each notice of a new clipboard owner named (XFixes, the notices behind
// QClipboard::dataChanged), and whether that program still owns the clipboard. A notice handled
// after a later owner took over announces content that went with its owner: reading the clipboard
// then gives the later owner's content, which that owner's own notice brings.
class ClipboardOwnerWatch final : public QAbstractNativeEventFilter
{
public:
    // Listens from now on when the display is X11; elsewhere every notice counts as current.
    ClipboardOwnerWatch();
    ~ClipboardOwnerWatch() override;
    ClipboardOwnerWatch(const ClipboardOwnerWatch &) = delete;
    ClipboardOwnerWatch &operator=(const ClipboardOwnerWatch &) = delete;

    // False only when the owner the latest notice named owns the clipboard no longer. Asks the
    // X server, so it is meant for the moment a notice is handled, not for polling.
    bool latestNoticeIsCurrent() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    int m_selectionNotify = -1;
    quint32 m_clipboard = 0;
    std::optional<quint32> m_noticeOwner;
};

} // namespace pondry
