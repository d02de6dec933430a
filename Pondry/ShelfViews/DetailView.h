#pragma once

#include "ShelfViews/SizeStore.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace pondry {

class EntryCollectionView;
class FolderBrowser;
class ShelfViewModel;

// The detail view of a shelf: a one-line summary with the layout switch and the options button,
// then the shelf's entries as a grid or a list, or the folder browser while a folder is open.
// It keeps no state: what it shows is read from the view model, and the layout, the options
// sheet and the selection it changes are written back there.
class DetailView : public QWidget
{
    Q_OBJECT

public:
    // The minimum column width of the shelf's grid and the side of its cells.
    static constexpr qreal gridMinimum = 112.0;

    explicit DetailView(ShelfViewModel &vm, QWidget *parent = nullptr);

    QString summaryText() const;
    EntryCollectionView *collection() const { return m_collection; }
    // Present only while a folder is open.
    FolderBrowser *folderBrowser() const { return m_browser; }
    QWidget *currentContent() const;
    QLabel *summaryLabel() const { return m_summary; }
    QAbstractButton *gridButton() const { return m_gridButton; }
    QAbstractButton *listButton() const { return m_listButton; }
    QAbstractButton *optionsButton() const { return m_optionsButton; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void reloadEntries();
    void updateSummary();
    void refreshTotal();
    void updateContent();
    void updateLayoutButtons();

    ShelfViewModel &m_vm;
    QLabel *m_summary = nullptr;
    QAbstractButton *m_gridButton = nullptr;
    QAbstractButton *m_listButton = nullptr;
    QAbstractButton *m_optionsButton = nullptr;
    QStackedWidget *m_content = nullptr;
    EntryCollectionView *m_collection = nullptr;
    QLabel *m_noContent = nullptr;
    FolderBrowser *m_browser = nullptr;
    bool m_pressed = false;
    // The byte total of the shelf's files, once measured, and the list it is for.
    std::optional<SizeStore::Total> m_total;
    QList<EncodedUrl> m_totalUrls;
};

} // namespace pondry
