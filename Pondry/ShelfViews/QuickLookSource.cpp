/*
 * Holds the previewed list and reuses one window to show it, handing out items by checked index.
 */
#include "ShelfViews/QuickLookSource.h"

#include "ShelfViews/QuickLookWindow.h"

#include <QWidget>

namespace pondry {

QuickLookSource &QuickLookSource::shared()
{
    static QuickLookSource source;
    return source;
}

std::optional<QUrl> QuickLookSource::item(qsizetype index) const
{
    if (index < 0 || index >= m_urls.size())
        return std::nullopt;
    return m_urls.at(index);
}

void QuickLookSource::show(const QList<QUrl> &urls, QWidget *from, int index)
{
    // Set before reload(), as the window reads the list back from this source.
    m_urls = urls;
    m_asker = from;
    if (!m_window) {
        m_window = new QuickLookWindow(*this);
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    const bool wasVisible = m_window->isVisible();
    m_window->reload(index >= 0 && index < urls.size() ? std::optional<int>(index) : std::nullopt);
    // A window already open is not placed anew, even when another shelf asks.
    if (!wasVisible) {
        m_window->placeNear(from);
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
}

} // namespace pondry
