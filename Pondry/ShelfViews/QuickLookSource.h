#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>

#include <optional>

class QWidget;

namespace pondry {

class QuickLookWindow;

// What the preview window shows: the files of the latest preview request, in order. One for the
// program; the list stays until the next request, also when the window closes. GUI thread.
class QuickLookSource
{
public:
    static QuickLookSource &shared();

    // Replaces the list and shows the window on `index` (an index outside the list leaves the
    // window where it was). `from` is the shelf panel that asks, whose screen the window opens
    // on; none for a request from elsewhere.
    void show(const QList<QUrl> &urls, QWidget *from, int index);

    const QList<QUrl> &urls() const { return m_urls; }
    qsizetype count() const { return m_urls.size(); }
    std::optional<QUrl> item(qsizetype index) const;

    // The shelf panel of the latest request, while it lives: the keyboard goes back to it when
    // the window is closed from the keyboard.
    QWidget *asker() const { return m_asker; }

    // The window, made on first use; none before the first request.
    QuickLookWindow *window() const { return m_window; }

private:
    QList<QUrl> m_urls;
    QPointer<QuickLookWindow> m_window;
    QPointer<QWidget> m_asker;
};

} // namespace pondry
