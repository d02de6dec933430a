#include "ShelfViews/ShareProgressView.h"

#include "Common/TextStyle.h"
#include "Shelves/ShelfViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace pondry {

ShareProgressView::ShareProgressView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    m_text = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::secondary, false, this);
    m_text->setWordWrap(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 8);
    row->addWidget(m_text, 1);
    row->addWidget(m_cancel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_vm.cancelShare(); });
    connect(&vm, &ShelfViewModel::shareChanged, this, &ShareProgressView::refresh);
    refresh();
}

QString ShareProgressView::text() const
{
    return m_text->text();
}

void ShareProgressView::refresh()
{
    using State = ShelfViewModel::ShareState;
    const State &share = m_vm.share();
    QString text;
    if (const auto *running = share.as<State::Running>()) {
        const qint64 total = running->progress.totalBytes;
        text = total > 0 ? tr("Uploading… %1%").arg(running->progress.sentBytes * 100 / total) : tr("Uploading…");
    } else if (const auto *done = share.as<State::Done>()) {
        text = tr("Link copied: %1").arg(done->link.toString());
    } else if (const auto *failed = share.as<State::Failed>()) {
        text = failed->message;
    }
    m_text->setText(text);
    m_cancel->setVisible(share.as<State::Running>() != nullptr);
    setVisible(!text.isEmpty());
}

} // namespace pondry
