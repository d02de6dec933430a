#pragma once

namespace pondry {

// The clipboard history, as the tray menu reaches it.
class ClipboardHistoryInterface
{
public:
    virtual ~ClipboardHistoryInterface() = default;
    virtual int entryCount() const = 0;
    // A new shelf "Clipboard History" holding the history's files.
    virtual void showHistoryShelf() = 0;
};

} // namespace pondry
