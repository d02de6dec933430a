#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace pondry {

// The receiving half of X Direct Save for one drop: read the file name the source proposes on
// its window, write back the full file URI we want, ask the source (through the drag selection)
// to save there, and, when it answers that it cannot ("F"), take the file's bytes from the drag
// instead. Runs on an X connection of its own and blocks, so it belongs off the GUI thread; the
// wait is bounded by the limit and by cancel().
class DirectSaveTransfer
{
public:
    static constexpr char format[] = "XdndDirectSave0";
    static constexpr char octetStream[] = "application/octet-stream";

    struct Request
    {
        // The drag's source window and the time of its drop, from the drop message.
        quint32 sourceWindow = 0;
        quint32 timestamp = 0;
        // Where the file goes: a fresh folder of this drop.
        QString folder;
        // Whether the drag offers the file's bytes, the fallback after "F".
        bool offersOctetStream = false;
        std::chrono::milliseconds limit{60000};
    };
    struct Result
    {
        // The file that now exists in the folder; empty on failure.
        QString path;
        std::optional<QString> error;
    };

    DirectSaveTransfer();
    ~DirectSaveTransfer();
    DirectSaveTransfer(const DirectSaveTransfer &) = delete;
    DirectSaveTransfer &operator=(const DirectSaveTransfer &) = delete;

    Result run(const Request &request);
    // Ends a running or later run() at once, from any thread.
    void cancel();

    // The proposed name as one plain file name: no separators, never empty, hidden, "." or
    // "..", and of bounded length.
    static QString safeName(const QString &proposed);
    // The property's text: UTF-8 when its type says so or the bytes are valid UTF-8, else
    // ISO-8859-1 as the protocol assumes.
    static QString decodeName(const QByteArray &bytes, const QByteArray &typeName);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace pondry
